/*
 * Opens a camera through FFmpeg (a V4L2 node found under /dev, or a lavfi test picture), decodes
 * it on a capture thread, and hands frames through a bounded queue to an encode thread that writes
 * H.264 into a mov file. The owner thread asks for a file with startFile and ends it with
 * stopFile; the capture thread takes those requests under requestMutex at the next decoded frame
 * and posts open, frame and close items in order. The encoder writes to the path plus ".part" and
 * renames it only when the file came out whole, then reports through fileFinished. An encoder
 * failure travels back through abandonedFile, and the capture thread ends that file at its next
 * frame. Destruction stops the capture thread first, then lets the encoder drain the queue.
 */
#include "platform/CameraBackend.h"

#include "platform/DomainError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/version.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <dlfcn.h>
#include <mutex>
#include <thread>

namespace {

const QString cameraDomain = QStringLiteral("Corvale.Camera");

// Guards the override below, which setCameraBackend writes and cameraBackend reads.
std::mutex g_backendMutex;
std::optional<CameraBackendKind> g_backendOverride;

// A camera that delivers no frame for this long is taken as gone.
constexpr auto stallLimit = std::chrono::seconds(3);
// Previews go out at most once per 66 ms, about fifteen a second.
constexpr auto previewInterval = std::chrono::milliseconds(66);
// Previews are scaled down to this width at most; narrower sources keep their width.
constexpr int previewMaxWidth = 640;
// libx264 settings that keep a 1080p30 stream real time within about half of one core: the "superfast"
// preset with the zero-latency tuning (no lookahead, no B-frames, frames leave the encoder as they enter)
// and two slice threads.
constexpr const char* encoderPreset = "superfast";
// Passed to the encoder as its thread count.
constexpr int encoderThreads = 2;

// The buffer starts zeroed, so the returned text always ends within it.
QString avText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// Seconds since the Unix epoch, the unit fileStarted receives.
double wallClockNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Lets unique_ptr release frames through av_frame_free, which also drops the frame's buffer
// references.
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

} // namespace

// An override set through setCameraBackend wins; otherwise ZS_CAMERA_BACKEND equal to "test" picks
// the test sources and any other value, or none, picks the real devices.
CameraBackendKind cameraBackend() {
    {
        std::lock_guard lock(g_backendMutex);
        if (g_backendOverride) {
            return *g_backendOverride;
        }
    }
    return qEnvironmentVariable("ZS_CAMERA_BACKEND") == QLatin1String("test") ? CameraBackendKind::test
                                                                              : CameraBackendKind::automatic;
}

// Passing nullopt clears the override, so the environment decides again.
void setCameraBackend(std::optional<CameraBackendKind> kind) {
    std::lock_guard lock(g_backendMutex);
    g_backendOverride = kind;
}

