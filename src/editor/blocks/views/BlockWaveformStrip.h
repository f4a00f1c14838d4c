#pragma once

// The waveform of one block with a second of recording on each side, the kept part boxed, two trim handles,
// a playhead while the block plays, and a magnifying bubble over the edge being dragged.
//
// Design note
// -----------
// - Values come from BlockWaveformLoader in the background (140 for the strip, 120 for the bubble); the
//   strip waits on the main thread through future watchers and never blocks. A load is started whenever
//   the block's id, its start or end in whole tenths of a second, or the file name change (the "task key");
//   until it answers, the previous values stay on screen. A result of a superseded key or zoom window is
//   dropped, and a zoom result that arrives after the handle was released changes nothing.
// - A handle drag starts after 10 points of movement. While it runs, the kept box and the colouring follow
//   it without any bound and the bubble shows the edge; on release exactly one of start or end is reported,
//   unbounded: the owner's trim operation sets the limits.
// - The playhead is a child widget of its own that follows the playback clock; the waveform itself is not
//   painted again on the clock's ticks.
//
// Threads: main thread only.

#include "model/TranscriptBlock.h"

#include <QFutureWatcher>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class PlaybackClock;
class StripPlayhead;
class ZoomBubble;

class BlockWaveformStrip : public QWidget {
    Q_OBJECT

public:
    enum class Edge { leading, trailing };
    using TrimCallback = std::function<void(std::optional<double> start, std::optional<double> end)>;

    static constexpr int stripBins = 140;
    static constexpr int zoomBins = 120;
    static constexpr double defaultContextSeconds = 1.0;
    static constexpr double defaultZoomSpan = 1.2;
    static constexpr int dragThreshold = 10;

    explicit BlockWaveformStrip(QWidget* parent = nullptr);
    ~BlockWaveformStrip() override;

    // What the strip shows; a change of the task key starts a new load. `audioPath` absent: no values.
    void setBlock(const TranscriptBlock& block, const std::optional<QString>& audioPath, PlaybackClock* clock,
                  bool isCurrent);
    void setOnTrim(TrimCallback callback) { m_onTrim = std::move(callback); }
    void setContextSeconds(double seconds) { m_contextSeconds = seconds; }
    void setZoomSpan(double seconds) { m_zoomSpan = seconds; }

    // For the row, for tests and for the screenshots.
    const QList<float>& peaks() const { return m_peaks; }
    QPair<double, double> peakWindow() const { return m_window; }
    QPair<double, double> zoomWindow() const { return m_zoomWindow; }
    const QList<float>& zoomPeaks() const { return m_zoomPeaks; }
    std::optional<double> zoomEdgeTime() const { return m_zoomEdgeTime; }
    // The kept range with the drag of the moment, in seconds.
    double keptStart() const { return m_block.start + m_dragStartDelta; }
    double keptEnd() const { return m_block.end + m_dragEndDelta; }
    double dragStartDelta() const { return m_dragStartDelta; }
    double dragEndDelta() const { return m_dragEndDelta; }
    QString taskKey() const;
    bool isLoading() const;
    // The centre of a handle in the strip's coordinates.
    QPointF handleCentre(Edge edge) const;
    // The x of the kept range's two ends, with the drag of the moment.
    double xStart() const;
    double xEnd() const;
    // Whether the bubble is on screen.
    bool isBubbleVisible() const;
    QWidget* bubble() const;
    // "%02d:%02d.%02d" of minutes, seconds and hundredths; negative times read as 0.
    static QString timeString(double seconds);

    QSize sizeHint() const override { return {200, 44}; }
    QSize minimumSizeHint() const override { return {200, 44}; }

signals:
    // The values of the strip arrived (also when they are empty).
    void peaksLoaded();
    void zoomPeaksLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void loadPeaks();
    void updateZoom(double edgeTime);
    void endDrag(std::optional<double> reportStart, std::optional<double> reportEnd);
    double windowLength() const;
    double secondsPerPoint() const;
    std::optional<Edge> handleAt(const QPointF& pos) const;
    void updatePlayhead();
    void placeBubble();

    TranscriptBlock m_block;
    std::optional<QString> m_audioPath;
    QPointer<PlaybackClock> m_clock;
    bool m_isCurrent = false;
    TrimCallback m_onTrim;
    double m_contextSeconds = defaultContextSeconds;
    double m_zoomSpan = defaultZoomSpan;

    QList<float> m_peaks;
    QPair<double, double> m_window{0, 1};
    QString m_loadedKey;
    QFutureWatcher<QList<float>>* m_loadWatcher = nullptr;
    double m_dragStartDelta = 0;
    double m_dragEndDelta = 0;
    std::optional<double> m_zoomEdgeTime;
    QList<float> m_zoomPeaks;
    QPair<double, double> m_zoomWindow{0, 1};
    quint64 m_zoomRequest = 0;

    std::optional<Edge> m_pressedEdge;
    QPointF m_pressPos;
    bool m_dragging = false;
    bool m_resizeCursor = false;

    StripPlayhead* m_playhead = nullptr;
    QPointer<ZoomBubble> m_bubble;
    QMetaObject::Connection m_clockConnection;
};
