/*
 * Plays the video stream of one file without sound on a background thread, timed against a clock
 * the player keeps itself. The public methods run on the owning thread. They write commands (the
 * load path, the seek target and tolerance, the play state and the anchor pair of file time and
 * wall time) into the shared Worker under its mutex, then wake it. Worker::run loops on the worker
 * thread and serves a new load first, then a new seek, then timed playback. Decoder wraps the
 * FFmpeg demuxer, decoder and scaler for that one stream, and Worker::publish converts its last
 * frame, stores it for currentFrame() and queues one frameChanged() back to the owner's thread.
 */
#include "video/captions/SyncedVideoPlayer.h"

#include "video/render/FaceTracker.h"
#include "video/render/FramePlacement.h"

#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

// The video stream of one file and its decoder; empty when the file could not be opened.
class Decoder {
public:
    ~Decoder() { close(); }

    // Closes any previous file first, then opens the best video stream. Every failure path calls
    // close(), so isOpen() is false after a failed open.
    bool open(const QString& path) {
        close();
        if (path.isEmpty()) {
            return false;
        }
        const QByteArray name = path.toUtf8();
        if (avformat_open_input(&m_format, name.constData(), nullptr, nullptr) < 0) {
            m_format = nullptr;
            return false;
        }
        if (avformat_find_stream_info(m_format, nullptr) < 0) {
            close();
            return false;
        }
        const AVCodec* codec = nullptr;
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (m_stream < 0 || !codec) {
            close();
            return false;
        }
        // Only the chosen video stream is kept; the demuxer drops packets of every other stream,
        // including audio.
        for (unsigned i = 0; i < m_format->nb_streams; ++i) {
            m_format->streams[i]->discard = int(i) == m_stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        }
        AVStream* stream = m_format->streams[m_stream];
        m_codec = avcodec_alloc_context3(codec);
        if (!m_codec || avcodec_parameters_to_context(m_codec, stream->codecpar) < 0) {
            close();
            return false;
        }
        m_codec->thread_count = 2;
        if (avcodec_open2(m_codec, codec, nullptr) < 0) {
            close();
            return false;
        }
        m_timeBase = av_q2d(stream->time_base);
        m_orientation = videoStreamOrientation(stream);
        // All times handed out are relative to the stream's start. For example, start_time 9000
        // with time base 1/90000 gives 0.1 s, which next() subtracts and seek() adds back.
        m_startTime = stream->start_time != AV_NOPTS_VALUE ? double(stream->start_time) * m_timeBase : 0.0;
        const AVRational rate =
            stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        // Uses the average rate, then the base rate, and falls back to 1/30 s. For example,
        // 30000/1001 gives about 0.0334 s. It is the step for frames without a timestamp and the
        // lateness limit in playback.
        m_frameDuration = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 1.0 / 30.0;
        // Uses the stream's duration, else the container's (in AV_TIME_BASE units). It stays 0, as
        // close() left it, when neither is known.
        if (stream->duration != AV_NOPTS_VALUE) {
            m_duration = double(stream->duration) * m_timeBase;
        } else if (m_format->duration != AV_NOPTS_VALUE) {
            m_duration = double(m_format->duration) / AV_TIME_BASE;
        }
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        m_eof = false;
        return m_frame && m_packet;
    }

    // The av_*_free calls accept null pointers, so close() also works after a partial open. It
    // leaves m_eof true, so next() returns false until a seek or an open.
    void close() {
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        if (m_format) {
            avformat_close_input(&m_format);
        }
        sws_freeContext(m_scaler);
        m_scaler = nullptr;
        m_stream = -1;
        m_duration = 0;
        m_eof = true;
        m_lastTime = 0;
        m_orientation = ImageOrientation::up;
    }

    bool isOpen() const { return m_codec != nullptr; }
    bool atEnd() const { return m_eof; }
    double duration() const { return m_duration; }
    double frameDuration() const { return m_frameDuration; }

