/*
 * Runs VideoExportEngine::exportVideo on the run's ExportThread, with the job moved into the
 * worker closure, and turns the thread's callbacks into the run's signals.
 */
#include "video/export/VideoExportRun.h"

#include "video/export/VideoExportError.h"

VideoExportRun::VideoExportRun(QObject* parent) : QObject(parent) {}

VideoExportRun::~VideoExportRun() = default;

// The work returns true only for a completed export, so a cancel reaches finished as false. The
// error mapper keeps a DomainError's own description and wraps any other exception as an
// unknown-stage failure with what() as its detail.
bool VideoExportRun::start(VideoExportJob job) {
    return m_thread.start(
        [job = std::move(job)](const VideoExportControl& control) {
            return VideoExportEngine::exportVideo(job, control) == ExportOutcome::completed;
        },
        [](const std::exception& e) {
            if (const auto* known = dynamic_cast<const DomainError*>(&e)) {
                return known->localizedDescription();
            }
            return VideoExportError::failed(VideoExportStage::unknown, QString::fromUtf8(e.what()))
                .localizedDescription();
        },
        [this](double fraction) { emit progressChanged(fraction); },
        [this](bool completed, const QString& error) { emit finished(completed, error); });
}

void VideoExportRun::cancel() {
    m_thread.cancel();
}
