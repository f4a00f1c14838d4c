#pragma once

// The recording screens' tour interface (CoachTour) on the guidance's controller and gate: the recording
// screen and its start wizard each get one, the overlay draws its controller().
//
// The recording tour stores its end like the editing tour ("orientationRecCompletedBuild", or the
// suppression of every guide); the wizard's tour stores only a suppression, which the wizard asks for itself.
//
// Threads: main thread only.

#include "guidance/CoachTour.h"

class Preferences;

class RecordingTourLink : public CoachTour {
public:
    explicit RecordingTourLink(Preferences& preferences);

    CoachTourController& controller() { return m_controller; }

    bool isActive() const override;
    std::optional<TourStep> current() const override;
    void start(const QList<TourStep>& steps, std::function<void(bool suppressed)> onFinish) override;
    void advance() override;
    void dismiss() override;
    bool shouldPlayRecording() const override;
    void suppressForever() override;
    void recordingTourCompleted() override;

private:
    Preferences& m_preferences;
    CoachTourController m_controller;
};
