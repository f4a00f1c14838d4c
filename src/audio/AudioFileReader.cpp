#include "audio/AudioFileReader.h"

#include "audio/MediaError.h"
#include "audio/PcmWavFiles.h"
#include "platform/SoundFileOpen.h"

#include <QFile>
#include <QFileInfo>
#include <sndfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

class AudioFileReader::Backend {
public:
    virtual ~Backend() = default;
    virtual double sampleRate() const = 0;
    virtual int channelCount() const = 0;
    virtual int64_t frameCount() = 0;
    // The length the file's header states, before anything was decoded; -1 when it states none.
    virtual int64_t statedFrameCount() const = 0;
    virtual AudioFileSettings settings() const = 0;
    virtual double startTime() const { return 0.0; }
    virtual int64_t position() const = 0;
    virtual void seek(int64_t frame) = 0;
    virtual int64_t read(float* const* channels, int64_t maxFrames) = 0;
};

namespace {

constexpr size_t kLargestFFmpegAllocation = size_t(256) << 20;

// A damaged float file can hold NaN, infinities and numbers no sound has (1e30: a sum of a few overflows,
// a square overflows); they are read as silence, so that nothing downstream (mixing, resampling, meters,
// playback, export) ever meets one. A sample up to 96 dB over full scale is kept as it is.
constexpr float kLargestSample = 65536.0f;

inline float finiteOrSilence(float v) {
    return std::abs(v) <= kLargestSample ? v : 0.0f; // false for NaN too
}

void silenceNonFinite(float* samples, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        samples[i] = finiteOrSilence(samples[i]);
    }
}

// ---------------------------------------------------------------------------------------------------------
// libsndfile: WAV, RF64, W64, AIFF, FLAC, CAF. Exact lengths and direct seeking from the header.

class SndfileBackend final : public AudioFileReader::Backend {
public:
    // Returns null when libsndfile cannot open the file or it is not one of the formats taken here.
    static std::unique_ptr<SndfileBackend> open(const QString& path) {
        SF_INFO info{};
        SNDFILE* file = SoundFileOpen::open(path, SFM_READ, &info).file;
        if (!file) {
            return nullptr;
        }
        const int major = info.format & SF_FORMAT_TYPEMASK;
        const bool taken = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 ||
                           major == SF_FORMAT_W64 || major == SF_FORMAT_AIFF || major == SF_FORMAT_FLAC ||
                           major == SF_FORMAT_CAF;
        if (!taken || info.channels < 1 || info.samplerate < 1) {
            sf_close(file);
            return nullptr;
        }
        if (info.channels > AudioFileReader::maxChannelCount) {
            sf_close(file);
            throw MediaError::tooManyChannels(path, info.channels, AudioFileReader::maxChannelCount);
        }
        return std::unique_ptr<SndfileBackend>(new SndfileBackend(path, file, info));
    }

    ~SndfileBackend() override { sf_close(m_file); }

    double sampleRate() const override { return m_info.samplerate; }
    int channelCount() const override { return m_info.channels; }
    int64_t frameCount() override { return m_info.frames; }
    int64_t statedFrameCount() const override { return m_info.frames; }
    int64_t position() const override { return m_position; }

    AudioFileSettings settings() const override {
        AudioFileSettings s;
        switch (m_info.format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_AIFF:
            s.container = AudioContainer::aiff;
            break;
        case SF_FORMAT_FLAC:
            s.container = AudioContainer::flac;
            break;
        case SF_FORMAT_CAF:
            s.container = AudioContainer::caf;
            break;
        default:
            s.container = AudioContainer::wav;
        }
        switch (m_info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_24:
            s.encoding = SampleEncoding::int24;
            break;
        case SF_FORMAT_PCM_32:
            s.encoding = SampleEncoding::int32;
            break;
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
            s.encoding = SampleEncoding::float32;
            break;
        default:
            s.encoding = SampleEncoding::int16;
        }
        s.sampleRate = m_info.samplerate;
        s.channelCount = m_info.channels;
        return s;
    }

    void seek(int64_t frame) override {
        frame = std::clamp<int64_t>(frame, 0, m_info.frames);
        if (sf_seek(m_file, frame, SEEK_SET) < 0) {
            throw MediaError(MediaErrorCode::readFailed, m_path, QString::fromUtf8(sf_strerror(m_file)));
        }
        m_position = frame;
    }

