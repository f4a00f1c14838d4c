/*
 * Reads the source and writes a 24-bit WAV of at most two channels at the requested rate, through
 * a temporary output that is committed only at the end. When the rate and channel count already
 * match, buffers are copied straight across. Otherwise each buffer passes through a Resampler,
 * which is then flushed. Returns the written duration.
 */
#include "audio/AudioFileConverter.h"

#include "audio/AudioFileReader.h"
#include "audio/AudioFileWriter.h"
#include "audio/MediaError.h"
#include "audio/Resampler.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

namespace AudioFileConverter {

namespace {

// The number of frames per read, which also sizes the resampler's output buffer.
constexpr int64_t kBufferFrames = 65536;

// Every converter failure throws DomainError with errorCode (10).
[[noreturn]] void converterError(const QString& text) {
    throw DomainError(ErrorDomains::corvale, errorCode, text);
}

} // namespace

double convertToWav(const QString& source, const QString& destination, double sampleRate) {
    AudioFileReader reader(source);
    const int sourceChannels = reader.channelCount();
    // A mono source stays at 1 channel; anything else becomes 2.
    const int c = std::min(sourceChannels, 2);
    AudioFileOutput output(destination, AudioFileSettings::wav(sampleRate, c, SampleEncoding::int24),
                           QStringLiteral("convert-"));
    AudioFileWriter& writer = output.writer();

    std::optional<AudioBuffer> input;
    try {
        // The reader fills every source channel, so the buffer holds all of them, even though only
        // the first c are written.
        input.emplace(sourceChannels, kBufferFrames);
    } catch (const std::bad_alloc&) {
        converterError(QStringLiteral("バッファを確保できません"));
    }

    // The rates must be exactly equal: a 48000 Hz stereo source at 48000 Hz is copied without
    // resampling.
    if (reader.sampleRate() == sampleRate && sourceChannels == c) {
        while (reader.read(*input) > 0) {
            writer.write(*input);
        }
    } else {
        std::unique_ptr<Resampler> resampler;
        std::optional<AudioBuffer> converted;
        try {
            resampler = std::make_unique<Resampler>(reader.sampleRate(), sampleRate, c);
            converted.emplace(c, resampler->outputCapacityFor(kBufferFrames));
        } catch (const MediaError&) {
            converterError(QStringLiteral("コンバーターを初期化できません"));
        } catch (const std::bad_alloc&) {
            converterError(QStringLiteral("コンバーターを初期化できません"));
        }
        // A null input asks the resampler to flush the frames it still holds; the return value is
        // the number of frames written.
        auto convert = [&](const float* const* in, int64_t frames) {
            int64_t produced = 0;
            try {
                produced = in ? resampler->process(in, frames, converted->data(), converted->capacity())
                              : resampler->flush(converted->data(), converted->capacity());
            } catch (const MediaError&) {
                converterError(QStringLiteral("変換に失敗しました"));
            }
            writer.write(converted->data(), produced);
            return produced;
        };
        // A read error is thrown by the reader and ends the conversion as a failure, never as a short file.
        while (const int64_t n = reader.read(*input)) {
            convert(input->data(), n); // the first c channels of the source
        }
        // Flushes until nothing more comes out, so the resampler's tail is written.
        while (convert(nullptr, 0) > 0) {
        }
    }
    const int64_t frames = writer.framesWritten();
    output.commit();
    // Example: 96000 frames at 48000 Hz gives 2.0 seconds.
    return double(frames) / sampleRate;
}

} // namespace AudioFileConverter
