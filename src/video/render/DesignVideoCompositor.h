#pragma once

// The compositor that the video export drives: frame requests go in from any thread and are composed one at
// a time, in the order they were started, on the compositor's own thread ("designCompositor").
//
// A request names its instruction, the output size, the programme time and the camera frames of that
// instant; it is finished with the composed frame (premultiplied BGRA) or, when it has no instruction or no
// output frame can be made, with a DomainError of the domain "DesignVideoCompositor", code −1. Every request
// that was started is finished; there is no cancelling. Callbacks run on the compositor's thread.
//
// Threads: startRequest may be called from any thread. The destructor finishes the queued requests first.

#include "platform/DomainError.h"
#include "video/render/DesignCompositionInstruction.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace ErrorDomains {
inline const QString designVideoCompositor = QStringLiteral("DesignVideoCompositor");
} // namespace ErrorDomains

class DesignVideoCompositor {
public:
    struct Request {
        std::shared_ptr<const DesignCompositionInstruction> instruction;
        QSize renderSize;
        ProgramTime time;
        DesignCompositionInstruction::SourceFrames frames;
        std::function<void(QImage)> finish;
        std::function<void(const DomainError&)> finishWithError;
    };

    DesignVideoCompositor();
    ~DesignVideoCompositor();
    DesignVideoCompositor(const DesignVideoCompositor&) = delete;
    DesignVideoCompositor& operator=(const DesignVideoCompositor&) = delete;

    // Queues the request and returns at once.
    void startRequest(Request request);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Request> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};
