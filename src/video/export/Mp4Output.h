#pragma once

// The writing side shared by the video export and the audiogram: an MP4 file with one H.264 or HEVC
// picture stream and at most one AAC stream (48000 Hz stereo), the sound source that feeds it from any
// audio file, and the hidden temporary name the file is written at until it is whole.
//
// Sound is pulled, never pushed: the source is opened for decoding only once the writer has an audio
// stream to take it, and is read at most a second beyond the picture written so far, so the file's streams
// stay interleaved and the pictures never wait for the sound.
//
// Threads: every object here belongs to the one thread that encodes the export, except that the writer
// encodes the sound on a thread of its own once started (the picture encoder is never kept waiting for
// it); makePictureFrame, fillBlack, sharePicture and imageToFrame may be called on any thread (with an
// SwsContext of that thread).

#include "model/VideoExportOptions.h"
#include "video/export/VideoExportError.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct AVCodecContext;
struct AVFormatContext;
struct AVAudioFifo;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;
struct SwsContext;

namespace Mp4Output {

inline constexpr int sampleRate = 48000;
inline constexpr int framesPerSecond = 30;

// Owning handles of the FFmpeg objects held here, each freed by its FFmpeg call (so an object made before a
// constructor throws is freed too).
struct FreeInput {
    void operator()(AVFormatContext* format) const; // avformat_close_input
};
struct FreeOutput {
    void operator()(AVFormatContext* format) const; // closes the file, then avformat_free_context
};
struct FreeCodec {
    void operator()(AVCodecContext* codec) const;
};
struct FreeResampler {
    void operator()(SwrContext* resampler) const;
};
struct FreeFifo {
    void operator()(AVAudioFifo* fifo) const;
};
struct FreePacket {
    void operator()(AVPacket* packet) const;
};
struct FreeFrame {
    void operator()(AVFrame* frame) const;
};

// Throws VideoExportError::failed with the stage and FFmpeg's words for a negative result.
void check(int result, VideoExportStage stage);

// The steps of writing a file, in order.
enum class Step {
    container,    // the MP4 muxer
    videoEncoder, // opening the picture encoder (VideoExportError::compositionFailed)
    stream,       // adding a stream to the file
    start,        // creating the file and writing its header
    frames,       // encoding and writing pictures and sound
    finish,       // draining the encoders and closing the file
    index         // writing the file's index (and moving it to the front)
};

// A failure of the writer, with the step it happened in.
class WriteFailure : public VideoExportError {
public:
    WriteFailure(Step step, const VideoExportError& error) : VideoExportError(error), m_step(step) {}
    Step step() const { return m_step; }

private:
    Step m_step;
};

// Sees every picture handed to the encoder, in order (the tests compare them with earlier renders).
using PictureTap = std::function<void(const AVFrame* picture)>;

struct VideoSettings {
    QSize size;
    VideoExportOptions::Codec codec = VideoExportOptions::Codec::h264;
    // Average bits per second; 0 encodes at constant quality instead.
    qint64 bitRate = 0;
    int keyFrameInterval = 60;
    // The file's index (moov) before its media data, so that a player can start before the whole file has
    // arrived; costs one more pass over the file when it is closed.
    bool indexAtStart = false;
    PictureTap tap;
};

struct AudioSettings {
    qint64 bitRate = 128000;
    // FFmpeg's name of the AAC encoder. A name FFmpeg does not know leaves the file without an audio
    // stream, as an encoder that refuses the settings does.
    QByteArray encoder = QByteArrayLiteral("aac");
};

// The sound of an audio or video file as 48000 Hz stereo planar float.
class SoundSource {
public:
    // Opens the container and finds its sound. Throws VideoExportError::failed when the file cannot be
    // opened (stage readStart); a file without sound is no error (hasSound() is false). Decoding failures
    // later are of the stage reading.
    explicit SoundSource(const QString& path);
    ~SoundSource() = default;
    SoundSource(const SoundSource&) = delete;
    SoundSource& operator=(const SoundSource&) = delete;

    bool hasSound() const { return m_stream >= 0; }
    double duration() const { return m_duration; } // seconds, 0 when unknown
    // Opens the decoder and the resampler (done by the first read when not before).
    void start();
    // Fills `out` (planar float stereo, room for `count` samples) and returns how many samples were real;
    // 0 at the end.
    int read(AVFrame* out, int count);

private:
    void decodeMore();
    void push(uint8_t** data, int samples);

