#pragma once

// The home window's start-up work, in its fixed order:
//   1. act on pending requests of the action router;
//   2. start importing what waits in the app-group inbox (only started, never awaited);
//   3. seed the sound presets once;
//   4. re-sync the edit reminders;
//   5. wait 1.1 seconds;
//   6. hide the splash (with its fade).
// Steps 1 to 4 run at once, on the calling thread, while the splash covers the window. Cancelling during
// the wait hides the splash at once, without the fade. Each step is a callback of the home window, so the
// order is kept here and nowhere else.
//
// Threads: main thread only.

#include <QObject>
#include <QTimer>
#include <functional>

class HomeStartupTask : public QObject {
    Q_OBJECT

public:
    static constexpr int defaultWaitMilliseconds = 1100;

    struct Steps {
        std::function<void()> handleRouterActions;
        std::function<void()> startInboxImport;
        std::function<void()> seedSoundPresets;
        std::function<void()> syncEditReminders;
        // `animated` false when the wait was cut short.
        std::function<void(bool animated)> hideSplash;
    };

    explicit HomeStartupTask(Steps steps, int waitMilliseconds = defaultWaitMilliseconds,
                             QObject* parent = nullptr);

    // Runs steps 1 to 4 and starts the wait. A second call does nothing.
    void start();
    // Ends the wait early: the splash goes at once. Nothing happens before start() or after the end.
    void cancel();

    bool isWaiting() const { return m_timer.isActive(); }
    bool isFinished() const { return m_finished; }

signals:
    void finished();

private:
    void finish(bool animated);

    Steps m_steps;
    QTimer m_timer;
    bool m_started = false;
    bool m_finished = false;
};