    // Positions the decoder on the key frame at or before `time`.
    void seek(double time) {
        if (!isOpen()) {
            return;
        }
        // Converts file seconds to stream ticks, with negative times taken as 0. For example, 2.5
        // s with start 0 and time base 1/90000 gives tick 225000. The backward flag lands on the
        // key frame at or before it, and the flush drops frames buffered from the old position.
        const auto ts = int64_t(std::floor((std::max(time, 0.0) + m_startTime) / m_timeBase));
        av_seek_frame(m_format, m_stream, ts, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(m_codec);
        m_eof = false;
        m_flushed = false;
    }

    // Decodes the next frame into frame(); false at the end of the stream or on an error.
    bool next() {
        if (!isOpen() || m_eof) {
            return false;
        }
        // Receive first, read only when the decoder wants input. At the end of input a null packet
        // drains the decoder, and m_flushed makes the next EAGAIN or EOF end the stream.
        while (true) {
            const int received = avcodec_receive_frame(m_codec, m_frame);
            if (received == 0) {
                const int64_t pts = m_frame->best_effort_timestamp;
                // Without a timestamp the frame is placed one frame duration after the previous
                // one, e.g. 1.000 + 0.0334.
                m_lastTime = pts != AV_NOPTS_VALUE ? double(pts) * m_timeBase - m_startTime
                                                   : m_lastTime + m_frameDuration;
                return true;
            }
            if (received != AVERROR(EAGAIN) || m_flushed) {
                m_eof = true;
                return false;
            }
            const int read = av_read_frame(m_format, m_packet);
            if (read < 0) {
                avcodec_send_packet(m_codec, nullptr);
                m_flushed = true;
                continue;
            }
            // Packets of other streams are unreferenced without being decoded.
            if (m_packet->stream_index == m_stream) {
                avcodec_send_packet(m_codec, m_packet);
            }
            av_packet_unref(m_packet);
        }
    }

    // The time of the last decoded frame, seconds of the file.
    double frameTime() const { return m_lastTime; }

    // The last decoded frame as an upright RGB32 image (turned as the file's display matrix says, as the
    // export turns it) fitted into `maxSize` (the upright frame's own size when empty).
    QImage image(QSize maxSize) {
        if (!m_frame || m_frame->width <= 0 || m_frame->height <= 0) {
            return {};
        }
        // Example: a 1920x1080 frame stored for a quarter turn is 1080x1920 upright; with maxSize
        // 540x540 it fits to about 304x540. It is then scaled as stored to about 540x304 and
        // turned. expandedTo keeps at least one pixel when the fit rounds to zero.
        QSize upright = uprightSize(m_orientation, QSize(m_frame->width, m_frame->height));
        if (maxSize.width() > 0 && maxSize.height() > 0 &&
            (upright.width() > maxSize.width() || upright.height() > maxSize.height())) {
            upright = upright.scaled(maxSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        }
        // Scaled as stored, then turned: a quarter turn swaps the axes back.
        const QSize out = uprightSize(m_orientation, upright);
        // The cached context is reused while source size, format and output size stay the same,
        // and rebuilt otherwise.
        m_scaler = sws_getCachedContext(m_scaler, m_frame->width, m_frame->height,
                                        AVPixelFormat(m_frame->format), out.width(), out.height(),
                                        AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_scaler) {
            return {};
        }
        QImage image(out, QImage::Format_RGB32);
        if (image.isNull()) {
            return {};
        }
        // RGB32 has one plane, so the scaler writes straight into the QImage's buffer using its
        // own line stride.
        uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
        int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
        sws_scale(m_scaler, m_frame->data, m_frame->linesize, 0, m_frame->height, planes, strides);
        return m_orientation == ImageOrientation::up ? image : uprightImage(image, m_orientation);
    }

private:
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scaler = nullptr;
    int m_stream = -1;
    double m_timeBase = 0;
    double m_startTime = 0;
    double m_frameDuration = 1.0 / 30.0;
    double m_duration = 0;
    double m_lastTime = 0;
    ImageOrientation m_orientation = ImageOrientation::up;
    // True when closed or when the stream has ended.
    bool m_eof = true;
    // Set once the null packet has been sent to drain the decoder.
    bool m_flushed = false;
};

} // namespace

// State shared by the owner thread and the worker thread. The command and result fields are read
// and written under `mutex`. `owner` is set before the thread starts.
struct SyncedVideoPlayer::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    // Commands, each with a generation the worker compares with the last it served.
    int loadGeneration = 0;
    QString loadPath;
    int seekGeneration = 0;
    double seekTarget = 0;
    // Tolerance before the target: the worker starts decoding at seekTarget − seekBefore.
    double seekBefore = 0;
    double seekAfter = 0;
    bool playing = false;
    // Player time is anchorTime while paused, and anchorTime plus the wall time elapsed since
    // anchorWall while playing.
    double anchorTime = 0;
    Clock::time_point anchorWall = Clock::now();
    QSize maxSize;
    // Results.
    QImage frame;
    double frameTime = 0;
    int framesShown = 0;
    double duration = 0;
    // True while a frameChanged() notification is queued, so at most one is in flight.
    // notifyFrame() clears it.
    std::atomic<bool> notifyPending{false};
    SyncedVideoPlayer* owner = nullptr;

