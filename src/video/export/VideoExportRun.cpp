#include "video/export/VideoExportRun.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

VideoExportRun::VideoExportRun(QObject* parent) : QObject(parent) {}

VideoExportRun::~VideoExportRun() {
    if (m_thread) {
        m_cancel->store(true);
        m_thread->wait();
        delete m_thread;
    }
}

bool VideoExportRun::start(VideoExportJob job) {
    if (m_busy)
        return false;
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    m_busy = true;
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    QPointer<VideoExportRun> self(this);
    m_thread = QThread::create([self, job = std::move(job), cancel = m_cancel] {
        const auto post = [self](auto f) { QMetaObject::invokeMethod(self.data(), f, Qt::QueuedConnection); };
        VideoExportControl control;
        control.cancel = cancel.get();
        control.progress = [&](double f) {
            post([self, f] {
                if (self)
                    emit self->progressChanged(f);
            });
        };
        bool completed = false;
        QString error;
        try {
            completed = VideoExportEngine::exportVideo(job, control) == ExportOutcome::completed;
        } catch (const DomainError& e) {
            error = e.localizedDescription();
        } catch (const std::exception& e) {
            error = VideoExportError::exportFailed(QString::fromUtf8(e.what())).localizedDescription();
        }
        post([self, completed, error] {
            if (!self)
                return;
            self->m_busy = false;
            emit self->finished(completed, error);
        });
    });
    m_thread->start();
    return true;
}

void VideoExportRun::cancel() {
    if (m_cancel)
        m_cancel->store(true);
}
