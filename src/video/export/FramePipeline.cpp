/*
 * Runs one reading thread and several drawing threads that share one mutex over three containers:
 * inputs queued in frame order, drawn pictures keyed by frame number, and spare pictures kept for
 * reuse. Drawing threads may finish out of order, because next() takes drawn pictures strictly by
 * number. Reading stalls while it is m_capacity frames ahead of m_nextOut. fail() and the
 * destructor set m_stop and wake every wait.
 */
#include "video/export/FramePipeline.h"

#include "video/export/Mp4Output.h"

#include <QThread>
#include <algorithm>
#include <pthread.h>

extern "C" {
#include <libavutil/frame.h>
}

// The worker count is clamped to at least one here too. For example, 3 workers allow 2·3+2 = 8
// frames in flight, and 0 workers allow 4.
FramePipeline::FramePipeline(int64_t frameCount, QSize size, int workers, Read read, Draw draw)
    : m_count(frameCount), m_size(size), m_capacity(2 * int64_t(std::max(workers, 1)) + 2),
      m_read(std::move(read)), m_draw(std::move(draw)) {
    workers = std::max(workers, 1);
    m_threads.reserve(size_t(workers) + 1);
    try {
        m_threads.emplace_back([this] { readLoop(); });
        for (int w = 0; w < workers; ++w)
            m_threads.emplace_back([this, w] { drawLoop(w); });
    } catch (...) {
        // If a thread cannot be made, the pipeline stops with that error, which next() throws.
        // Threads already made see m_stop and end.
        fail(std::current_exception());
    }
}

FramePipeline::~FramePipeline() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_roomOrStop.notify_all();
    m_inputOrStop.notify_all();
    m_drawnOrStop.notify_all();
    for (std::thread& t : m_threads)
        t.join();
    // Inputs are dropped only after the join, so no drawing thread is still using one.
    m_inputs.clear();
    for (auto& [n, frame] : m_drawn)
        av_frame_free(&frame);
    for (AVFrame*& frame : m_spare)
        av_frame_free(&frame);
    av_frame_free(&m_handedOut);
}

int FramePipeline::defaultWorkers() {
    const int cores = QThread::idealThreadCount(); // the cores this process may run on
    // For example, 8 cores give 4 workers, 1 core gives 1, and 16 cores give 6.
    return std::clamp(cores / 2, 1, 6);
}

void FramePipeline::fail(std::exception_ptr error) {
    {
        std::lock_guard lock(m_mutex);
        // Only the first failure is kept. Later ones, which the stop itself may cause, are
        // dropped.
        if (!m_error)
            m_error = std::move(error);
        m_stop = true;
    }
    m_roomOrStop.notify_all();
    m_inputOrStop.notify_all();
    m_drawnOrStop.notify_all();
}

void FramePipeline::readLoop() {
    pthread_setname_np(pthread_self(), "frameReading");
    try {
        for (int64_t n = 0; n < m_count; ++n) {
            {
                std::unique_lock lock(m_mutex);
                // n − m_nextOut counts the frames read but not yet taken by next(). With a
                // capacity of 8, frame 8 is read only after next() has taken frame 0.
                m_roomOrStop.wait(lock, [&] { return m_stop || n - m_nextOut < m_capacity; });
                if (m_stop)
                    return;
            }
            std::unique_ptr<Input> input = m_read(n);
            {
                std::lock_guard lock(m_mutex);
                m_inputs.emplace_back(n, std::move(input));
            }
            m_inputOrStop.notify_one();
        }
    } catch (...) {
        fail(std::current_exception());
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_readingDone = true;
    }
    m_inputOrStop.notify_all();
}

void FramePipeline::drawLoop(int worker) {
    pthread_setname_np(pthread_self(), "frameDrawing");
    try {
        while (true) {
            int64_t n = 0;
            std::unique_ptr<Input> input;
            AVFrame* out = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_inputOrStop.wait(lock, [&] { return m_stop || !m_inputs.empty() || m_readingDone; });
                // A drawing thread ends on stop even if inputs remain. Otherwise it ends only when
                // the queue is empty and reading is done.
                if (m_stop || m_inputs.empty())
                    return;
                n = m_inputs.front().first;
                input = std::move(m_inputs.front().second);
                m_inputs.pop_front();
                if (!m_spare.empty()) {
                    out = m_spare.back();
                    m_spare.pop_back();
                }
            }
            // A reused picture whose planes someone else still shares (the encoder, or the decoder of a
            // camera whose picture was handed on as it was) is replaced by a new one rather than copied:
            // every drawing covers the whole picture.
            if (out && !av_frame_is_writable(out))
                av_frame_free(&out);
            // Owned frees the picture if m_draw throws, so no frame leaks on failure.
            struct Owned {
                AVFrame* frame;
                ~Owned() { av_frame_free(&frame); }
            } owned{out ? out : Mp4Output::makePictureFrame(m_size)};
            m_draw(n, input.get(), owned.frame, worker);
            input.reset();
            {
                std::lock_guard lock(m_mutex);
                m_drawn.emplace(n, owned.frame);
                // Ownership moves to m_drawn, and clearing the pointer keeps ~Owned from freeing
                // the picture.
                owned.frame = nullptr;
            }
            m_drawnOrStop.notify_all();
        }
    } catch (...) {
        fail(std::current_exception());
    }
}

AVFrame* FramePipeline::next() {
    std::unique_lock lock(m_mutex);
    // The picture from the previous call goes back to the spares, because the caller may use it
    // only until this call.
    if (m_handedOut) {
        m_spare.push_back(m_handedOut);
        m_handedOut = nullptr;
    }
    if (m_nextOut >= m_count)
        return nullptr;
    // An error is thrown even when the frame waited for has already been drawn.
    m_drawnOrStop.wait(lock, [&] { return m_error || m_stop || m_drawn.count(m_nextOut) > 0; });
    if (m_error)
        std::rethrow_exception(m_error);
    const auto it = m_drawn.find(m_nextOut);
    if (it == m_drawn.end())
        return nullptr; // stopped
    m_handedOut = it->second;
    m_drawn.erase(it);
    ++m_nextOut;
    lock.unlock();
    // Taking a frame makes room for the reader to read one more.
    m_roomOrStop.notify_one();
    return m_handedOut;
}
