/*
 * start() runs the four immediate steps in order, then starts a single-shot timer whose timeout
 * calls finish(true). cancel() stops the running timer and calls finish(false). finish acts once,
 * so hideSplash and finished fire once, whichever path comes first.
 */
#include "shell/HomeStartupTask.h"

namespace {
void run(const std::function<void()>& step) {
    if (step) {
        step();
    }
}
} // namespace

HomeStartupTask::HomeStartupTask(Steps steps, int waitMilliseconds, QObject* parent)
    : QObject(parent), m_steps(std::move(steps)) {
    m_timer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the splash waits its full time.
    m_timer.setTimerType(Qt::PreciseTimer);
    // A negative wait is clamped to 0; the timer then fires on the next event-loop pass.
    m_timer.setInterval(std::max(0, waitMilliseconds));
    connect(&m_timer, &QTimer::timeout, this, [this] { finish(true); });
}

void HomeStartupTask::start() {
    if (m_started) {
        return;
    }
    m_started = true;
    run(m_steps.handleRouterActions);
    run(m_steps.startInboxImport);
    run(m_steps.seedSoundPresets);
    run(m_steps.syncEditReminders);
    m_timer.start();
}

void HomeStartupTask::cancel() {
    if (!m_timer.isActive()) {
        return;
    }
    m_timer.stop();
    finish(false);
}

void HomeStartupTask::finish(bool animated) {
    if (m_finished) {
        return;
    }
    m_finished = true;
    if (m_steps.hideSplash) {
        m_steps.hideSplash(animated);
    }
    emit finished();
}