    std::unique_ptr<AVFormatContext, FreeInput> m_format;
    std::unique_ptr<AVCodecContext, FreeCodec> m_codec;
    std::unique_ptr<SwrContext, FreeResampler> m_resampler;
    std::unique_ptr<AVAudioFifo, FreeFifo> m_fifo;
    std::unique_ptr<AVPacket, FreePacket> m_packet;
    std::unique_ptr<AVFrame, FreeFrame> m_frame;
    int m_stream = -1;
    double m_duration = 0;
    bool m_ended = false;
    bool m_drained = false;
};

// The MP4 file being written. Every failure is a WriteFailure naming its step.
class Writer {
public:
    // Throws WriteFailure (compositionFailed when the video encoder cannot be opened).
    Writer(const QString& path, const VideoSettings& video, const std::optional<AudioSettings>& audio);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    AVCodecContext* video() const { return m_video.get(); }
    bool hasAudio() const { return m_audio != nullptr; }
    int64_t audioPackets() const { return m_audioPackets; }
    int64_t audioSamplesWritten() const { return m_audioSamples; }

    // A picture frame (YUV 4:2:0 of the video size) with its pts in frames. Throws a failure of the sound
    // thread, if any.
    void sendVideo(const AVFrame* frame);
    // From here on, encodes the sound of `source` on a thread of its own beside the pictures: as far as the
    // pictures sent so far reach and a second more, in whole encoder frames, never past `limit` samples
    // (the last frame is cut there and the sound ends); the rest once finish() is called. The source
    // belongs to that thread until finish() returns or the writer is destroyed. Does nothing without an
    // audio stream.
    void startSound(SoundSource& source, int64_t limit = std::numeric_limits<int64_t>::max());
    // Waits for the sound, drains the encoders and closes the file.
    void finish();

private:
    void send(AVCodecContext* codec, AVStream* stream, AVPacket* packet, const AVFrame* frame, Step step);
    // Encodes sound until at least `untilSample` samples are written or the source ends (see startSound).
    void writeSound(SoundSource& source, int64_t untilSample, int64_t limit);
    void soundLoop(SoundSource& source, int64_t limit);
    // Lets the sound thread encode up to `sample`; throws its failure, if any.
    void allowSound(int64_t sample);
    void stopSound();

    // Declared first: the codecs and frames go before the file they write into.
    std::unique_ptr<AVFormatContext, FreeOutput> m_format;
    std::unique_ptr<AVCodecContext, FreeCodec> m_video;
    std::unique_ptr<AVCodecContext, FreeCodec> m_audio;
    AVStream* m_videoStream = nullptr;                   // owned by m_format
    AVStream* m_audioStream = nullptr;                   // owned by m_format
    std::unique_ptr<AVPacket, FreePacket> m_packet;      // the picture side's
    std::unique_ptr<AVPacket, FreePacket> m_soundPacket; // the sound thread's
    std::unique_ptr<AVFrame, FreeFrame> m_audioFrame;
    PictureTap m_tap;
    bool m_indexAtStart = false;
    // Written by the sound thread while it runs; read once it has ended.
    int64_t m_audioPackets = 0;
    int64_t m_audioSamples = 0;
    bool m_soundEnded = false;

    std::mutex m_muxing; // the file takes packets from both sides
    std::mutex m_soundMutex;
    std::condition_variable m_soundMayGoOn;
    int64_t m_soundAllowed = 0;
    bool m_soundStop = false;
    std::exception_ptr m_soundError;
    std::thread m_soundThread;
};

// A YUV 4:2:0 frame of `size` for the writer; freed with av_frame_free.
AVFrame* makePictureFrame(QSize size);
// Black in limited range.
void fillBlack(AVFrame* frame);
// Makes `out` show the planes of `picture` (YUV 4:2:0), shared rather than copied, and nothing else of it:
// no frame type, time, colour description or side data, so the encoder takes the picture as it would a
// drawn one and decides its frame types itself.
void sharePicture(const AVFrame* picture, AVFrame* out);
// Copies the planes of `picture` (YUV 4:2:0, the size of `out`) into `out`, a writable YUV 4:2:0 picture.
void copyPicture(const AVFrame* picture, AVFrame* out);
// A composed image (Format_ARGB32_Premultiplied or RGB32) scaled into the output frame; at the frame's size
// by BgraToYuv where it gives swscale's bytes.
void imageToFrame(const QImage& image, AVFrame* out, SwsContext*& sws);

// The file at a hidden temporary name beside its target until it is whole: commit() renames it over the
// target (replacing a file there in one step); otherwise it is removed when this goes out of scope.
class TemporaryTarget {
public:
    explicit TemporaryTarget(QString target);
    ~TemporaryTarget();
    TemporaryTarget(const TemporaryTarget&) = delete;
    TemporaryTarget& operator=(const TemporaryTarget&) = delete;

    const QString& path() const { return m_temporary; }
    // Throws VideoExportError::exportFailed with the system's reason.
    void commit();

private:
    QString m_target;
    QString m_temporary;
    bool m_committed = false;
};

} // namespace Mp4Output
