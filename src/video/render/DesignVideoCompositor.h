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
// beneath it and no copy). A frame the export converts whole is drawn band by band (composeInBands): each
// band of rows is drawn with the painter clipped to it and handed on at once, in memory that holds two
// bands, so that the frame passes through the processor's cache once. Whichever way a frame comes in, it is
// the same frame.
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
#include <optional>
#include <thread>

class QPainter;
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

        FrameDrawing();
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

        // The rectangles the layers paint at `t` (as OverCamera::painted) when a main camera covers the frame
        // as it is in YUV 4:2:0 and the layers leave some of it as the camera shows it; nothing otherwise.
        std::optional<QRegion> paintedOverCamera(const DesignCompositionInstruction& instruction,
                                                 const DecodedFrames& frames, QSize size,
                                                 ProgramTime t) const;
        // compose() with `over`, for the region paintedOverCamera() gave for this instant.
        const QImage& composeOverCamera(const DesignCompositionInstruction& instruction,
                                        const DecodedFrames& frames, QSize size, ProgramTime t,
                                        const QRegion& painted, OverCamera& over);

        // A band of the frame just drawn: `canvas` (the frame's size) holds the frame's pixels on the rows
        // [top, bottom) until the next band is drawn, and nothing that may be read on other rows. False
        // stops the drawing.
        using BandDrawn = std::function<bool(const QImage& canvas, int top, int bottom)>;
        // The frame of `instruction` at `t`, drawn band by band from the top (bands of `bandRows` rows, an
        // even number, and the last holding at least `lastRows` rows) and handed to `drawn` one band at a
        // time, in memory that holds two bands: every pixel is what compose() gives, while a frame's pixels
        // pass through the processor's cache once instead of going out to memory and back between the
        // drawing and whatever `drawn` does. False when no canvas can be made or `drawn` returned false.
        bool composeInBands(const DesignCompositionInstruction& instruction, const DecodedFrames& frames,
                            QSize size, ProgramTime t, const BandDrawn& drawn, int bandRows = 32,
                            int lastRows = 8);

    private:
        bool makeCanvas(QSize size);
        // Converts the rows [top, bottom) of `camera` into `canvas`.
        bool writeRows(const AVFrame* camera, QImage& canvas, int top, int bottom);
        // Draws the layers of the frame; `prefilled` says what the canvas already holds.
        void drawLayers(QPainter& painter, const DesignCompositionInstruction& instruction,
                        const DecodedFrames& frames, std::map<int32_t, QImage>& pictures, QSize size,
                        ProgramTime t, DesignCompositionInstruction::Prefilled prefilled);

        SwsContext* m_toImage = nullptr;
        std::map<int, SwsContext*> m_rowConverters; // by band height, for the canvas's width
        QImage m_canvas;
        std::map<int32_t, QImage> m_cameras;
        struct BandMemory;
        std::unique_ptr<BandMemory> m_bands;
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
