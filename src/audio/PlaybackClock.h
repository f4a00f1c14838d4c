#pragma once

// The playhead of playback, in both times: where it stands in the source recording of the current block
// and where on the edited timeline. A separate observable object, so views that need only the time are not
// refreshed by the engine's other changes. Main thread only; moved by PlaybackEngine every 0.1 s.

#include <QObject>

class PlaybackClock : public QObject {
    Q_OBJECT
    Q_PROPERTY(double sourceTime READ sourceTime NOTIFY sourceTimeChanged)
    Q_PROPERTY(double outputTime READ outputTime NOTIFY outputTimeChanged)

public:
    explicit PlaybackClock(QObject* parent = nullptr);

    // Seconds in the source recording of the current block.
    double sourceTime() const { return m_sourceTime; }
    // Seconds on the edited timeline: the kept blocks before the current one plus the position within it.
    double outputTime() const { return m_outputTime; }

    void setSourceTime(double seconds);
    void setOutputTime(double seconds);

signals:
    void sourceTimeChanged(double seconds);
    void outputTimeChanged(double seconds);

private:
    double m_sourceTime = 0;
    double m_outputTime = 0;
};
