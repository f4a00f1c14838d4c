#include "audio/AudioFileWriter.h"

#include "audio/MediaError.h"
#include "audio/PcmWavFiles.h"
#include "platform/SoundFileOpen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <sndfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

class AudioFileWriter::Backend {
public:
    virtual ~Backend() = default;
    virtual void write(const float* const* channels, int64_t frames) = 0;
    virtual void finish() = 0;
    virtual void checkpoint() = 0;
};

namespace {

class SndfileWriter final : public AudioFileWriter::Backend {
public:
    SndfileWriter(const QString& path, const AudioFileSettings& s)
        : m_path(path), m_channels(s.channelCount), m_encoding(s.encoding) {
        SF_INFO info{};
        info.samplerate = static_cast<int>(s.sampleRate);
        info.channels = s.channelCount;
        int major = SF_FORMAT_RF64;
        switch (s.container) {
        case AudioContainer::aiff:
            major = SF_FORMAT_AIFF;
            break;
        case AudioContainer::flac:
            major = SF_FORMAT_FLAC;
            break;
        case AudioContainer::caf:
            major = SF_FORMAT_CAF;
            break;
        default:
            break;
        }
        int sub = SF_FORMAT_PCM_24;
        switch (s.encoding) {
        case SampleEncoding::int16:
            sub = SF_FORMAT_PCM_16;
            break;
        case SampleEncoding::int32:
            sub = SF_FORMAT_PCM_32;
            break;
        case SampleEncoding::float32:
            sub = SF_FORMAT_FLOAT;
            break;
        default:
            break;
        }
        if (major == SF_FORMAT_FLAC && (sub == SF_FORMAT_PCM_32 || sub == SF_FORMAT_FLOAT)) {
            sub = SF_FORMAT_PCM_24;
        }
        info.format = major | sub;
        if (!sf_format_check(&info)) {
            throw MediaError(MediaErrorCode::unsupported, path, QStringLiteral("unsupported PCM settings"));
        }
        const SoundFileOpen::Result opened = SoundFileOpen::open(path, SFM_WRITE, &info);
        m_file = opened.file;
        if (!m_file) {
            throw writeFailure(path, opened.reason, opened.systemError);
        }
        if (major == SF_FORMAT_RF64) {
            sf_command(m_file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
        }
        sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        sf_command(m_file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
        // A 24-bit RF64/WAV holds its samples as they are packed here: they go to libsndfile whole.
        m_packedInt24 = major == SF_FORMAT_RF64 && sub == SF_FORMAT_PCM_24;
        if (!m_packedInt24) {
            m_interleaved.resize(static_cast<size_t>(kChunk) * static_cast<size_t>(m_channels));
            if (sub != SF_FORMAT_FLOAT) {
                m_integers.resize(m_interleaved.size());
            }
        }
    }

    ~SndfileWriter() override {
        if (m_file) {
            sf_close(m_file);
        }
    }

    void write(const float* const* channels, int64_t frames) override {
        if (m_packedInt24) {
            writePacked(channels, frames);
            return;
        }
        int64_t done = 0;
        while (done < frames) {
            const int64_t n = std::min(frames - done, kChunk);
            for (int c = 0; c < m_channels; ++c) {
                const float* in = channels[c] + done;
                float* out = m_interleaved.data() + c;
                for (int64_t i = 0; i < n; ++i) {
                    out[i * m_channels] = in[i];
                }
            }
            errno = 0;
            if (writeChunk(n) != n) {
                const int systemError = errno;
                throw writeFailure(m_path, QString::fromUtf8(sf_strerror(m_file)), systemError);
            }
            done += n;
        }
    }

    void writePacked(const float* const* channels, int64_t frames) {
        if (frames <= 0) {
            return;
        }
        const size_t bytes = size_t(frames) * size_t(m_channels) * 3;
        m_packed.resize(bytes + 8); // the vector packer writes up to 8 bytes past its last sample
        PcmWav::packInt24(channels, m_channels, frames, m_packed.data());
        errno = 0;
        if (sf_write_raw(m_file, m_packed.data(), sf_count_t(bytes)) != sf_count_t(bytes)) {
            const int systemError = errno;
            throw writeFailure(m_path, QString::fromUtf8(sf_strerror(m_file)), systemError);
        }
    }

    // Integer samples are full scale at 2^(bits−1), as every reader here divides by it (libsndfile's own
    // float writer scales by 2^(bits−1) − 1, which would shrink every round trip); clipped, not wrapped.
    sf_count_t writeChunk(int64_t frames) {
        const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(m_channels);
        if (m_integers.empty()) {
            return sf_writef_float(m_file, m_interleaved.data(), frames);
        }
        const bool is16 = m_encoding == SampleEncoding::int16;
        const double scale = is16 ? 32768.0 : m_encoding == SampleEncoding::int24 ? 8388608.0 : 2147483648.0;
        const int shift = is16 ? 16 : m_encoding == SampleEncoding::int24 ? 8 : 0;
        // Rounded to the nearest integer, ties to even (as nearbyint in the default rounding mode), by adding
        // and taking away 1.5 × 2^52: exact for every value inside the clip range, and far faster than a
        // call per sample. Values beyond the range are first brought just outside it, so they clip alike.
        constexpr double roundingMagic = 6755399441055744.0;
        for (size_t i = 0; i < count; ++i) {
            const double scaled = std::clamp(double(m_interleaved[i]) * scale, -scale - 1.0, scale);
            const double v = (scaled + roundingMagic) - roundingMagic;
            const double clipped = std::clamp(v, -scale, scale - 1.0);
            m_integers[i] = static_cast<int32_t>(static_cast<int64_t>(clipped) * (int64_t(1) << shift));
        }
        return sf_writef_int(m_file, m_integers.data(), frames);
    }

    void checkpoint() override {
        errno = 0;
        sf_command(m_file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        sf_write_sync(m_file);
        const int systemError = errno;
        if (sf_error(m_file) != SF_ERR_NO_ERROR) {
            throw writeFailure(m_path, QString::fromUtf8(sf_strerror(m_file)), systemError);
        }
    }

    void finish() override {
        errno = 0;
        sf_write_sync(m_file);
        const int systemError = errno;
        const int err = sf_error(m_file);
        const QString reason = QString::fromUtf8(sf_strerror(m_file));
        const int closed = sf_close(m_file);
        m_file = nullptr;
        if (err != SF_ERR_NO_ERROR || closed != 0) {
            throw writeFailure(m_path, reason, systemError);
        }
    }

private:
    static constexpr int64_t kChunk = 8192;
    QString m_path;
    int m_channels;
    SampleEncoding m_encoding;
    SNDFILE* m_file = nullptr;
    std::vector<float> m_interleaved;
    std::vector<int32_t> m_integers;
    bool m_packedInt24 = false;
    std::vector<unsigned char> m_packed;
};

class AacWriter final : public AudioFileWriter::Backend {
public:
    AacWriter(const QString& path, const AudioFileSettings& s, bool growing)
        : m_path(path), m_channels(s.channelCount), m_growing(growing) {
        try {
            open(s);
        } catch (...) {
            release();
            throw;
        }
    }

    ~AacWriter() override { release(); }

    void open(const AudioFileSettings& s) {
        const QString& path = m_path;
        const QByteArray file = QFile::encodeName(path);
        int r = avformat_alloc_output_context2(&m_format, nullptr, "ipod", file.constData());
        if (r < 0 || !m_format) {
            fail(r);
        }
        const AVCodec* codec = avcodec_find_encoder_by_name("aac"); // FFmpeg's own, for its options
        if (!codec) {
            throw MediaError(MediaErrorCode::unsupported, path, QStringLiteral("no AAC encoder"));
        }
        m_stream = avformat_new_stream(m_format, nullptr);
        m_codec = avcodec_alloc_context3(codec);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_stream || !m_codec || !m_frame || !m_packet) {
            fail(AVERROR(ENOMEM));
        }
        const int rate = static_cast<int>(s.sampleRate);
        m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_codec->sample_rate = rate;
        av_channel_layout_default(&m_codec->ch_layout, m_channels);
        m_codec->bit_rate = s.bitRate > 0 ? s.bitRate : 96000 * m_channels;
        m_codec->time_base = AVRational{1, rate};
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER) {
            m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        // No perceptual noise substitution: a decoder fills such bands from its own random generator, so
        // a decode that starts at a seek would not give the samples a decode from the start gives.
        AVDictionary* codecOptions = nullptr;
        av_dict_set_int(&codecOptions, "aac_pns", 0, 0);
        r = avcodec_open2(m_codec, codec, &codecOptions);
        const bool optionTaken = av_dict_count(codecOptions) == 0;
        av_dict_free(&codecOptions);
        if (r < 0) {
            fail(r);
        }
        if (!optionTaken) {
            throw MediaError(MediaErrorCode::unsupported, path,
                             QStringLiteral("the AAC encoder cannot switch off noise substitution"));
        }
        if ((r = avcodec_parameters_from_context(m_stream->codecpar, m_codec)) < 0) {
            fail(r);
        }
        m_stream->time_base = AVRational{1, rate};
        m_frameSize = m_codec->frame_size > 0 ? m_codec->frame_size : 1024;
        m_frame->format = AV_SAMPLE_FMT_FLTP;
        m_frame->sample_rate = rate;
        m_frame->nb_samples = m_frameSize;
        av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout);
        if ((r = av_frame_get_buffer(m_frame, 0)) < 0) {
            fail(r);
        }
        if ((r = avio_open(&m_format->pb, file.constData(), AVIO_FLAG_WRITE)) < 0) {
            fail(r);
        }
        m_created = true;
        AVDictionary* options = nullptr;
        // The movie time scale is the sample rate, so the edit list states the exact length.
        av_dict_set_int(&options, "movie_timescale", rate, 0);
        if (m_growing) {
            // A fragment per checkpoint: the file on disk stays readable up to the last one.
            av_dict_set(&options, "movflags", "empty_moov+frag_custom+default_base_moof+delay_moov", 0);
        }
        r = avformat_write_header(m_format, &options);
        av_dict_free(&options);
        if (r < 0) {
            fail(r);
        }
    }

    void release() {
        if (m_format && m_format->pb) {
            avio_closep(&m_format->pb);
        }
        if (m_growing && m_broken && m_created) {
            // A failed write can leave part of a fragment behind the last whole one; readers would take
            // its stated length and fail inside it. The file is cut back to its whole fragments (to
            // nothing before the first one).
            ::truncate(QFile::encodeName(m_path).constData(), static_cast<off_t>(m_wholeBytes));
        }
        avformat_free_context(m_format);
        m_format = nullptr;
        avcodec_free_context(&m_codec);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
    }

    void write(const float* const* channels, int64_t frames) override {
        failIfBroken();
        int64_t done = 0;
        while (done < frames) {
            const int n = static_cast<int>(std::min<int64_t>(frames - done, m_frameSize - m_filled));
            if (m_filled == 0) {
                int r = av_frame_make_writable(m_frame);
                if (r < 0) {
                    fail(r);
                }
            }
            for (int c = 0; c < m_channels; ++c) {
                std::memcpy(reinterpret_cast<float*>(m_frame->extended_data[c]) + m_filled,
                            channels[c] + done, sizeof(float) * static_cast<size_t>(n));
            }
            m_filled += n;
            done += n;
            if (m_filled == m_frameSize) {
                sendFrame();
            }
        }
    }

    void finish() override {
        if (m_broken) {
            release(); // a growing file is cut back to its whole fragments
            failIfBroken();
        }
        if (m_filled > 0) {
            sendFrame();
        }
        int r = avcodec_send_frame(m_codec, nullptr);
        if (r < 0) {
            fail(r);
        }
        drain();
        if ((r = av_write_trailer(m_format)) < 0) {
            fail(r);
        }
        if ((r = avio_closep(&m_format->pb)) < 0) {
            fail(r);
        }
    }

    void checkpoint() override {
        failIfBroken();
        if (m_growing) {
            const bool first = avio_tell(m_format->pb) == 0;
            int r = av_write_frame(m_format, nullptr);
            if (r >= 0 && first && avio_tell(m_format->pb) > 0) {
                // The movie header waits for the first fragment and goes out alone; the fragment with
                // the samples so far follows now, not a checkpoint later.
                r = av_write_frame(m_format, nullptr);
            }
            if (r < 0) {
                fail(r);
            }
        }
        avio_flush(m_format->pb);
        if (m_format->pb->error < 0) {
            fail(m_format->pb->error);
        }
        m_wholeBytes = avio_tell(m_format->pb); // everything up to here is on disk
    }

private:
    // Every failure after the file was opened leaves the writer broken: the file takes no more (a frame
    // or fragment written after a lost one would be misplaced), and every later call fails the same way.
    [[noreturn]] void fail(int code) {
        m_broken = true;
        if (m_error == 0) {
            m_error = code;
        }
        throw failure();
    }

    void failIfBroken() const {
        if (m_broken) {
            throw failure();
        }
    }

    MediaError failure() const {
        const int systemError = m_error < 0 && m_error > -4096 ? AVUNERROR(m_error) : 0;
        return writeFailure(m_path, ffmpegErrorText(m_error), systemError);
    }

    void sendFrame() {
        m_frame->nb_samples = m_filled;
        m_frame->pts = m_samplesSent;
        m_samplesSent += m_filled;
        m_filled = 0;
        int r = avcodec_send_frame(m_codec, m_frame);
        if (r < 0) {
            fail(r);
        }
        m_frame->nb_samples = m_frameSize;
        drain();
    }

    void drain() {
        for (;;) {
            int r = avcodec_receive_packet(m_codec, m_packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
                return;
            }
            if (r < 0) {
                fail(r);
            }
            av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            r = av_write_frame(m_format, m_packet);
            av_packet_unref(m_packet);
            if (r < 0) {
                fail(r);
            }
        }
    }

    QString m_path;
    int m_channels;
    bool m_growing = false;
    bool m_created = false; // the file was made
    bool m_broken = false;
    int m_error = 0;          // the first failure's FFmpeg error code
    int64_t m_wholeBytes = 0; // a growing file: its size up to the end of its last whole fragment
    AVFormatContext* m_format = nullptr;
    AVStream* m_stream = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int m_frameSize = 1024;
    int m_filled = 0;
    int64_t m_samplesSent = 0;
};

} // namespace

AudioFileWriter::AudioFileWriter(const QString& path, const AudioFileSettings& settings, bool growing)
    : m_path(path), m_reportedPath(path), m_settings(settings) {
    if (settings.channelCount < 1 || settings.sampleRate < 1 || settings.sampleRate > 768000) {
        throw MediaError(MediaErrorCode::unsupported, path,
                         QStringLiteral("invalid sample rate or channel count"));
    }
    switch (settings.container) {
    case AudioContainer::m4a:
        m_backend = std::make_unique<AacWriter>(path, settings, growing);
        break;
    case AudioContainer::other:
        throw MediaError(MediaErrorCode::unsupported, path, QStringLiteral("no writer for this container"));
    default:
        m_backend = std::make_unique<SndfileWriter>(path, settings);
    }
}

AudioFileWriter::~AudioFileWriter() = default;

namespace {

// `error` as it reads when it names `path` instead of the file written.
MediaError naming(const MediaError& error, const QString& path) {
    return MediaError(error.mediaCode(), path, error.reason());
}

} // namespace

void AudioFileWriter::checkpoint() {
    if (!m_backend) {
        return;
    }
    try {
        m_backend->checkpoint();
    } catch (const MediaError& error) {
        throw naming(error, m_reportedPath);
    }
}

void AudioFileWriter::write(const float* const* channels, int64_t frames) {
    if (!m_backend) {
        throw MediaError(MediaErrorCode::writeFailed, m_reportedPath,
                         QStringLiteral("the writer is finished"));
    }
    if (frames <= 0) {
        return;
    }
    try {
        m_backend->write(channels, frames);
    } catch (const MediaError& error) {
        throw naming(error, m_reportedPath);
    }
    m_framesWritten += frames;
}

void AudioFileWriter::finish() {
    if (!m_backend) {
        return;
    }
    auto backend = std::move(m_backend);
    try {
        backend->finish();
    } catch (const MediaError& error) {
        backend.reset(); // closed (a growing file cut back) before the failure is reported
        throw naming(error, m_reportedPath);
    }
}

AudioFileOutput::AudioFileOutput(const QString& target, const AudioFileSettings& settings,
                                 const QString& temporaryPrefix)
    : m_target(target) {
    const QFileInfo info(target);
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    m_temporaryPath = info.absoluteDir().filePath(
        temporaryPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + suffix);
    try {
        m_writer = std::make_unique<AudioFileWriter>(m_temporaryPath, settings);
    } catch (const MediaError& error) {
        QFile::remove(m_temporaryPath); // made before the failure, perhaps
        throw naming(error, m_target);
    }
    m_writer->reportErrorsAs(m_target);
}

AudioFileOutput::~AudioFileOutput() {
    if (!m_committed) {
        m_writer.reset();
        QFile::remove(m_temporaryPath);
    }
}

void AudioFileOutput::commit() {
    m_writer->finish();
    if (std::rename(QFile::encodeName(m_temporaryPath).constData(),
                    QFile::encodeName(m_target).constData()) != 0) {
        const int systemError = errno;
        throw writeFailure(m_target, QString::fromLocal8Bit(std::strerror(systemError)), systemError);
    }
    m_committed = true;
}