QList<CameraSource> listCameraSources() {
    QList<CameraSource> result;
    // Test mode: ZS_TEST_CAMERAS gives the count (2 when unset or not a number, then clamped to
    // 0…8), ZS_TEST_CAMERA_SIZE must look like WIDTHxHEIGHT with up to four digits each or falls
    // back to 640x360, and ZS_TEST_CAMERA_RATE outside 1…120 falls back to 30. For example
    // ZS_TEST_CAMERAS=12 lists test:1 to test:8.
    if (cameraBackend() == CameraBackendKind::test) {
        bool ok = false;
        int count = qEnvironmentVariableIntValue("ZS_TEST_CAMERAS", &ok);
        if (!ok) {
            count = 2;
        }
        QString size = qEnvironmentVariable("ZS_TEST_CAMERA_SIZE", QStringLiteral("640x360"));
        if (!QRegularExpression(QStringLiteral("^[0-9]{1,4}x[0-9]{1,4}$")).match(size).hasMatch()) {
            size = QStringLiteral("640x360");
        }
        int rate = qEnvironmentVariableIntValue("ZS_TEST_CAMERA_RATE", &ok);
        if (!ok || rate < 1 || rate > 120) {
            rate = 30;
        }
        for (int i = 1; i <= std::clamp(count, 0, 8); ++i) {
            // The "realtime" filter paces the generated picture at its rate, so a test source
            // delivers frames the way a live camera does.
            result.append(
                {QStringLiteral("test:%1").arg(i), QStringLiteral("テストカメラ %1").arg(i),
                 QStringLiteral("lavfi"),
                 QStringLiteral("testsrc2=size=%1:rate=%2,format=yuv420p,realtime").arg(size).arg(rate)});
        }
        return result;
    }
    QDir dev(QStringLiteral("/dev"));
    // Device nodes are not regular files, hence QDir::System.
    const QStringList nodes = dev.entryList({QStringLiteral("video*")}, QDir::System | QDir::Files);
    QList<std::pair<int, QString>> numbered;
    for (const QString& node : nodes) {
        bool ok = false;
        // mid(5) drops the "video" prefix; a node whose rest is not a number is skipped.
        const int n = node.mid(5).toInt(&ok);
        if (ok) {
            numbered.append({n, node});
        }
    }
    // Sorted by number, so video2 comes before video10, which sorting by name would not give.
    std::sort(numbered.begin(), numbered.end());
    for (const auto& [n, node] : numbered) {
        // Metadata nodes of a device carry no capture: the kernel marks the capture node with index 0.
        QFile index(QStringLiteral("/sys/class/video4linux/%1/index").arg(node));
        // A node whose index file cannot be opened is kept; only a readable index other than 0
        // skips it.
        if (index.open(QIODevice::ReadOnly) && index.readAll().trimmed() != "0") {
            continue;
        }
        QFile nameFile(QStringLiteral("/sys/class/video4linux/%1/name").arg(node));
        QString name;
        if (nameFile.open(QIODevice::ReadOnly)) {
            name = QString::fromUtf8(nameFile.readAll()).trimmed();
        }
        if (name.isEmpty()) {
            // Without a name from sysfs, the node's number names the camera.
            name = QStringLiteral("カメラ %1").arg(n);
        }
        const QString path = dev.filePath(node);
        // The id joins "v4l2:" and the node's path, e.g. "v4l2:/dev/video0".
        result.append({QStringLiteral("v4l2:") + path, name, QStringLiteral("v4l2"), path});
    }
    return result;
}

// What the capture thread hands the encode thread, in order: a file's start, its frames, its end.
struct EncodeItem {
    // The capture thread posts exactly one open per file, then its frames, then exactly one close.
    enum class Kind { open, frame, close };
    Kind kind = Kind::frame;
    FramePtr frame;     // frame: the captured picture (a reference, not a copy)
    int64_t pts = 0;    // frame: its place in the file, in frame steps from the file's first frame
    QString path;       // open
    int rotation = 0;   // open
    QString reason;     // close: why the file ended, empty when as asked
    qint64 dropped = 0; // close: frames the file lost (the camera skipped them, or the queue was full)
};

// Shared by the owner, capture and encode threads; each field group below says which threads may
// touch it.
class CameraPipeline::Impl {
public:
    Callbacks callbacks;
    CameraPipelineOptions options;
    AVFormatContext* input = nullptr;
    AVCodecContext* decoder = nullptr;
    int streamIndex = -1;
    // Microseconds until open() finds a valid time base on the stream.
    AVRational sourceTimeBase{1, 1000000};
    // Thirty frames a second until open() finds a plausible rate (at most 240).
    AVRational frameRate{30, 1};
    // Set only by the destructor; it also makes interrupt() abort any blocking FFmpeg read.
    std::atomic<bool> quit{false};
    // Cleared when the capture loop ends; from then on startFile refuses.
    std::atomic<bool> running{true};
    std::atomic<qint64> captured{0};
    // Steady-clock ticks stored as a plain count so the value can be atomic: touch() writes it and
    // interrupt() reads it from inside FFmpeg.
    std::atomic<std::chrono::steady_clock::rep> lastFrameAt{0};
    std::thread thread;

    // Requests from the owner thread, read by the capture thread at each frame.
    std::mutex requestMutex;
    // Non-empty while a file has been asked for and no frame has begun it yet.
    QString pendingPath;
    // Already brought into 0…359 by startFile.
    int pendingRotation = 0;
    bool fileBusy = false; // a file was asked for and has not finished yet
    bool stopAsked = false;
    bool reporting = false;           // the encode thread is in fileFinished
    std::condition_variable fileDone; // the file finished and was reported

    // The queue between the capture thread and the encode thread. Frames beyond the capacity are dropped
    // (and counted) by the capture thread, which never waits for the encoder; a file's start and end always
    // enter.
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<EncodeItem> queue;
    // Counts only frame items, so open and close never use up the capacity.
    int queuedFrames = 0;
    // Set by the destructor; the encode thread exits once this is set and the queue is empty.
    bool encoderQuit = false;
    std::thread encodeThread;
    // The number of the file the encoder gave up on (it could not open or write it); the capture thread ends
    // that file at its next frame.
    std::atomic<int> abandonedFile{0};

