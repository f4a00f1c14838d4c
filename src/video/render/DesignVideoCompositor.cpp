#include "video/render/DesignVideoCompositor.h"

#include <pthread.h>

DesignVideoCompositor::DesignVideoCompositor() : m_thread([this] { run(); }) {}

DesignVideoCompositor::~DesignVideoCompositor() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void DesignVideoCompositor::startRequest(Request request) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(request));
    }
    m_wake.notify_one();
}

void DesignVideoCompositor::run() {
    pthread_setname_np(pthread_self(), "designCompositor");
    for (;;) {
        Request request;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty()) {
                return;
            }
            request = std::move(m_queue.front());
            m_queue.pop_front();
        }
        QImage frame;
        if (request.instruction && !request.renderSize.isEmpty()) {
            frame = request.instruction->render(request.frames, request.renderSize, request.time);
        }
        if (frame.isNull()) {
            if (request.finishWithError) {
                request.finishWithError(
                    DomainError(ErrorDomains::designVideoCompositor, -1,
                                QStringLiteral("映像のフレームを合成できませんでした。")));
            }
        } else if (request.finish) {
            request.finish(std::move(frame));
        }
    }
}
