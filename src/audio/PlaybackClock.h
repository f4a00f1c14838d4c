#pragma once

// The playhead of playback, in both times: where it stands in the source recording of the current block
// and where on the edited timeline. A separate observable object, so views that need only the time are not
// refreshed by the engine's other changes. Main thread only; moved by PlaybackEngine every 0.1 s, and by
// the editor's jog and seek commands.

#include "model/MediaTime.h"

#include <QMetaType>
#include <QObject>

Q_DECLARE_METATYPE(SourceTime)
Q_DECLARE_METATYPE(ProgramTime)

class PlaybackClock : public QObject {
    Q_OBJECT

public:
    explicit PlaybackClock(QObject* parent = nullptr);

    // The time in the source recording of the current block.
    SourceTime sourceTime() const { return m_sourceTime; }
    // The time on the edited timeline: the kept blocks before the current one plus the position within it.
    ProgramTime outputTime() const { return m_outputTime; }

    void setSourceTime(SourceTime time);
    void setOutputTime(ProgramTime time);

signals:
    void sourceTimeChanged(SourceTime time);
    void outputTimeChanged(ProgramTime time);

private:
    SourceTime m_sourceTime;
    ProgramTime m_outputTime;
};