    // File state, capture thread only.
    bool capturing = false;
    // Incremented for each file begun; starts at 0, so the initial abandonedFile of 0 never
    // matches a file being captured.
    int fileNumber = 0;
    // The device stamp of the file's first frame, the zero point of its pts grid.
    int64_t originPts = AV_NOPTS_VALUE;
    std::chrono::steady_clock::time_point fileOrigin;
    // -1 until the file's first frame is placed, so no gap is counted before it.
    int64_t lastPts = -1;
    qint64 fileDropped = 0;
    SwsContext* previewScaler = nullptr;
    std::chrono::steady_clock::time_point lastPreview;

    // File state, encode thread only.
    AVFormatContext* output = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* outStream = nullptr;
    SwsContext* encodeScaler = nullptr;
    FramePtr encodeFrame;
    QString filePath;
    // The file is written under this name and renamed to filePath only when it finished well.
    QString partPath;
    int fileRotation = 0;
    bool fileOpen = false; // between open and close
    QString fileError;     // why the encoder gave up on the file; empty while it goes well
    qint64 fileFrames = 0;
    // Counts open items; since each begun file posts exactly one open, it stays equal to the
    // capture thread's fileNumber for the same file.
    int encodedFileNumber = 0;

    // The capture thread is joined first, so nothing posts after encoderQuit; the encoder still
    // runs meanwhile, which lets a close posted by run() be written and lets run()'s wait on
    // fileDone end. The encoder then drains what remains and exits, and only after both joins are
    // the capture-side FFmpeg objects freed.
    ~Impl() {
        quit = true;
        if (thread.joinable()) {
            thread.join();
        }
        {
            std::lock_guard lock(queueMutex);
            encoderQuit = true;
        }
        queueChanged.notify_all();
        if (encodeThread.joinable()) {
            encodeThread.join();
        }
        sws_freeContext(previewScaler);
        avcodec_free_context(&decoder);
        avformat_close_input(&input);
    }

