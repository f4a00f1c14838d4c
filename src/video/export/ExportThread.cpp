/*
 * Runs each export's work on a new QThread and posts its progress and outcome back to the owner's
 * thread as queued calls, which are dropped once the owner is gone. start() waits for and deletes
 * the previous thread before making a new one, and gives each run its own cancel flag that it
 * shares with the worker. The last queued call clears the busy flag just before `finished` runs,
 * so start() accepts a new run only after the outcome has been delivered.
 */
#include "video/export/ExportThread.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

ExportThread::~ExportThread() {
    if (m_thread) {
        // Raising the flag first lets the work stop, so the wait below does not last until the
        // export runs out.
        m_cancel->store(true);
        m_thread->wait();
        delete m_thread;
    }
}

bool ExportThread::start(Work work, FailureText failureText, std::function<void(double)> progress,
                         std::function<void(bool, const QString&)> finished) {
    if (m_busy) {
        return false;
    }
    // A previous thread may still be exiting after it posted its outcome; waiting here makes
    // deleting it possible.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    m_busy = true;
    // Each run gets a new flag, so a cancel raised for an earlier run never reaches this one.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    QPointer<QObject> owner(m_owner);
    // The worker gets a raw pointer, but it is written only inside posted calls, which run on the
    // owner's thread and only while the owner exists.
    bool* busy = &m_busy;
    m_thread =
        QThread::create([owner, busy, work = std::move(work), failureText = std::move(failureText),
                         progress = std::move(progress), finished = std::move(finished), cancel = m_cancel] {
            // Queued onto the owner's thread; dropped once the owner (and with it this object) is gone.
            const auto post = [owner](auto f) {
                QMetaObject::invokeMethod(
                    owner.data(),
                    [owner, f] {
                        if (owner) {
                            f();
                        }
                    },
                    Qt::QueuedConnection);
            };
            VideoExportControl control;
            control.cancel = cancel.get();
            control.progress = [&](double f) { post([progress, f] { progress(f); }); };
            bool completed = false;
            QString error;
            try {
                completed = work(control);
            } catch (const std::exception& e) {
                // A failure gives (false, text), and a cancel gives (false, empty).
                error = failureText(e);
            }
            post([busy, finished, completed, error] {
                *busy = false;
                finished(completed, error);
            });
        });
    m_thread->start();
    return true;
}

void ExportThread::cancel() {
    if (m_cancel) {
        m_cancel->store(true);
    }
}