    int64_t read(float* const* channels, int64_t maxFrames) override {
        const int64_t wanted = std::min<int64_t>(maxFrames, m_info.frames - m_position);
        if (wanted <= 0) {
            return 0;
        }
        const int ch = m_info.channels;
        int64_t done = 0;
        while (done < wanted) {
            const int64_t chunk = std::min<int64_t>(wanted - done, kChunk);
            sf_count_t got;
            if (m_packedInt24) {
                const sf_count_t bytes = sf_read_raw(m_file, m_packed.data(), chunk * ch * 3);
                got = bytes > 0 ? bytes / (ch * 3) : 0;
                PcmWav::unpackInt24(m_packed.data(), ch, got, channels, done);
            } else if (ch == 1) {
                got = sf_readf_float(m_file, channels[0] + done, chunk);
                if (m_floatSamples && got > 0) {
                    silenceNonFinite(channels[0] + done, got);
                }
            } else {
                got = sf_readf_float(m_file, m_interleaved.data(), chunk);
                for (int c = 0; c < ch; ++c) {
                    float* out = channels[c] + done;
                    const float* in = m_interleaved.data() + c;
                    if (m_floatSamples) {
                        for (sf_count_t i = 0; i < got; ++i) {
                            out[i] = finiteOrSilence(in[i * ch]);
                        }
                    } else {
                        for (sf_count_t i = 0; i < got; ++i) {
                            out[i] = in[i * ch];
                        }
                    }
                }
            }
            if (got < chunk) {
                // The header promised these frames: a short read is a damaged or unreadable file.
                const int err = sf_error(m_file);
                throw MediaError(MediaErrorCode::readFailed, m_path,
                                 err ? QString::fromUtf8(sf_strerror(m_file))
                                     : QStringLiteral("the file ends before its stated length"));
            }
            done += got;
            m_position += got;
        }
        return done;
    }

private:
    static constexpr int64_t kChunk = 8192;

    SndfileBackend(const QString& path, SNDFILE* file, const SF_INFO& info)
        : m_path(path), m_file(file), m_info(info) {
        sf_command(m_file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
        const int encoding = m_info.format & SF_FORMAT_SUBMASK;
        m_floatSamples = encoding == SF_FORMAT_FLOAT || encoding == SF_FORMAT_DOUBLE;
        // Little-endian 24-bit PCM is unpacked here straight into the channels, in one pass instead of
        // libsndfile's conversion and a second pass to deinterleave; the value is the same (an integer of 24
        // bits times a power of two is exact in single precision).
        const int major = m_info.format & SF_FORMAT_TYPEMASK;
        const int endian = m_info.format & SF_FORMAT_ENDMASK;
        m_packedInt24 = encoding == SF_FORMAT_PCM_24 && endian != SF_ENDIAN_BIG &&
                        (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 ||
                         major == SF_FORMAT_W64);
        if (m_packedInt24) {
            // One byte more: each sample is taken by a 4-byte load whose last byte is dropped.
            m_packed.resize(static_cast<size_t>(kChunk) * static_cast<size_t>(m_info.channels) * 3 + 1);
        } else if (m_info.channels > 1) {
            m_interleaved.resize(static_cast<size_t>(kChunk) * static_cast<size_t>(m_info.channels));
        }
    }

    QString m_path;
    SNDFILE* m_file;
    SF_INFO m_info;
    int64_t m_position = 0;
    bool m_floatSamples = false; // only float files can hold NaN or infinities
    bool m_packedInt24 = false;  // read raw and unpacked by PcmWav::unpackInt24
    std::vector<float> m_interleaved;
    std::vector<unsigned char> m_packed;
};

// ---------------------------------------------------------------------------------------------------------
// FFmpeg: everything else (M4A/AAC, MP3, Ogg, video files…).

// Copies `count` samples starting at sample `offset` of `frame` into channels[c] + dstOffset as float.
void copySamples(const AVFrame* frame, int offset, int count, float* const* channels, int64_t dstOffset,
                 int channelCount) {
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(format);
    for (int c = 0; c < channelCount; ++c) {
        float* out = channels[c] + dstOffset;
        const uint8_t* base = planar ? frame->extended_data[c] : frame->extended_data[0];
        const int stride = planar ? 1 : channelCount;
        const int start = planar ? offset : offset * channelCount + c;
        switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_FLT: {
            const float* in = reinterpret_cast<const float*>(base) + start;
            for (int i = 0; i < count; ++i) {
                out[i] = finiteOrSilence(in[i * stride]);
            }
            break;
        }
        case AV_SAMPLE_FMT_DBL: {
            const double* in = reinterpret_cast<const double*>(base) + start;
            for (int i = 0; i < count; ++i) {
                out[i] = finiteOrSilence(static_cast<float>(in[i * stride]));
            }
            break;
        }
        case AV_SAMPLE_FMT_S16: {
            const int16_t* in = reinterpret_cast<const int16_t*>(base) + start;
            for (int i = 0; i < count; ++i) {
                out[i] = static_cast<float>(in[i * stride]) * (1.0f / 32768.0f);
            }
            break;
        }
        case AV_SAMPLE_FMT_S32: {
            const int32_t* in = reinterpret_cast<const int32_t*>(base) + start;
            for (int i = 0; i < count; ++i) {
                out[i] = static_cast<float>(static_cast<double>(in[i * stride]) * (1.0 / 2147483648.0));
            }
            break;
        }
        case AV_SAMPLE_FMT_S64: {
            const int64_t* in = reinterpret_cast<const int64_t*>(base) + start;
            for (int i = 0; i < count; ++i) {
                out[i] =
                    static_cast<float>(static_cast<double>(in[i * stride]) * (1.0 / 9223372036854775808.0));
            }
            break;
        }
        case AV_SAMPLE_FMT_U8: {
            const uint8_t* in = base + start;
            for (int i = 0; i < count; ++i) {
                out[i] = (static_cast<float>(in[i * stride]) - 128.0f) * (1.0f / 128.0f);
            }
            break;
        }
        default:
            std::fill(out, out + count, 0.0f);
        }
    }
}

