/*
 * Each setter hands its new playhead time to publishChange, together with the stored field and the
 * matching change signal.
 */
#include "audio/PlaybackClock.h"

#include "platform/PublishedValue.h"

PlaybackClock::PlaybackClock(QObject* parent) : QObject(parent) {}

void PlaybackClock::setSourceTime(SourceTime time) {
    publishChange(this, m_sourceTime, time, &PlaybackClock::sourceTimeChanged);
}

void PlaybackClock::setOutputTime(ProgramTime time) {
    publishChange(this, m_outputTime, time, &PlaybackClock::outputTimeChanged);
}