    // Caller holds `mutex`. Example: anchorTime 10 and playing for 1.5 s gives 11.5; with a known
    // duration of 11.2 it is held at 11.2.
    double playerTimeLocked(Clock::time_point now) const {
        double t = anchorTime;
        if (playing) {
            t += std::chrono::duration<double>(now - anchorWall).count();
        }
        return duration > 0 ? std::min(t, duration) : t;
    }

    // Converts outside the lock, because scaling is slow and commands must not wait for it. The
    // frame is stored only if no newer load arrived meanwhile, so a picture of a replaced file is
    // dropped.
    void publish(Decoder& decoder, int generation) {
        QSize size;
        {
            std::lock_guard lock(mutex);
            size = maxSize;
        }
        QImage image = decoder.image(size);
        {
            std::lock_guard lock(mutex);
            if (generation != loadGeneration) {
                return;
            }
            frame = std::move(image);
            frameTime = decoder.frameTime();
            ++framesShown;
        }
        if (!notifyPending.exchange(true)) {
            QMetaObject::invokeMethod(
                owner, [o = owner] { o->notifyFrame(); }, Qt::QueuedConnection);
        }
    }

    // Runs until stop, holding the lock except while opening, decoding or converting. Those steps
    // unlock so the owner can queue commands without waiting.
    void run() {
        Decoder decoder;
        int servedLoad = 0;
        int servedSeek = 0;
        bool held = false; // a decoded frame waits for its time
        std::unique_lock lock(mutex);
        while (true) {
            // Wakes for stop, a new load, a new seek, or for playing with an open decoder that has
            // a held frame or frames left. A stream at its end while playing therefore sleeps
            // until a seek or load.
            wake.wait(lock, [&] {
                return stop || loadGeneration != servedLoad || seekGeneration != servedSeek ||
                       (playing && decoder.isOpen() && (held || !decoder.atEnd()));
            });
            if (stop) {
                return;
            }
            // Results are reset under the lock before the slow open. The duration is stored only
            // if no newer load arrived. `continue` lets a newer load or seek be served before
            // anything else.
            if (loadGeneration != servedLoad) {
                servedLoad = loadGeneration;
                const QString path = loadPath;
                frame = QImage();
                framesShown = 0;
                duration = 0;
                lock.unlock();
                const bool ok = decoder.open(path);
                held = false;
                lock.lock();
                if (servedLoad == loadGeneration) {
                    duration = decoder.duration();
                }
                if (!path.isEmpty()) {
                    QMetaObject::invokeMethod(
                        owner, [o = owner, ok] { emit o->loaded(ok); }, Qt::QueuedConnection);
                }
                continue;
            }
            // Example: target 12.0 and before 0.5 seek to the key frame at or before 11.5, then
            // decode forward to the first frame at 11.5 or later. If the stream ends first, the
            // last frame decoded is shown instead.
            if (seekGeneration != servedSeek) {
                servedSeek = seekGeneration;
                const double from = std::max(seekTarget - seekBefore, 0.0);
                const int generation = servedLoad;
                lock.unlock();
                held = false;
                if (decoder.isOpen()) {
                    decoder.seek(from);
                    bool any = false;
                    while (decoder.next()) {
                        any = true;
                        if (decoder.frameTime() >= from - 1e-6) {
                            break;
                        }
                        // Checking between frames lets a newer seek, load or stop cut a long
                        // decode short. The frame reached so far is still published, and publish()
                        // discards it if the load changed.
                        std::lock_guard check(mutex);
                        if (seekGeneration != servedSeek || loadGeneration != servedLoad || stop) {
                            break;
                        }
                    }
                    if (any) {
                        publish(decoder, generation);
                    }
                }
                lock.lock();
                continue;
            }
            // Playing: the next frame, shown when the player's time reaches it.
            if (!held) {
                lock.unlock();
                held = decoder.next();
                lock.lock();
                if (!held) {
                    continue;
                }
            }
            const double due = decoder.frameTime();
            // Example: with a frame duration of 0.033, player time 5.10 and due 5.05, late is
            // 0.05. The frame is skipped unconverted, so a slow machine drops frames instead of
            // drifting behind.
            const double late = playerTimeLocked(Clock::now()) - due;
            if (late >= decoder.frameDuration()) {
                held = false; // already past: decoded, never converted
                continue;
            }
            const int load = servedLoad;
            const int seek = servedSeek;
            // The steady-clock instant at which player time reaches `due`. For example, anchorTime
            // 5.0 and due 5.2 give 0.2 s after anchorWall.
            const auto wall = anchorWall + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(due - anchorTime));
            // True when a command or pause arrives before the deadline. The held frame is then
            // kept for the next round unless a seek or load clears it. False on timeout, when the
            // frame is due.
            const bool interrupted = wake.wait_until(lock, wall, [&] {
                return stop || loadGeneration != load || seekGeneration != seek || !playing;
            });
            if (interrupted) {
                continue;
            }
            lock.unlock();
            publish(decoder, load);
            held = false;
            lock.lock();
        }
    }
};

