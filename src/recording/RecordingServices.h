#pragma once

// Services of subsystems above the recording screens, reached through small interfaces that the program
// fills in: the on-device topic planner (for the start wizard) and the guided tours.
//
// Threads: main thread only.

#include "model/PlannedTopic.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// The topic planner of the language-model assistants.
class TopicPlanning {
public:
    virtual ~TopicPlanning() = default;
    // Whether the on-device language model can be used now; the wizard's AI row shows only then.
    virtual bool isAvailable() const = 0;
    // A topic plan drafted from a theme or script; fails when the model cannot draft one. The future
    // finishes on the main thread.
    virtual QFuture<QList<PlannedTopic>> generatePlan(const QString& theme) = 0;
};

// One step of a guided tour.
struct TourStep {
    QString id;
    QString title;
    QString body;
    bool waitsForAction = false;
    std::optional<QString> script;
    std::optional<QString> target; // the anchor pointed at; absent: the step's id
    std::optional<QString> hint;
    QString anchor() const { return target.value_or(id); }
};

// A running guided tour and the stored state of the tours (the guidance subsystem implements it).
class CoachTour {
public:
    virtual ~CoachTour() = default;
    virtual bool isActive() const = 0;
    virtual std::optional<TourStep> current() const = 0;
    // Starts the steps; `onFinish` receives whether the user chose to stop the guide for good.
    virtual void start(const QList<TourStep>& steps, std::function<void(bool suppressed)> onFinish) = 0;
    virtual void advance() = 0;
    // Ends a running tour without storing anything: the screen it points at went away.
    virtual void dismiss() {}

    // The stored state of the tours.
    virtual bool shouldPlayRecording() const = 0;
    virtual void suppressForever() = 0;
    // Records that the recording tour ran to its end ("orientationRecCompletedBuild").
    virtual void recordingTourCompleted() = 0;
};

namespace RecordingTours {
// The four steps of the recording screen's tour and of the start wizard's tour.
QList<TourStep> recordingSteps();
QList<TourStep> wizardSteps();
// The test script read aloud during the recording tour.
QString testScript();
} // namespace RecordingTours
