#pragma once

// The worker thread of one export run (a video, a short): runs one export at a time, hands its progress and
// its outcome to the thread of the run that owns it, and asks it to stop on cancel.
//
// Threads: start(), cancel() and isBusy() on the owner's thread; the callbacks arrive there too, queued,
// and never after the owner is gone. The destructor cancels and waits for a running export.

#include "video/export/VideoExportEngine.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class QThread;

class ExportThread {
public:
    // Runs on the worker: true when the file is whole, false when cancelled; throws on failure.
    using Work = std::function<bool(const VideoExportControl& control)>;
    // The text a failure shows, from the worker.
    using FailureText = std::function<QString(const std::exception& error)>;

    explicit ExportThread(QObject* owner) : m_owner(owner) {}
    ~ExportThread();
    ExportThread(const ExportThread&) = delete;
    ExportThread& operator=(const ExportThread&) = delete;

    // Starts `work`; false (nothing started) while an export is busy. `finished` gets (completed, error
    // text): cancelled is (false, empty). The busy flag is already clear when `finished` runs.
    bool start(Work work, FailureText failureText, std::function<void(double)> progress,
               std::function<void(bool completed, const QString& errorText)> finished);
    void cancel();
    bool isBusy() const { return m_busy; }

private:
    QObject* m_owner;
    QThread* m_thread = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    bool m_busy = false;
};
