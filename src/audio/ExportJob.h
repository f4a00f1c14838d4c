#pragma once

// One audio export run on a worker thread, observed from the main thread: its progress (0…1), whether it
// runs, cancel, and the outcome delivered on the main thread. The rendering itself is ExportEngine's.
//
// Threads: the object lives on the main thread; start() copies the request (an immutable snapshot of what
// the export reads from the project) to a worker thread, which reports back only through queued calls.
// Destroying a running job cancels it and waits for the worker.

#include "audio/AudioExport.h"

#include <QObject>
#include <atomic>
#include <memory>
#include <thread>

class ExportJob : public QObject {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)

public:
    // Everything one export reads, copied when it starts: the same request as the editor's export, so a
    // request that asks for loudness normalisation is normalised here too.
    using Request = AudioExport::Request;

    enum class Outcome { completed, cancelled, failed };

    explicit ExportJob(QObject* parent = nullptr);
    ~ExportJob() override;

    double progress() const { return m_progress; }
    bool isRunning() const { return m_isRunning; }

    // Starts the export; false (and nothing happens) when one is running.
    bool start(Request request);
    // Asks the running export to stop; `finished` follows with `cancelled`.
    void cancel();
    // What the last completed run applied: its loudness gain, and why its loudness step failed (the file is
    // then kept without gain and the run still completes).
    const AudioExport::Result& lastResult() const { return m_lastResult; }

signals:
    void progressChanged(double progress);
    void isRunningChanged(bool isRunning);
    // On the main thread once the run ended. `errorText`: for `failed`, the description the editor shows
    // after "書き出しに失敗: "; empty otherwise.
    void finished(ExportJob::Outcome outcome, const QString& errorText);

private:
    void join();

    AudioExport::Result m_lastResult;
    double m_progress = 0;
    bool m_isRunning = false;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    std::thread m_worker;
};