class FFmpegBackend final : public AudioFileReader::Backend {
public:
    explicit FFmpegBackend(const QString& path) : m_path(path) {
        openInput();
        const bool hasAudio = m_frame->nb_samples > 0;
        m_sampleRate = hasAudio ? m_frame->sample_rate : m_codecContext->sample_rate;
        m_channels = hasAudio ? m_frame->ch_layout.nb_channels : m_codecContext->ch_layout.nb_channels;
        if (m_sampleRate < 1 || m_channels < 1) {
            closeInput();
            fail(MediaErrorCode::openFailed, QStringLiteral("invalid audio format"));
        }
        if (m_channels > AudioFileReader::maxChannelCount) {
            closeInput();
            throw MediaError::tooManyChannels(path, m_channels, AudioFileReader::maxChannelCount);
        }
        if (!hasAudio) {
            m_frameCount = 0;
        }
        const AVStream* st = m_formatContext->streams[m_streamIndex];
        m_timestampSeek = std::strstr(m_formatContext->iformat->name, "mov") != nullptr;
        if (m_timestampSeek && st->duration > 0 && st->duration != AV_NOPTS_VALUE) {
            m_frameCount = av_rescale_q(st->duration, st->time_base, AVRational{1, m_sampleRate});
        }
        m_settings.sampleRate = m_sampleRate;
        m_settings.channelCount = m_channels;
        m_settings.encoding = SampleEncoding::compressed;
        m_settings.bitRate = static_cast<int>(st->codecpar->bit_rate);
        m_settings.container = m_timestampSeek && st->codecpar->codec_id == AV_CODEC_ID_AAC
                                   ? AudioContainer::m4a
                                   : AudioContainer::other;
    }

    ~FFmpegBackend() override { closeInput(); }

    double sampleRate() const override { return m_sampleRate; }
    int channelCount() const override { return m_channels; }
    AudioFileSettings settings() const override { return m_settings; }
    double startTime() const override {
        const int64_t containerStart =
            m_formatContext->start_time != AV_NOPTS_VALUE
                ? av_rescale_q(m_formatContext->start_time, AV_TIME_BASE_Q, AVRational{1, m_sampleRate})
                : 0;
        return double(m_originPts - containerStart) / m_sampleRate;
    }
    int64_t position() const override { return m_position; }

