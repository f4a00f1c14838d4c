#pragma once

// The whole-recording strip above the block list: the waveform at 88 points in a wide window, the slim
// seek bar (padded 10 points at either side) once the window is narrower than `compactWidth`. Both show the
// same recording, markers and playhead; a seek of either is handed on through seekRequested().
//
// Threads: main thread only.

#include "model/Marker.h"

#include <QWidget>

class PlaybackClock;
class SeekBarView;
class WaveformView;

class WaveformPane : public QWidget {
    Q_OBJECT

public:
    // Below this width the seek bar stands in for the waveform.
    static constexpr int compactWidth = 700;

    explicit WaveformPane(PlaybackClock* clock, QWidget* parent = nullptr);

    void setFileURL(const QString& path);
    void setMarkers(const QList<Marker>& markers);

    WaveformView* waveform() const { return m_waveform; }
    SeekBarView* seekBar() const { return m_seekBarBox ? m_seekBar : nullptr; }
    bool isCompact() const { return m_compact; }

signals:
    void seekRequested(double seconds);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setCompact(bool compact);

    WaveformView* m_waveform;
    QWidget* m_seekBarBox;
    SeekBarView* m_seekBar;
    bool m_compact = false;
};