    // FFmpeg's interrupt callback: returning 1 aborts a blocking read or open. It aborts on quit,
    // or when more than three seconds passed since the last touch().
    static int interrupt(void* opaque) {
        auto* self = static_cast<Impl*>(opaque);
        if (self->quit) {
            return 1;
        }
        const auto last = std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(self->lastFrameAt.load()));
        return std::chrono::steady_clock::now() - last > stallLimit ? 1 : 0;
    }

    // Marks that the camera is alive; called on each decoded frame and around the open in open().
    void touch() { lastFrameAt = std::chrono::steady_clock::now().time_since_epoch().count(); }

    // Capture thread ---------------------------------------------------------------------------------------

    void run() {
        AVPacket* packet = av_packet_alloc();
        FramePtr frame(av_frame_alloc());
        QString failure;
        while (!quit) {
            const int rc = av_read_frame(input, packet);
            // The device had nothing ready: wait 2 ms and check the stall limit, so a camera that
            // goes silent ends the loop after three seconds.
            if (rc == AVERROR(EAGAIN)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (interrupt(this)) {
                    failure = QStringLiteral("カメラからの映像が途絶えました");
                    break;
                }
                continue;
            }
            // Any other error, including an abort by interrupt(); when quit caused it the failure
            // stays empty, so a shutdown is not reported as a lost camera.
            if (rc < 0) {
                if (!quit) {
                    failure = QStringLiteral("カメラからの映像が途絶えました: ") + avText(rc);
                }
                break;
            }
            // Packets of other streams, or ones the decoder rejects, are dropped; each frame the
            // decoder gives back refreshes the stall clock.
            if (packet->stream_index == streamIndex && avcodec_send_packet(decoder, packet) >= 0) {
                while (avcodec_receive_frame(decoder, frame.get()) >= 0) {
                    touch();
                    handleFrame(frame.get());
                    // Releases the frame's buffers so the same AVFrame can receive the next one.
                    av_frame_unref(frame.get());
                }
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        // Cleared before the file ends, so startFile refuses from here on.
        running = false;
        // A file in progress gets a close whose reason is the failure (empty on shutdown), which
        // the encoder turns into its report.
        if (capturing) {
            endFile(failure);
        } else {
            std::unique_lock lock(requestMutex);
            // Requested but never begun: the encoder never heard of it, so it is reported here,
            // after the lock is released.
            if (!pendingPath.isEmpty()) {
                // Asked for and not begun: nothing to keep.
                pendingPath.clear();
                fileBusy = false;
                lock.unlock();
                if (callbacks.fileFinished) {
                    callbacks.fileFinished(
                        {QString(), failure.isEmpty() ? QStringLiteral("カメラが停止しました") : failure});
                }
            }
        }
        // When the camera failed, waits until any file has been finished by the encoder and its
        // fileFinished has returned before reporting the failure.
        if (!failure.isEmpty() && callbacks.failed) {
            // The owner hears of the file before it hears that the camera is gone.
            {
                std::unique_lock lock(requestMutex);
                fileDone.wait(lock, [&] { return !fileBusy && !reporting; });
            }
            callbacks.failed(failure);
        }
    }

    // Counts the frame, sends a preview when one is due, then takes the owner's pending requests
    // under requestMutex.
    void handleFrame(AVFrame* f) {
        ++captured;
        const auto now = std::chrono::steady_clock::now();
        if (callbacks.preview && now - lastPreview >= previewInterval) {
            lastPreview = now;
            sendPreview(f);
        }
        QString startPath;
        int rotation = 0;
        bool stop = false;
        {
            std::lock_guard lock(requestMutex);
            if (!pendingPath.isEmpty()) {
                startPath = pendingPath;
                rotation = pendingRotation;
                pendingPath.clear();
            }
            stop = stopAsked;
            stopAsked = false;
        }
        // The file begins on this frame, so this frame is the file's first.
        if (!startPath.isEmpty() && !capturing) {
            beginFile(startPath, rotation, f, now);
        }
        if (!capturing) {
            return;
        }
        // The encoder gave up on this file: end it without queueing the frame; the close carries
        // no reason, so the encoder's own error becomes the reported one.
        if (abandonedFile == fileNumber) {
            endFile({});
            return;
        }
        queueFrame(f, now);
        // On a stop request the current frame is still written as the file's last.
        if (stop) {
            endFile({});
        }
    }

    // The wall-clock time at which the device took `f`. Cameras stamp their frames on the monotonic clock
    // (V4L2, in microseconds): the frame's age is then known and taken off; otherwise it is the reading time.
    double captureWallClock(const AVFrame* f) const {
        // Example: a stamp of 5,000,000 µs read when the monotonic clock shows 5,040,000 µs gives
        // an age of 40 ms, taken off the wall clock. Ages below zero or of a second or more are
        // not believed, and the reading time is used.
        const double wall = wallClockNow();
        const int64_t pts = f->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE || av_cmp_q(sourceTimeBase, AVRational{1, 1000000}) != 0) {
            return wall;
        }
        const int64_t age = av_gettime_relative() - pts;
        return age >= 0 && age < 1000000 ? wall - double(age) * 1e-6 : wall;
    }

    void beginFile(const QString& path, int rotation, const AVFrame* f,
                   std::chrono::steady_clock::time_point now) {
        // Reads the wall clock before any state changes, so fileStarted reports the first frame's
        // own time.
        const double wall = captureWallClock(f);
        capturing = true;
        ++fileNumber;
        originPts = f->best_effort_timestamp;
        fileOrigin = now;
        lastPts = -1;
        fileDropped = 0;
        EncodeItem open;
        open.kind = EncodeItem::Kind::open;
        open.path = path;
        open.rotation = rotation;
        // The open item enters the queue before fileStarted runs, ahead of any frame of this file.
        post(std::move(open));
        if (callbacks.fileStarted) {
            callbacks.fileStarted(wall);
        }
    }

    // Places `f` in the file by the device's own time stamp, on the grid of the frame rate, and queues it
    // for the encoder. Gaps on the grid are frames the camera skipped; a full queue drops the frame.
    void queueFrame(const AVFrame* f, std::chrono::steady_clock::time_point now) {
        // Example: with a microsecond time base at 30 fps, a stamp 100,000 µs past the origin
        // rescales to 100,000 ÷ 33,333.3 = 3, so pts 3; if the last pts was 1, one frame (2) is
        // counted as dropped.
        int64_t pts = 0;
        const int64_t stamp = f->best_effort_timestamp;
        if (originPts != AV_NOPTS_VALUE && stamp != AV_NOPTS_VALUE) {
            pts = av_rescale_q_rnd(stamp - originPts, sourceTimeBase, av_inv_q(frameRate),
                                   AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
        } else {
            // Without device stamps the steady clock since the file began is used: 0.5 s at 30 fps
            // gives pts 15.
            const double seconds = std::chrono::duration<double>(now - fileOrigin).count();
            pts = std::llround(seconds * av_q2d(frameRate));
        }
        // A frame rounding onto the same or an earlier step is moved to the next step, keeping pts
        // strictly increasing.
        if (pts <= lastPts) {
            pts = lastPts + 1;
        } else if (lastPts >= 0 && pts > lastPts + 1) {
            fileDropped += pts - lastPts - 1;
        }
        lastPts = pts;
        {
            std::lock_guard lock(queueMutex);
            // Past the capacity, or when the clone fails, the frame is not queued and falls
            // through to be counted as dropped; av_frame_clone takes a new reference to the same
            // buffers.
            if (queuedFrames < options.queueFrames) {
                EncodeItem item;
                item.frame.reset(av_frame_clone(f));
                if (item.frame) {
                    item.pts = pts;
                    queue.push_back(std::move(item));
                    ++queuedFrames;
                    queueChanged.notify_one();
                    return;
                }
            }
        }
        ++fileDropped;
    }

    // The close carries the file's drop count and, when non-empty, the reason that overrides the
    // encoder's error.
    void endFile(const QString& reason) {
        capturing = false;
        EncodeItem close;
        close.kind = EncodeItem::Kind::close;
        close.reason = reason;
        close.dropped = fileDropped;
        post(std::move(close));
    }

    // Open and close items skip the capacity check and always enter the queue.
    void post(EncodeItem item) {
        {
            std::lock_guard lock(queueMutex);
            queue.push_back(std::move(item));
        }
        queueChanged.notify_one();
    }

    // Example: 1920x1080 gives 640 wide and 1080 × 640 ÷ 1920 = 360 high; 1280x721 gives 360.5,
    // rounded to 361, then made even as 360; the height never goes below 2.
    void sendPreview(const AVFrame* f) {
        const int width = std::min(f->width, previewMaxWidth);
        const int height =
            std::max(2, int(std::lround(double(f->height) * width / std::max(1, f->width))) & ~1);
        // The cached context is reused while the source size and format stay the same, and rebuilt
        // when they change.
        previewScaler =
            sws_getCachedContext(previewScaler, f->width, f->height, AVPixelFormat(f->format), width, height,
                                 AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!previewScaler) {
            return;
        }
        // Format_RGB32 stores each pixel as 0xffRRGGBB, which on a little-endian machine matches
        // the BGRA bytes the scaler writes.
        QImage image(width, height, QImage::Format_RGB32);
        uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
        int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
        sws_scale(previewScaler, f->data, f->linesize, 0, f->height, dst, dstStride);
        callbacks.preview(image);
    }

    // Encode thread ----------------------------------------------------------------------------------------

    // Takes the queue in order until the pipeline is destroyed; what was queued before is still written.
    void encodeLoop() {
        for (;;) {
            EncodeItem item;
            {
                std::unique_lock lock(queueMutex);
                queueChanged.wait(lock, [&] { return !queue.empty() || encoderQuit; });
                if (queue.empty()) {
                    break;
                }
                item = std::move(queue.front());
                queue.pop_front();
                // Mirrors queueFrame: only frame items were counted against the capacity.
                if (item.kind == EncodeItem::Kind::frame) {
                    --queuedFrames;
                }
            }
            switch (item.kind) {
            // The open item only records the file; the output is created at the first frame, whose
            // size it needs.
            case EncodeItem::Kind::open:
                ++encodedFileNumber;
                filePath = item.path;
                partPath = item.path + QStringLiteral(".part");
                fileRotation = item.rotation;
                fileOpen = true;
                fileError.clear();
                fileFrames = 0;
                break;
            case EncodeItem::Kind::frame:
                encodeItem(item);
                break;
            case EncodeItem::Kind::close:
                if (fileOpen) {
                    finishFile(item.reason, item.dropped);
                }
                break;
            }
        }
        // Releases whatever output is still held when the loop ends.
        closeFile();
    }

    // The frames still queued for this file are then skipped by encodeItem, and the capture thread
    // ends the file at its next frame.
    void giveUp(const QString& error) {
        fileError = error;
        abandonedFile = encodedFileNumber;
    }

    void encodeItem(const EncodeItem& item) {
        // Nothing is written outside a file or after the encoder gave up on it.
        if (!fileOpen || !fileError.isEmpty()) {
            return;
        }
        if (!output) {
            QString error;
            if (!openFile(item.frame.get(), &error)) {
                // A failed open releases what was built and removes any partial file before giving
                // up.
                closeFile();
                QFile::remove(partPath);
                giveUp(error);
                return;
            }
        }
        // Called before every frame that is encoded.
        if (options.beforeEncode) {
            options.beforeEncode();
        }
        if (!encode(item.frame.get(), item.pts)) {
            giveUp(QStringLiteral("映像を書き込めません"));
        }
    }

    // Builds the libx264 encoder and the mov output on the part file, sized from the first frame.
    // Any failure returns false with its text in `error`, and the caller releases what was built.
    bool openFile(const AVFrame* f, QString* error) {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec) {
            *error = QStringLiteral("H.264 エンコーダがありません");
            return false;
        }
        encoder = avcodec_alloc_context3(codec);
        // YUV 4:2:0 needs even sizes, so odd ones are rounded down: 641x481 becomes 640x480.
        encoder->width = f->width & ~1;
        encoder->height = f->height & ~1;
        encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        encoder->framerate = frameRate;
        encoder->time_base = av_inv_q(frameRate);
        // A keyframe every two seconds: 30 fps gives 60, and 29.97 fps rounds to 30 and also gives
        // 60.
        encoder->gop_size = std::max(1, int(std::lround(av_q2d(frameRate))) * 2);
        encoder->thread_count = encoderThreads;
        av_opt_set(encoder->priv_data, "preset", encoderPreset, 0);
        av_opt_set(encoder->priv_data, "tune", "zerolatency", 0);
        // A log level of -1 keeps x264 from logging.
        av_opt_set(encoder->priv_data, "x264-params", "log=-1", 0);
        const QByteArray part = QFile::encodeName(partPath);
        int rc = avformat_alloc_output_context2(&output, nullptr, "mov", part.constData());
        if (rc < 0 || !output) {
            *error = avText(rc);
            return false;
        }
        // Containers that want the codec headers once in the file, rather than in the stream, get
        // them through this flag.
        if (output->oformat->flags & AVFMT_GLOBALHEADER) {
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        if ((rc = avcodec_open2(encoder, codec, nullptr)) < 0) {
            *error = avText(rc);
            return false;
        }
        outStream = avformat_new_stream(output, nullptr);
        avcodec_parameters_from_context(outStream->codecpar, encoder);
        // The muxer may change this time base when the header is written; send() rescales each
        // packet into whatever it ends up as.
        outStream->time_base = encoder->time_base;
        // A rotation of 0 needs no matrix; e.g. 90 stores a matrix turning -90 degrees.
        if (fileRotation % 360 != 0) {
            auto* matrix = reinterpret_cast<int32_t*>(
                av_stream_new_side_data(outStream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(int32_t) * 9));
            if (matrix) {
                // The matrix turns counter-clockwise; the setting names a clockwise turn.
                av_display_rotation_set(matrix, -double(fileRotation));
            }
        }
        if ((rc = avio_open(&output->pb, part.constData(), AVIO_FLAG_WRITE)) < 0) {
            *error = avText(rc);
            return false;
        }
        if ((rc = avformat_write_header(output, nullptr)) < 0) {
            *error = avText(rc);
            return false;
        }
        encodeFrame.reset(av_frame_alloc());
        encodeFrame->format = AV_PIX_FMT_YUV420P;
        encodeFrame->width = encoder->width;
        encodeFrame->height = encoder->height;
        if (av_frame_get_buffer(encodeFrame.get(), 0) < 0) {
            *error = QStringLiteral("メモリが足りません");
            return false;
        }
        return true;
    }

    // av_frame_make_writable gives the frame its own buffers when the encoder still holds a
    // reference to the previous ones. The whole source is then scaled into the even-sized YUV
    // frame.
    bool encode(const AVFrame* f, int64_t pts) {
        if (av_frame_make_writable(encodeFrame.get()) < 0) {
            return false;
        }
        encodeScaler = sws_getCachedContext(encodeScaler, f->width, f->height, AVPixelFormat(f->format),
                                            encoder->width, encoder->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                            nullptr, nullptr, nullptr);
        if (!encodeScaler) {
            return false;
        }
        sws_scale(encodeScaler, f->data, f->linesize, 0, f->height, encodeFrame->data, encodeFrame->linesize);
        encodeFrame->pts = pts;
        ++fileFrames;
        return send(encodeFrame.get());
    }

    // A null frame flushes the encoder (finishFile uses this). Every packet ready is written; a
    // failed write makes the result false but the rest are still taken.
    bool send(const AVFrame* f) {
        if (avcodec_send_frame(encoder, f) < 0) {
            return false;
        }
        AVPacket* pkt = av_packet_alloc();
        bool ok = true;
        while (avcodec_receive_packet(encoder, pkt) >= 0) {
            if (pkt->duration <= 0) {
                pkt->duration = 1; // one frame step: the last frame keeps its length in the file
            }
            // Moves the packet's stamps from frame steps into the stream's time base.
            av_packet_rescale_ts(pkt, encoder->time_base, outStream->time_base);
            pkt->stream_index = outStream->index;
            if (av_interleaved_write_frame(output, pkt) < 0) {
                ok = false;
            }
        }
        av_packet_free(&pkt);
        return ok;
    }

    // Flush, trailer and close each run even after an earlier one failed, and ok holds only when
    // all succeeded. The part file is kept only then and only with at least one frame; the old
    // file at the path is removed first because QFile::rename does not replace one. A close reason
    // takes precedence over the encoder's own error.
    void finishFile(const QString& reason, qint64 dropped) {
        bool ok = output != nullptr;
        if (ok) {
            ok = send(nullptr) && ok;
            ok = av_write_trailer(output) >= 0 && ok;
            ok = avio_closep(&output->pb) >= 0 && ok;
        }
        closeFile();
        fileOpen = false;
        CameraFileResult result{QString(), reason.isEmpty() ? fileError : reason, fileFrames, dropped};
        if (ok && fileFrames > 0) {
            QFile::remove(filePath);
            if (QFile::rename(partPath, filePath)) {
                result.path = filePath;
            }
        }
        if (result.path.isEmpty()) {
            QFile::remove(partPath);
            if (result.error.isEmpty()) {
                result.error = QStringLiteral("映像を書き込めません");
            }
        }
        {
            // fileBusy is cleared before fileFinished, so the callback can already start the next
            // file; reporting keeps run()'s wait going until the callback returns.
            std::lock_guard lock(requestMutex);
            fileBusy = false;
            reporting = true;
        }
        if (callbacks.fileFinished) {
            callbacks.fileFinished(result);
        }
        {
            std::lock_guard lock(requestMutex);
            reporting = false;
        }
        fileDone.notify_all();
    }

    // Can run more than once: each pointer is released and left null.
    void closeFile() {
        if (output) {
            if (output->pb) {
                avio_closep(&output->pb);
            }
            avformat_free_context(output);
            output = nullptr;
        }
        avcodec_free_context(&encoder);
        sws_freeContext(encodeScaler);
        encodeScaler = nullptr;
        encodeFrame.reset();
        outStream = nullptr;
    }
};

namespace {

// libavdevice, with the many device libraries it brings, is loaded when the first camera opens rather than
// with the program: most sessions never open one. Without it, no capture format is found and the open
// fails with its own error.
void registerCaptureDevices() {
    // Runs once per process; when the library cannot be loaded nothing is registered, and
    // call_once does not try again.
    static std::once_flag registered;
    std::call_once(registered, [] {
        // The library of the major version this code was built against.
        const QByteArray name = "libavdevice.so." + QByteArray::number(LIBAVDEVICE_VERSION_MAJOR);
        void* library = ::dlopen(name.constData(), RTLD_NOW | RTLD_GLOBAL);
        if (!library) {
            return;
        }
        using Register = void (*)();
        if (auto registerAll = reinterpret_cast<Register>(::dlsym(library, "avdevice_register_all"))) {
            registerAll();
        }
    });
}

} // namespace

// Throws DomainError with code 1 when the input format is unknown, 2 when the device cannot be
// opened, 3 when no video stream or decoder is found, and 4 when the decoder cannot be opened.
std::unique_ptr<CameraPipeline> CameraPipeline::open(const CameraSource& source, Callbacks callbacks,
                                                     CameraPipelineOptions options) {
    registerCaptureDevices();
    auto impl = std::make_unique<Impl>();
    impl->callbacks = std::move(callbacks);
    impl->options = std::move(options);
    // A capacity below one is raised to one.
    impl->options.queueFrames = std::max(1, impl->options.queueFrames);
    const QByteArray formatName = source.format.toUtf8();
    const AVInputFormat* format = av_find_input_format(formatName.constData());
    if (!format) {
        throw DomainError(cameraDomain, 1, QStringLiteral("カメラの入力形式がありません"));
    }
    impl->input = avformat_alloc_context();
    // Set before opening, so the stall limit also bounds avformat_open_input and the stream
    // probing.
    impl->input->interrupt_callback = {&Impl::interrupt, impl.get()};
    impl->touch();
    const QByteArray url = source.url.toUtf8();
    int rc = avformat_open_input(&impl->input, url.constData(), format, nullptr);
    if (rc < 0) {
        throw DomainError(cameraDomain, 2, QStringLiteral("カメラを開けません: ") + avText(rc));
    }
    const AVCodec* codec = nullptr;
    if (avformat_find_stream_info(impl->input, nullptr) < 0 ||
        (impl->streamIndex = av_find_best_stream(impl->input, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)) < 0 ||
        !codec) {
        throw DomainError(cameraDomain, 3, QStringLiteral("映像ポートがありません"));
    }
    AVStream* stream = impl->input->streams[impl->streamIndex];
    // A time base that is not positive keeps the microsecond default.
    if (stream->time_base.num > 0 && stream->time_base.den > 0) {
        impl->sourceTimeBase = stream->time_base;
    }
    impl->decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(impl->decoder, stream->codecpar);
    if ((rc = avcodec_open2(impl->decoder, codec, nullptr)) < 0) {
        throw DomainError(cameraDomain, 4, QStringLiteral("カメラの映像を読めません: ") + avText(rc));
    }
    const AVRational rate = av_guess_frame_rate(impl->input, stream, nullptr);
    // A rate that is not positive or above 240 is not believed, and 30 fps stays.
    if (rate.num > 0 && rate.den > 0 && av_q2d(rate) <= 240) {
        impl->frameRate = rate;
    }
    impl->touch();
    Impl* raw = impl.get();
    // Both threads get a raw pointer; the Impl outlives them because its destructor joins them.
    impl->encodeThread = std::thread([raw] { raw->encodeLoop(); });
    impl->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<CameraPipeline>(new CameraPipeline(std::move(impl)));
}

CameraPipeline::CameraPipeline(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

CameraPipeline::~CameraPipeline() = default;

// Refuses when the camera has stopped or a file is already busy. The rotation is brought into
// 0…359: -90 becomes 270 and 450 becomes 90. The file begins at the next decoded frame, which also
// clears any stop request left over.
bool CameraPipeline::startFile(const QString& path, int rotationDegrees, QString* error) {
    std::lock_guard lock(m_impl->requestMutex);
    if (!m_impl->running) {
        if (error) {
            *error = QStringLiteral("カメラが停止しています");
        }
        return false;
    }
    if (m_impl->fileBusy) {
        if (error) {
            *error = QStringLiteral("録画中です");
        }
        return false;
    }
    m_impl->fileBusy = true;
    m_impl->stopAsked = false;
    m_impl->pendingPath = path;
    m_impl->pendingRotation = ((rotationDegrees % 360) + 360) % 360;
    return true;
}

// A request no frame has begun yet is withdrawn and reported right here, on the caller's thread
// while requestMutex is held. Otherwise the capture thread ends the file after its next frame.
void CameraPipeline::stopFile() {
    std::lock_guard lock(m_impl->requestMutex);
    if (!m_impl->pendingPath.isEmpty()) {
        // Not begun yet: nothing to keep.
        m_impl->pendingPath.clear();
        m_impl->fileBusy = false;
        if (m_impl->callbacks.fileFinished) {
            m_impl->callbacks.fileFinished({QString(), QStringLiteral("録画が始まる前に停止しました")});
        }
        return;
    }
    m_impl->stopAsked = true;
}

bool CameraPipeline::isRunning() const {
    return m_impl->running;
}

// Counts every decoded frame, whether or not a file is being written.
qint64 CameraPipeline::framesCaptured() const {
    return m_impl->captured;
}