// The thread holds its own reference to the Worker. `owner` is set before the thread starts, so
// run() never sees it null.
SyncedVideoPlayer::SyncedVideoPlayer(QObject* parent)
    : QObject(parent), m_worker(std::make_shared<Worker>()) {
    m_worker->owner = this;
    m_thread = std::thread([w = m_worker] { w->run(); });
}

// Stop is set under the lock so the wait cannot miss it. join() blocks until the worker finishes
// its current open or decode step.
SyncedVideoPlayer::~SyncedVideoPlayer() {
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->stop = true;
    }
    m_worker->wake.notify_all();
    m_thread.join();
}

// Resets player time to 0 and clears the frame at once, so currentFrame() is null before the
// worker even starts. The play state is kept.
void SyncedVideoPlayer::load(const QString& path) {
    m_path = path;
    setAnchor(0);
    {
        std::lock_guard lock(m_worker->mutex);
        ++m_worker->loadGeneration;
        m_worker->loadPath = path;
        m_worker->frame = QImage();
        m_worker->framesShown = 0;
    }
    m_worker->wake.notify_all();
}

// Reads the time while still paused, so playing resumes from the frozen time.
void SyncedVideoPlayer::play() {
    if (m_playing) {
        return;
    }
    const double now = currentTime();
    m_playing = true;
    setAnchor(now);
}

// Reads the time while still playing, so the frozen time is where playback stood.
void SyncedVideoPlayer::pause() {
    if (!m_playing) {
        return;
    }
    const double now = currentTime();
    m_playing = false;
    setAnchor(now);
}

double SyncedVideoPlayer::currentTime() const {
    std::lock_guard lock(m_worker->mutex);
    return m_worker->playerTimeLocked(Clock::now());
}

// Play, pause, load and seek all move the anchor through here. The worker is woken so a pending
// frame wait is recomputed against the new anchor.
void SyncedVideoPlayer::setAnchor(double time) {
    m_anchorTime = time;
    m_anchorWall = Clock::now();
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->anchorTime = m_anchorTime;
        m_worker->anchorWall = m_anchorWall;
        m_worker->playing = m_playing;
    }
    m_worker->wake.notify_all();
}

// Player time moves at once. The new seek generation makes the worker drop any held frame and
// decode at the target. Negative targets and tolerances are taken as 0.
void SyncedVideoPlayer::seek(double target, double before, double after) {
    ++m_seekCount;
    setAnchor(std::max(target, 0.0));
    {
        std::lock_guard lock(m_worker->mutex);
        ++m_worker->seekGeneration;
        m_worker->seekTarget = std::max(target, 0.0);
        m_worker->seekBefore = std::max(before, 0.0);
        m_worker->seekAfter = std::max(after, 0.0);
    }
    m_worker->wake.notify_all();
}

// The worker is not woken; the new size applies at the next conversion in publish().
void SyncedVideoPlayer::setMaximumFrameSize(QSize size) {
    std::lock_guard lock(m_worker->mutex);
    m_worker->maxSize = size;
}

QImage SyncedVideoPlayer::currentFrame() const {
    std::lock_guard lock(m_worker->mutex);
    return m_worker->frame;
}

double SyncedVideoPlayer::currentFrameTime() const {
    std::lock_guard lock(m_worker->mutex);
    return m_worker->frameTime;
}

int SyncedVideoPlayer::framesShown() const {
    std::lock_guard lock(m_worker->mutex);
    return m_worker->framesShown;
}

double SyncedVideoPlayer::duration() const {
    std::lock_guard lock(m_worker->mutex);
    return m_worker->duration;
}

// Runs on the owner's thread through the queued call. The flag is cleared before emitting, so a
// frame published during the signal queues a fresh notification.
void SyncedVideoPlayer::notifyFrame() {
    m_worker->notifyPending = false;
    emit frameChanged();
}