    int64_t statedFrameCount() const override { return m_frameCount; }

    int64_t frameCount() override {
        if (m_frameCount < 0) {
            // Containers without an exact length: decode once on a reader of our own and count.
            FFmpegBackend counter(m_path);
            m_frameCount = counter.countToEnd();
        }
        return m_frameCount;
    }

    void seek(int64_t target) override {
        target = std::clamp<int64_t>(target, 0, frameCount());
        if (target == m_position) {
            return;
        }
        const int64_t ahead = target - m_position;
        if (ahead > 0 && (!m_timestampSeek || ahead <= m_sampleRate)) {
            skip(ahead);
            return;
        }
        if (m_timestampSeek && seekByTimestamp(target)) {
            return;
        }
        rewind();
        skip(target);
    }

    int64_t read(float* const* channels, int64_t maxFrames) override {
        int64_t limit = maxFrames;
        if (m_frameCount >= 0) {
            limit = std::min(limit, m_frameCount - m_position);
        }
        int64_t done = 0;
        while (done < limit) {
            if (m_frameOffset >= m_frame->nb_samples && !fetchFrame()) {
                break;
            }
            const int n =
                static_cast<int>(std::min<int64_t>(limit - done, m_frame->nb_samples - m_frameOffset));
            copySamples(m_frame, m_frameOffset, n, channels, done, m_channels);
            m_frameOffset += n;
            done += n;
        }
        if (done < limit && m_frameCount >= 0) {
            // The decoder ran out before the container's stated length. A shortfall of less than one
            // packet is how some encoders write their last packet; anything more is a damaged file.
            if (m_frameCount - (m_position + done) > kTolerance) {
                throw MediaError(MediaErrorCode::readFailed, m_path,
                                 QStringLiteral("the file ends before its stated length"));
            }
            for (int c = 0; c < m_channels; ++c) {
                std::fill(channels[c] + done, channels[c] + limit, 0.0f);
            }
            done = limit;
        }
        m_position += done;
        return done;
    }

private:
    static constexpr int64_t kTolerance = 4096;
    // Samples decoded before a seek target so that lossy decoders are warmed up when the target arrives.
    static constexpr int64_t kPreroll = 8192;

    void fail(MediaErrorCode code, const QString& reason) const { throw MediaError(code, m_path, reason); }

    void openInput() {
        const QByteArray file = QFile::encodeName(m_path);
        int r = avformat_open_input(&m_formatContext, file.constData(), nullptr, nullptr);
        if (r < 0) {
            m_formatContext = nullptr;
            fail(MediaErrorCode::openFailed, ffmpegErrorText(r));
        }
        try {
            r = avformat_find_stream_info(m_formatContext, nullptr);
            if (r < 0) {
                fail(MediaErrorCode::openFailed, ffmpegErrorText(r));
            }
            const AVCodec* codec = nullptr;
            m_streamIndex = av_find_best_stream(m_formatContext, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
            if (m_streamIndex < 0 || !codec) {
                fail(MediaErrorCode::openFailed, QStringLiteral("no decodable audio stream"));
            }
            for (unsigned i = 0; i < m_formatContext->nb_streams; ++i) {
                if (static_cast<int>(i) != m_streamIndex) {
                    m_formatContext->streams[i]->discard = AVDISCARD_ALL;
                }
            }
            m_codecContext = avcodec_alloc_context3(codec);
            m_packet = av_packet_alloc();
            m_frame = av_frame_alloc();
            if (!m_codecContext || !m_packet || !m_frame) {
                fail(MediaErrorCode::openFailed, QStringLiteral("out of memory"));
            }
            r = avcodec_parameters_to_context(m_codecContext,
                                              m_formatContext->streams[m_streamIndex]->codecpar);
            if (r >= 0) {
                m_codecContext->pkt_timebase = m_formatContext->streams[m_streamIndex]->time_base;
                r = avcodec_open2(m_codecContext, codec, nullptr);
            }
            if (r < 0) {
                fail(MediaErrorCode::openFailed, ffmpegErrorText(r));
            }
            m_inputEnded = false;
            m_frameOffset = 0;
            m_position = 0;
            // The first frame tells the real format (HE-AAC doubles its stated rate) and where frame 0 is.
            if (decodeNext(MediaErrorCode::openFailed)) {
                m_originPts = ptsInSamples(m_frame);
            }
        } catch (...) {
            closeInput();
            throw;
        }
    }

    void closeInput() {
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codecContext);
        avformat_close_input(&m_formatContext);
    }

