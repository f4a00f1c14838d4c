#pragma once

// The compositor of designed video: every frame of a designed export is drawn here, from its instruction and
// the camera pictures of its instant.
//
// Two ways in. The request queue: frame requests go in from any thread and are composed one at a time, in
// the order they were started, on the compositor's own thread ("designCompositor"). A request names its
// instruction, the output size, the programme time and the camera frames of that instant; it is finished
// with the composed frame (premultiplied BGRA) or, when it has no instruction or no output frame can be
// made, with a DomainError of the domain "DesignVideoCompositor", code −1. Every request that was started is
// finished; there is no cancelling. Callbacks run on the compositor's thread.
//
// Both draw through the instruction's own drawing: the queue from camera images (the instruction's render),
// the export's drawing threads through a FrameDrawing each, handed the decoded camera frames, so that a
// camera that covers the frame as it is goes straight into the canvas (converted once, with no black fill
// beneath it and no copy). Whichever way a frame comes in, it is the same frame.
//
// Threads: startRequest may be called from any thread. The destructor finishes the queued requests first.
// A FrameDrawing belongs to one thread at a time.

#include "platform/DomainError.h"
#include "video/render/DesignCompositionInstruction.h"

#include <QRegion>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

struct AVFrame;
struct SwsContext;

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

    // The drawing of frames on one thread, with the pictures it keeps from frame to frame (the canvas, each
    // track's camera picture and the colour converter).
    class FrameDrawing {
    public:
        // The decoded camera frame of a track at the instant drawn (any pixel format FFmpeg converts); null
        // when there is none.
        using DecodedFrames = std::function<const AVFrame*(int32_t trackID)>;

        FrameDrawing() = default;
        ~FrameDrawing();
        FrameDrawing(const FrameDrawing&) = delete;
        FrameDrawing& operator=(const FrameDrawing&) = delete;

        // What compose() left in the canvas when asked to draw only where the layers paint.
        struct OverCamera {
            // The main camera's own picture (YUV 4:2:0 at the frame's size), which the frame shows outside
            // `painted`; null when the whole canvas was drawn.
            const AVFrame* camera = nullptr;
            // Even-aligned rectangles holding every pixel the layers changed; the canvas is the frame there
            // (and on the two rows around each rectangle, and on the last eight rows when a rectangle
            // reaches the bottom: the rows a 4:2:0 conversion of these rectangles reads).
            QRegion painted;
        };

        // The frame of `instruction` at `t` from decoded camera frames, on this drawing's canvas (valid until
        // the next call); null when no canvas of `size` can be made. With `over`, a main camera that covers
        // the frame as it is in YUV 4:2:0 is converted only under the layers that paint over it, and `over`
        // says so; otherwise (and without `over`) the whole canvas is the frame.
        const QImage& compose(const DesignCompositionInstruction& instruction, const DecodedFrames& frames,
                              QSize size, ProgramTime t, OverCamera* over = nullptr);

    private:
        bool makeCanvas(QSize size);
        // Converts the rows [top, bottom) of `camera` into the canvas.
        bool writeRows(const AVFrame* camera, int top, int bottom);

        SwsContext* m_toImage = nullptr;
        std::map<int, SwsContext*> m_rowConverters; // by band height, for the canvas's width
        QImage m_canvas;
        std::map<int32_t, QImage> m_cameras;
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

namespace DecodedPicture {

// A decoded frame as an opaque image (Format_RGB32) of its stored size, converted with `sws` (made or
// replaced as needed; the caller frees it). With `reuse`, the pixels go into its buffer when it has the size
// and nobody else holds it, and it keeps the result for the next call. Null when the converter cannot be
// made. Any thread.
QImage image(const AVFrame* frame, SwsContext*& sws, QImage* reuse = nullptr);
// The same pixels as image() written into `image` (32-bit, the frame's size, detached), opaque. False when
// the converter cannot be made.
bool write(const AVFrame* frame, SwsContext*& sws, QImage& image);

} // namespace DecodedPicture
