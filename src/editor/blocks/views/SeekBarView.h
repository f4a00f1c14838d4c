#pragma once

// The slim stand-in for the whole-recording waveform in a narrow window: a progress track over the length
// of the recording, the markers as ticks, a knob at the playhead and drag-to-seek with a time bubble.
// Only the file's length is read. seekRequested() is emitted once per drag, on release. Main thread only.

#include "model/Marker.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class PlaybackClock;

class SeekBarView : public QWidget {
    Q_OBJECT

public:
    explicit SeekBarView(QWidget* parent = nullptr);

    // The recording; its length is read now (a file that cannot be read leaves the length as it was).
    void setFileURL(const QString& path);
    void setMarkers(const QList<Marker>& markers);
    void setClock(PlaybackClock* clock);

    double duration() const { return m_duration; }
    std::optional<double> dragTime() const { return m_dragTime; }
    // The progress 0 … 1 shown now.
    double progress() const;
    // "%02d:%02d:%02d" of whole seconds.
    static QString format(double seconds);
    // The bubble's x offset for a bar of width `w` at progress `p`.
    static double bubbleOffset(double p, double w);

    // The bar is 30 points high at the bottom of the widget; the 24 points above it are the bubble's room.
    static constexpr int barHeight = 30;
    static constexpr int bubbleRoom = 24;
    QSize sizeHint() const override { return {400, barHeight + bubbleRoom}; }
    QSize minimumSizeHint() const override { return {60, barHeight + bubbleRoom}; }

signals:
    void seekRequested(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double clampedTime(double x) const;

    QString m_loadedURL;
    double m_duration = 0;
    QList<Marker> m_markers;
    QPointer<PlaybackClock> m_clock;
    QMetaObject::Connection m_clockConnection;
    std::optional<double> m_dragTime;
};
