#pragma once

// The writing side shared by the video export and the audiogram: an MP4 file with one H.264 or HEVC
// picture stream and at most one AAC stream (48000 Hz stereo), the sound source that feeds it from any
// audio file, and the hidden temporary name the file is written at until it is whole.
//
// Sound is pulled, never pushed: the source is opened for decoding only once the writer has an audio
// stream to take it, and is read exactly as far as the picture written so far, so neither side can wait on
// the other.
//
// Threads: every object here belongs to the one thread that encodes the export; makePictureFrame,
// fillBlack and imageToFrame may be called on any thread (with an SwsContext of that thread).

#include "model/VideoExportOptions.h"
#include "video/export/VideoExportError.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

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
    ~SoundSource();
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

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    SwrContext* m_resampler = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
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

    AVCodecContext* video() const { return m_video; }
    bool hasAudio() const { return m_audio != nullptr; }
    int64_t audioPackets() const { return m_audioPackets; }
    int64_t audioSamplesWritten() const { return m_audioSamples; }

    // A picture frame (YUV 4:2:0 of the video size) with its pts in frames.
    void sendVideo(const AVFrame* frame);
    // Encodes sound of `source` in whole encoder frames until at least `untilSample` samples are written
    // or the source ends; never past `limit` samples (the last frame is cut there and the sound ends).
    // Does nothing without an audio stream.
    void writeSound(SoundSource& source, int64_t untilSample,
                    int64_t limit = std::numeric_limits<int64_t>::max());
    void finish();

private:
    void open(const QString& path, const VideoSettings& video, const std::optional<AudioSettings>& audio);
    void release() noexcept; // frees what the file and its encoders hold
    void send(AVCodecContext* codec, AVStream* stream, const AVFrame* frame, Step step);

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_audioFrame = nullptr;
    PictureTap m_tap;
    bool m_indexAtStart = false;
    int64_t m_audioPackets = 0;
    int64_t m_audioSamples = 0;
    bool m_soundEnded = false;
};

// A YUV 4:2:0 frame of `size` for the writer; freed with av_frame_free.
AVFrame* makePictureFrame(QSize size);
// Black in limited range.
void fillBlack(AVFrame* frame);
// A composed image (Format_ARGB32_Premultiplied or RGB32) scaled into the output frame.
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
