/*
 * Implements CoachTour by forwarding each call to its own CoachTourController or to
 * OrientationManager with the preferences it was given.
 */
#include "guidance/RecordingTourLink.h"

#include "guidance/OrientationManager.h"

RecordingTourLink::RecordingTourLink(Preferences& preferences) : m_preferences(preferences) {}

bool RecordingTourLink::isActive() const {
    return m_controller.isActive();
}

std::optional<TourStep> RecordingTourLink::current() const {
    return m_controller.current();
}

void RecordingTourLink::start(const QList<TourStep>& steps, std::function<void(bool)> onFinish) {
    m_controller.start(steps, std::move(onFinish));
}

void RecordingTourLink::advance() {
    m_controller.advance();
}

void RecordingTourLink::dismiss() {
    m_controller.drop();
}

bool RecordingTourLink::shouldPlayRecording() const {
    return OrientationManager::shouldPlayRecording(m_preferences);
}

void RecordingTourLink::suppressForever() {
    OrientationManager::suppressForever(m_preferences);
}

void RecordingTourLink::recordingTourCompleted() {
    // Always stored as an unsuppressed end; in this class, a suppression comes only through
    // suppressForever().
    OrientationManager::recordRecordingTourEnd(m_preferences, false);
}
