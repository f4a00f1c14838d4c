#include "audio/PlaybackClock.h"

#include "platform/PublishedValue.h"

PlaybackClock::PlaybackClock(QObject* parent) : QObject(parent) {}

void PlaybackClock::setSourceTime(double seconds) {
    publishChange(this, m_sourceTime, seconds, &PlaybackClock::sourceTimeChanged);
}

void PlaybackClock::setOutputTime(double seconds) {
    publishChange(this, m_outputTime, seconds, &PlaybackClock::outputTimeChanged);
}
