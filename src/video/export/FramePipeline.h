#pragma once

// The frames of an export drawn on several threads at once and handed to the encoder in order.
//
// Design note
// -----------
// Every output frame depends only on its own inputs (the camera frames of its instant, its time), so
// frames can be drawn side by side. Three stages run at once:
//   - reading, on one thread, in frame order: gathers what frame n needs (decoding the cameras, which
//     only go forwards) and hands it on;
//   - drawing, on `workers` threads: turns one frame's input into a YUV 4:2:0 picture (colour conversion
//     and painting);
//   - encoding, on the caller's thread: next() gives the pictures in frame order.
// At most `2 × workers + 2` frames are between reading and encoding, so memory stays bounded and a
// cancel is felt within a few frames. Drawn pictures are reused once the encoder has taken them.
//
// A failure of reading or drawing stops the other stages and is thrown again by next() on the caller's
// thread. The destructor stops and joins every thread (frames read but not drawn are dropped).

#include <QSize>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct AVFrame;

class FramePipeline {
public:
    // What reading gathers for one frame; destroyed once the frame is drawn.
    struct Input {
        virtual ~Input() = default;
    };
    // Runs on the reading thread for n = 0, 1, 2, …; may return null (nothing to hand on).
    using Read = std::function<std::unique_ptr<Input>(int64_t n)>;
    // Draws frame n into `out` (a writable YUV 4:2:0 picture of the pipeline's size, holding some earlier
    // frame or none: the drawing covers all of it), or makes `out` share the planes of a picture that is
    // already what frame n shows. `worker` (0 … workers − 1) names the drawing thread, for state each
    // thread keeps.
    using Draw = std::function<void(int64_t n, Input* input, AVFrame* out, int worker)>;

    FramePipeline(int64_t frameCount, QSize size, int workers, Read read, Draw draw);
    ~FramePipeline();
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // The next picture in frame order, waiting until it is drawn; null after the last. Valid until the
    // next call. Throws the first failure of reading or drawing.
    AVFrame* next();

    // The drawing threads for this machine: half of its cores (the encoder uses the rest), 1 to 6.
    static int defaultWorkers();

private:
    void readLoop();
    void drawLoop(int worker);
    void fail(std::exception_ptr error);

    const int64_t m_count;
    const QSize m_size;
    const int64_t m_capacity;
    Read m_read;
    Draw m_draw;

    std::mutex m_mutex;
    std::condition_variable m_roomOrStop;  // reading waits for room
    std::condition_variable m_inputOrStop; // drawing waits for input
    std::condition_variable m_drawnOrStop; // next() waits for its picture
    std::deque<std::pair<int64_t, std::unique_ptr<Input>>> m_inputs;
    std::map<int64_t, AVFrame*> m_drawn;
    std::vector<AVFrame*> m_spare;
    AVFrame* m_handedOut = nullptr;
    int64_t m_nextOut = 0;
    bool m_readingDone = false;
    bool m_stop = false;
    std::exception_ptr m_error;
    std::vector<std::thread> m_threads;
};
