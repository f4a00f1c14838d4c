#pragma once

// The whole source recording as one strip of peak bars, with the project's markers, a playhead that
// follows the playback clock, click to seek and press-and-hold to scrub with a magnifier.
//
// Design note
// -----------
// - The peaks (2,400 bins over the whole file) are scanned once per file on the global thread pool; the
//   widget waits through a future watcher. A result is applied only when it belongs to the file the widget
//   shows now, so a slow scan of a file that was replaced never overwrites the newer one's peaks; a failed
//   scan changes nothing and the next setFileURL() tries again.
// - The playhead is a child widget that alone follows the clock; the bars are not painted again on the
//   clock's ticks.
// - A press that is still moving after more than 0.35 s becomes a scrub: one view width stands for 20 s
//   from the time under the press point, and the magnifier floats over the top edge. seekRequested() is
//   emitted once per press, on release, never while the pointer is down.
//
// Times are seconds of the source recording. Threads: main thread, apart from the scan.

#include "model/Marker.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class PlaybackClock;
class WaveformPlayhead;
class ScrubMagnifier;
template <typename T> class QFutureWatcher;

class WaveformView : public QWidget {
    Q_OBJECT

public:
    static constexpr int bins = 2400;
    static constexpr double holdToScrubSeconds = 0.35;
    static constexpr int readFrames = 131072;

    explicit WaveformView(QWidget* parent = nullptr);
    ~WaveformView() override;

    // The recording; a new path starts a scan (none when the same file is loaded already).
    void setFileURL(const QString& path);
    QString fileURL() const { return m_fileURL; }
    void setMarkers(const QList<Marker>& markers);
    void setClock(PlaybackClock* clock);
    void setScrubWindowSeconds(double seconds) { m_scrubWindowSeconds = seconds; }
    // The time source of the hold gesture, in milliseconds (tests step it by hand).
    void setTimeSource(std::function<qint64()> now) { m_now = std::move(now); }

    // The peaks of a whole file and its length in seconds. Throws MediaError when the file cannot be read.
    static std::pair<QList<float>, double> computePeaks(const QString& path, int bins);
    // "%02d:%02d:%02d.%d" of hours, minutes, seconds and tenths.
    static QString preciseFormat(double seconds);
    // x / width × duration, clamped to 0 … duration.
    double time(double x, double width) const;

    const QList<float>& peaks() const { return m_peaks; }
    double duration() const { return m_duration; }
    bool isLoading() const;
    bool isScrubbing() const { return m_isScrubbing; }
    std::optional<double> scrubTime() const { return m_scrubTime; }
    // The magnifier's window and its slice of the peaks.
    std::pair<double, double> scrubWindow(double t) const;
    QList<float> scrubSlice(double t) const;
    QWidget* magnifier() const;
    QWidget* playhead() const;

    QSize sizeHint() const override { return {600, 88}; }

signals:
    void seekRequested(double seconds);
    void peaksLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void loadPeaks();
    void pointerChanged(double x);
    void updatePlayhead();
    void placeMagnifier();
    qint64 now() const;

    QString m_fileURL;
    QString m_loadedURL;
    QString m_loadingURL;
    QList<Marker> m_markers;
    QPointer<PlaybackClock> m_clock;
    QMetaObject::Connection m_clockConnection;
    double m_scrubWindowSeconds = 20;
    QList<float> m_peaks;
    double m_duration = 0;
    QFutureWatcher<std::pair<QList<float>, double>>* m_watcher = nullptr;

    std::optional<qint64> m_pressBeganAt;
    double m_pressStartX = 0;
    bool m_isScrubbing = false;
    std::optional<double> m_scrubTime;
    bool m_pressed = false;

    std::function<qint64()> m_now;
    QElapsedTimer m_elapsed;
    WaveformPlayhead* m_playhead = nullptr;
    QPointer<ScrubMagnifier> m_magnifier;
};
