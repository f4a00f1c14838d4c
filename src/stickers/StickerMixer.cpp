#include "stickers/StickerMixer.h"

#include "audio/AudioFileReader.h"
#include "audio/AudioFileWriter.h"
#include "audio/Resampler.h"
#include "audio/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace StickerMixer {

namespace {

// A sticker longer than this (about three hours) is not mixed: its buffers would not fit in memory anyway.
constexpr int64_t maxFrames = int64_t(3) * 3600 * 44100;
// Frames read from a layer's file at a time.
constexpr int64_t readChunkFrames = 65536;

// A new buffer of `source` with its channels brought to `channels`: a mono source on every channel,
// otherwise its first channels in order. (Buffers are never copied whole: a copied AudioBuffer would keep
// the channel pointers of the original.)
AudioBuffer withChannels(const AudioBuffer& source, int channels) {
    AudioBuffer out(channels, source.frameLength(), source.sampleRate());
    out.setFrameLength(source.frameLength());
    for (int c = 0; c < channels; ++c) {
        const int from = source.channelCount() == 1 ? 0 : std::min(c, source.channelCount() - 1);
        std::memcpy(out.channel(c), source.channel(from), sizeof(float) * size_t(source.frameLength()));
    }
    return out;
}

AudioBuffer resampled(const AudioBuffer& source, double sampleRate) {
    Resampler resampler(source.sampleRate(), sampleRate, source.channelCount());
    const int64_t capacity = resampler.outputCapacityFor(source.frameLength()) + 4096;
    AudioBuffer out(source.channelCount(), capacity, sampleRate);
    int64_t written = resampler.process(source.data(), source.frameLength(), out.data(), capacity);
    std::vector<float*> tail(size_t(source.channelCount()));
    while (written < capacity) {
        for (int c = 0; c < source.channelCount(); ++c) {
            tail[size_t(c)] = out.channel(c) + written;
        }
        const int64_t more = resampler.flush(tail.data(), capacity - written);
        if (more <= 0) {
            break;
        }
        written += more;
    }
    out.setFrameLength(written);
    return out;
}

} // namespace

std::optional<AudioBuffer> loadCanonical(const QString& path, double sampleRate, int channels) {
    try {
        AudioFileReader reader(path);
        const int64_t frames = reader.frameCount();
        if (frames <= 0 || frames > maxFrames || reader.channelCount() < 1) {
            return std::nullopt;
        }
        // The stated length of a damaged file can be hours of audio in a few bytes: the samples are
        // gathered as they arrive, never into room sized by the header, and only the channels kept.
        const int kept = std::min(reader.channelCount(), channels);
        std::vector<std::vector<float>> samples(static_cast<size_t>(kept));
        AudioBuffer chunk(reader.channelCount(), readChunkFrames);
        int64_t got = 0;
        while (got < frames) {
            const int64_t n = reader.read(chunk, std::min(readChunkFrames, frames - got));
            if (n <= 0) {
                break;
            }
            for (int c = 0; c < kept; ++c) {
                samples[size_t(c)].insert(samples[size_t(c)].end(), chunk.channel(c), chunk.channel(c) + n);
            }
            got += n;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        // A mono file on every channel, otherwise its first channels in order.
        AudioBuffer out(channels, got, reader.sampleRate());
        out.setFrameLength(got);
        for (int c = 0; c < channels; ++c) {
            std::memcpy(out.channel(c), samples[size_t(std::min(c, kept - 1))].data(),
                        sizeof(float) * size_t(got));
        }
        samples.clear();
        if (out.sampleRate() != sampleRate) {
            out = resampled(out, sampleRate);
        }
        if (out.frameLength() <= 0) {
            return std::nullopt;
        }
        return out;
    } catch (const std::exception&) {
        // An unreadable or unconvertible layer is left out of the mix.
        return std::nullopt;
    }
}

std::optional<AudioBuffer> mix(const QList<StickerLayer>& layers) {
    struct Entry {
        AudioBuffer buffer;
        int64_t startFrame = 0;
        float gain = 1;
    };
    std::vector<Entry> entries;
    int64_t total = 0;
    for (const StickerLayer& layer : layers) {
        if (layer.isMuted) {
            continue;
        }
        auto buffer = loadCanonical(layer.filePath);
        if (!buffer) {
            continue;
        }
        const double start = layer.startTime * canonicalSampleRate;
        // Truncated toward zero; a start before the sticker (or not a number) is frame 0.
        const int64_t startFrame =
            std::isfinite(start) && start > 0 ? static_cast<int64_t>(std::min(start, double(maxFrames))) : 0;
        const float gain = std::isfinite(layer.gain) ? static_cast<float>(layer.gain) : 0.0f;
        total = std::max(total, startFrame + buffer->frameLength());
        entries.push_back({std::move(*buffer), startFrame, gain});
    }
    if (entries.empty() || total <= 0 || total > maxFrames) {
        return std::nullopt;
    }
    AudioBuffer out(canonicalChannels, total, canonicalSampleRate);
    out.setFrameLength(total);
    out.clear();
    for (const Entry& entry : entries) {
        for (int c = 0; c < canonicalChannels; ++c) {
            VectorOps::multiplyAdd(entry.buffer.channel(c), entry.gain, out.channel(c) + entry.startFrame,
                                   entry.buffer.frameLength());
        }
    }
    const float peak = std::max(VectorOps::maxMagnitude(out.channel(0), total),
                                VectorOps::maxMagnitude(out.channel(1), total));
    if (peak > 1.0f) {
        for (int c = 0; c < canonicalChannels; ++c) {
            VectorOps::scale(out.channel(c), 0.98f / peak, out.channel(c), total);
        }
    }
    return out;
}

void writeWav(const AudioBuffer& buffer, const QString& path) {
    AudioFileOutput output(
        path, AudioFileSettings::wav(buffer.sampleRate(), canonicalChannels, SampleEncoding::int24),
        QStringLiteral(".sticker-"));
    if (buffer.channelCount() == canonicalChannels) {
        output.writer().write(buffer);
    } else {
        output.writer().write(withChannels(buffer, canonicalChannels));
    }
    output.commit();
}

double duration(const QString& path) {
    try {
        AudioFileReader reader(path);
        return reader.duration();
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace StickerMixer
