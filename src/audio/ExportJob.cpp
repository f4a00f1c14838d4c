/*
 * Runs one AudioExport::run per start() on its own std::thread and carries its progress and final
 * outcome back to this object's thread through queued calls. A fresh shared cancel flag is made
 * for each run and handed to the worker, so the worker keeps it alive even after a later start()
 * replaces m_cancel. m_isRunning goes false only in the final queued call, which is what lets the
 * next start() begin.
 */
#include "audio/ExportJob.h"

#include "platform/DomainError.h"

#include <QMetaObject>

ExportJob::ExportJob(QObject* parent) : QObject(parent) {}

ExportJob::~ExportJob() {
    cancel();
    join();
}

void ExportJob::join() {
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

bool ExportJob::start(Request request) {
    if (m_isRunning) {
        return false;
    }
    // The worker posts its final call just before it exits, so this join waits at most for that
    // exit.
    join(); // the previous worker has already reported
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_progress = 0;
    emit progressChanged(0);
    m_isRunning = true;
    emit isRunningChanged(true);

    m_worker = std::thread([this, request = std::move(request), cancel = m_cancel] {
        ExportControl control;
        control.cancel = cancel.get();
        double reported = 0;
        // Called only on the export's thread, so `reported` needs no lock. Updates under 0.005
        // apart are dropped: after 0.010, a report of 0.013 is skipped and 0.016 is sent; 1.0
        // always passes.
        control.progress = [&](double fraction) {
            if (fraction - reported < 0.005 && fraction < 1.0) {
                return; // a few hundred updates per run are plenty
            }
            reported = fraction;
            QMetaObject::invokeMethod(
                this,
                [this, fraction] {
                    if (m_progress != fraction) {
                        m_progress = fraction;
                        emit progressChanged(fraction);
                    }
                },
                Qt::QueuedConnection);
        };
        // Stays `failed` when run() throws; the empty errorText then goes with `completed` or
        // `cancelled`.
        Outcome outcome = Outcome::failed;
        QString errorText;
        AudioExport::Result result;
        try {
            result = AudioExport::run(request, control);
            outcome = result.outcome == ExportOutcome::completed ? Outcome::completed : Outcome::cancelled;
        } catch (const DomainError& error) {
            errorText = error.localizedDescription();
        } catch (const std::exception& error) {
            errorText = QString::fromUtf8(error.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, outcome, errorText, result] {
                // Set for every outcome; after a failure it is a default-constructed Result.
                m_lastResult = result;
                m_isRunning = false;
                emit isRunningChanged(false);
                emit finished(outcome, errorText);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void ExportJob::cancel() {
    if (m_cancel) {
        m_cancel->store(true);
    }
}
