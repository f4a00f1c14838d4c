#include "audio/PlaybackClock.h"

PlaybackClock::PlaybackClock(QObject* parent) : QObject(parent) {}

void PlaybackClock::setSourceTime(double seconds) {
    if (m_sourceTime != seconds) {
        m_sourceTime = seconds;
        emit sourceTimeChanged(seconds);
    }
}

void PlaybackClock::setOutputTime(double seconds) {
    if (m_outputTime != seconds) {
        m_outputTime = seconds;
        emit outputTimeChanged(seconds);
    }
}