    void rewind() {
        closeInput();
        const int rate = m_sampleRate;
        openInput();
        if (m_frame->nb_samples > 0 && m_frame->sample_rate != rate) {
            fail(MediaErrorCode::readFailed, QStringLiteral("the file changed while it was read"));
        }
    }

    // Position in samples of the first sample of `frame` on the stream's own time line; 0 when unknown.
    int64_t ptsInSamples(const AVFrame* frame) const {
        const int64_t pts =
            frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        if (pts == AV_NOPTS_VALUE) {
            return 0;
        }
        const int rate = m_sampleRate > 0 ? m_sampleRate : frame->sample_rate;
        return av_rescale_q(pts, m_formatContext->streams[m_streamIndex]->time_base, AVRational{1, rate});
    }

    // Decodes the next frame with samples into m_frame. False at the end of the stream.
    bool decodeNext(MediaErrorCode code = MediaErrorCode::readFailed) {
        av_frame_unref(m_frame);
        m_frameOffset = 0;
        for (;;) {
            int r = avcodec_receive_frame(m_codecContext, m_frame);
            if (r == 0) {
                if (m_frame->nb_samples <= 0) {
                    av_frame_unref(m_frame);
                    continue;
                }
                if (m_sampleRate > 0 &&
                    (m_frame->sample_rate != m_sampleRate || m_frame->ch_layout.nb_channels != m_channels)) {
                    fail(code, QStringLiteral("the audio format changes inside the file"));
                }
                return true;
            }
            if (r == AVERROR_EOF) {
                return false;
            }
            if (r != AVERROR(EAGAIN)) {
                fail(code, ffmpegErrorText(r));
            }
            if (m_inputEnded) {
                return false;
            }
            r = av_read_frame(m_formatContext, m_packet);
            if (r == AVERROR_EOF) {
                m_inputEnded = true;
                avcodec_send_packet(m_codecContext, nullptr);
                continue;
            }
            if (r < 0) {
                fail(code, ffmpegErrorText(r));
            }
            if (m_packet->stream_index != m_streamIndex) {
                av_packet_unref(m_packet);
                continue;
            }
            r = avcodec_send_packet(m_codecContext, m_packet);
            av_packet_unref(m_packet);
            if (r < 0 && r != AVERROR(EAGAIN)) {
                fail(code, ffmpegErrorText(r));
            }
        }
    }

    // Next frame for reading; after a timestamp seek, drops what lies before the target.
    bool fetchFrame() {
        for (;;) {
            if (!decodeNext()) {
                return false;
            }
            if (m_seekTarget < 0) {
                return true;
            }
            const int64_t framePos = ptsInSamples(m_frame) - m_originPts;
            if (framePos > m_seekTarget) {
                // Landed after the target: timestamps cannot be trusted here; decode from the start.
                const int64_t target = m_seekTarget;
                m_seekTarget = -1;
                m_timestampSeek = false;
                rewind();
                skip(target);
                return m_frameOffset < m_frame->nb_samples || fetchFrame();
            }
            if (framePos + m_frame->nb_samples > m_seekTarget) {
                m_frameOffset = static_cast<int>(m_seekTarget - framePos);
                m_seekTarget = -1;
                return true;
            }
        }
    }

