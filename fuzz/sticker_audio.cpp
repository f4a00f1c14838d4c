// Sticker layers (sound files downloaded from the hosting service or recorded, read whole by the sticker
// mixer): any file is left out, or reads to stereo 44.1 kHz finite samples; with the file's own rate and at
// most two channels those are the reader's samples exactly; and the mix of it alone, written as the
// sticker's WAV, reads back as the mix within 24-bit rounding.

#include "FuzzSupport.h"
#include "audio/AudioFileReader.h"
#include "audio/MediaError.h"
#include "stickers/StickerMixer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cmath>
#include <vector>

namespace {

QString scratchPath(const char* extension) {
    return QDir::tempPath() + QStringLiteral("/zs-fuzz-sticker-%1.%2")
                                  .arg(QCoreApplication::applicationPid())
                                  .arg(QLatin1String(extension));
}

// The reader's first `frames` frames of every channel, or nothing when the file does not read that far.
std::optional<std::vector<std::vector<float>>> readerFrames(const QString& path, int64_t frames) {
    try {
        AudioFileReader reader(path);
        std::vector<std::vector<float>> channels(std::size_t(reader.channelCount()),
                                                 std::vector<float>(std::size_t(frames)));
        std::vector<float*> at;
        for (auto& c : channels) {
            at.push_back(c.data());
        }
        if (reader.read(at.data(), frames) != frames) {
            return std::nullopt;
        }
        return channels;
    } catch (const MediaError&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzSupport::setUp();
    const QString path = FuzzSupport::writeMediaFile(data, size, "sticker");
    if (path.isEmpty()) {
        return 0;
    }
    const auto loaded = StickerMixer::loadCanonical(path);
    if (!loaded) {
        QFile::remove(path);
        return 0;
    }
    const AudioBuffer& buffer = *loaded;
    FUZZ_CHECK(buffer.channelCount() == StickerMixer::canonicalChannels);
    FUZZ_CHECK(buffer.sampleRate() == StickerMixer::canonicalSampleRate);
    const int64_t frames = buffer.frameLength();
    FUZZ_CHECK(frames > 0);
    for (int c = 0; c < buffer.channelCount(); ++c) {
        for (int64_t i = 0; i < frames; ++i) {
            FUZZ_CHECK(std::isfinite(buffer.channel(c)[i]));
        }
    }

    // Without conversion of the rate, the samples are the reader's: a mono file on both channels.
    try {
        AudioFileReader reader(path);
        if (reader.sampleRate() == StickerMixer::canonicalSampleRate) {
            FUZZ_CHECK(frames == reader.frameCount(),
                       QStringLiteral("%1 of %2 frames").arg(frames).arg(reader.frameCount()));
            const auto source = readerFrames(path, frames);
            FUZZ_CHECK(source.has_value());
            for (int c = 0; c < 2; ++c) {
                const auto& from = (*source)[std::size_t(std::min(c, reader.channelCount() - 1))];
                for (int64_t i = 0; i < frames; ++i) {
                    FUZZ_CHECK(buffer.channel(c)[i] == from[std::size_t(i)],
                               QStringLiteral("channel %1 frame %2").arg(c).arg(i));
                }
            }
        }
    } catch (const MediaError& e) {
        FuzzSupport::fail("a file that loaded does not open again", errorText(e));
    }

    // The mix of this layer alone, written and read back.
    const auto mixed = StickerMixer::mix({StickerLayer::make(StickerLayerKind::base, QStringLiteral("base"),
                                                             path, 0, double(frames) / 44100)});
    FUZZ_CHECK(mixed.has_value());
    FUZZ_CHECK(mixed->frameLength() == frames);
    const QString wav = scratchPath("sticker.wav");
    try {
        StickerMixer::writeWav(*mixed, wav);
    } catch (const MediaError& e) {
        FuzzSupport::fail("the mix could not be written", errorText(e));
    }
    const auto again = StickerMixer::loadCanonical(wav);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->frameLength() == frames);
    for (int c = 0; c < 2; ++c) {
        for (int64_t i = 0; i < frames; ++i) {
            const float want = mixed->channel(c)[i];
            FUZZ_CHECK(std::abs(want) <= 1.0f);
            FUZZ_CHECK(std::abs(again->channel(c)[i] - want) <= 1.0f / 8388608.0f,
                       QStringLiteral("channel %1 frame %2: %3 written, %4 read")
                           .arg(c)
                           .arg(i)
                           .arg(double(want))
                           .arg(double(again->channel(c)[i])));
        }
    }
    QFile::remove(wav);
    QFile::remove(path);
    return 0;
}