    bool seekByTimestamp(int64_t target) {
        if (target < 4 * kPreroll) {
            // Near the start a timestamp seek would skip the priming packets the decoder warms up on.
            return false;
        }
        const AVStream* st = m_formatContext->streams[m_streamIndex];
        const int64_t ts =
            av_rescale_q(m_originPts + target - kPreroll, AVRational{1, m_sampleRate}, st->time_base);
        if (av_seek_frame(m_formatContext, m_streamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0) {
            return false;
        }
        avcodec_flush_buffers(m_codecContext);
        av_frame_unref(m_frame);
        m_frameOffset = 0;
        m_inputEnded = false;
        m_seekTarget = target;
        m_position = target;
        return true;
    }

    // Moves forward by `frames` without delivering them.
    void skip(int64_t frames) {
        while (frames > 0) {
            if (m_frameOffset >= m_frame->nb_samples && !fetchFrame()) {
                break;
            }
            const int64_t n = std::min<int64_t>(frames, m_frame->nb_samples - m_frameOffset);
            m_frameOffset += static_cast<int>(n);
            m_position += n;
            frames -= n;
        }
        m_position += frames; // past the last decoded sample: only the stated length's padding remains
    }

    int64_t countToEnd() {
        int64_t total = m_frame->nb_samples;
        while (decodeNext()) {
            total += m_frame->nb_samples;
        }
        return total;
    }

    QString m_path;
    AVFormatContext* m_formatContext = nullptr;
    AVCodecContext* m_codecContext = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_streamIndex = -1;
    int m_sampleRate = 0;
    int m_channels = 0;
    bool m_timestampSeek = false;
    bool m_inputEnded = false;
    int m_frameOffset = 0;
    int64_t m_position = 0;
    int64_t m_frameCount = -1;
    int64_t m_originPts = 0;
    int64_t m_seekTarget = -1;
    AudioFileSettings m_settings;
};

} // namespace

AudioFileReader::AudioFileReader(const QString& path) : m_path(path) {
    // FFmpeg reports damaged packets on stderr as it meets them; the failures that matter reach the
    // caller as MediaError, so only its errors stay in the log.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        av_log_set_level(AV_LOG_ERROR);
        // FFmpeg sizes some buffers by numbers a file states (the text of a WAV file's INFO entry: one of
        // 700 bytes had it allocate and clear 1.6 GB before refusing it). No single allocation of it may
        // exceed this; the largest the application needs, a decoded 8K picture, is half of it.
        av_max_alloc(kLargestFFmpegAllocation);
    });
    if (!QFile::exists(path)) {
        throw MediaError(MediaErrorCode::openFailed, path, QStringLiteral("no such file"));
    }
    m_backend = SndfileBackend::open(path);
    if (!m_backend) {
        m_backend = std::make_unique<FFmpegBackend>(path);
    }
    // Every user of a reader sizes buffers, peaks and progress by the length; a header may state more
    // frames than its file could ever decode to (16 days in a FLAC of 15 KB).
    const int64_t stated = m_backend->statedFrameCount();
    const int64_t bytes = std::max<int64_t>(QFileInfo(path).size(), 1);
    if (stated > 0 && stated / maxFramesPerByte >= bytes) {
        m_backend.reset();
        throw MediaError::lengthBeyondFile(path, stated);
    }
}

AudioFileReader::~AudioFileReader() = default;
AudioFileReader::AudioFileReader(AudioFileReader&&) noexcept = default;
AudioFileReader& AudioFileReader::operator=(AudioFileReader&&) noexcept = default;

double AudioFileReader::startTime() const {
    return m_backend->startTime();
}
double AudioFileReader::sampleRate() const {
    return m_backend->sampleRate();
}
int AudioFileReader::channelCount() const {
    return m_backend->channelCount();
}
int64_t AudioFileReader::frameCount() const {
    return m_backend->frameCount();
}
AudioFileSettings AudioFileReader::fileSettings() const {
    return m_backend->settings();
}
int64_t AudioFileReader::position() const {
    return m_backend->position();
}
void AudioFileReader::seek(int64_t frame) {
    m_backend->seek(frame);
}

int64_t AudioFileReader::read(float* const* channels, int64_t maxFrames) {
    if (maxFrames <= 0) {
        return 0;
    }
    return m_backend->read(channels, maxFrames);
}

int64_t AudioFileReader::read(AudioBuffer& buffer, int64_t maxFrames) {
    if (buffer.channelCount() != channelCount()) {
        throw MediaError(MediaErrorCode::invalidArgument, m_path,
                         QStringLiteral("buffer has %1 channels, file has %2")
                             .arg(buffer.channelCount())
                             .arg(channelCount()));
    }
    const int64_t wanted = maxFrames < 0 ? buffer.capacity() : std::min(maxFrames, buffer.capacity());
    const int64_t got = read(buffer.data(), wanted);
    buffer.setFrameLength(got);
    buffer.setSampleRate(sampleRate());
    return got;
}
