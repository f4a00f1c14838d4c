/*
 * Turns an audio file into mono samples at sampleRate for recognition, and scales samples up
 * toward a fixed peak. readMono16k reads from the reader's current position in blocks of
 * readChunkFrames and averages the channels. It resamples each block when the file's rate differs
 * and flushes the resampler at the end. It can be cancelled between blocks and reports the
 * fraction read after each block. The peak-gain helpers only ever amplify.
 */
#include "transcription/SpeechInput.h"

#include "audio/AudioBuffer.h"
#include "audio/Resampler.h"
#include "platform/SpeechRecognizerError.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace SpeechInput {

std::vector<float> readMono16k(AudioFileReader& reader, int64_t frameCount,
                               const std::function<bool()>& isCancelled,
                               const std::function<void(double)>& onFraction) {
    const int channels = std::max(1, reader.channelCount());
    const double rate = reader.sampleRate();
    const int64_t remaining = std::max<int64_t>(0, reader.frameCount() - reader.position());
    // A negative frameCount means everything to the end; e.g. with 1000 frames left, a request of
    // 5000 gives 1000.
    const int64_t total = frameCount < 0 ? remaining : std::min(frameCount, remaining);

    std::unique_ptr<Resampler> resampler;
    if (rate != sampleRate) {
        resampler = std::make_unique<Resampler>(rate, double(sampleRate), 1);
    }

    std::vector<float> out;
    // Room for the stated length, up to an hour: a header's length is only a claim, and beyond it the
    // samples grow with what is really read.
    const double expected = double(total) * sampleRate / std::max(1.0, rate);
    out.reserve(size_t(std::min(expected, 3600.0 * sampleRate)) + 1024);
    AudioBuffer chunk(channels, readChunkFrames, rate);
    std::vector<float> mono(static_cast<size_t>(readChunkFrames));
    std::vector<float> converted;
    const float scale = 1.0f / float(channels);

    auto appendConverted = [&](const float* input, int64_t frames) {
        if (!resampler) {
            out.insert(out.end(), input, input + frames);
            return;
        }
        converted.resize(size_t(resampler->outputCapacityFor(frames)));
        float* outputs[] = {converted.data()};
        const float* inputs[] = {input};
        const int64_t made = resampler->process(inputs, frames, outputs, int64_t(converted.size()));
        out.insert(out.end(), converted.begin(), converted.begin() + made);
    };

    int64_t done = 0;
    while (done < total) {
        if (isCancelled && isCancelled()) {
            // Throwing discards everything read so far.
            throw SpeechRecognizerError::cancelled();
        }
        const int64_t want = std::min(readChunkFrames, total - done);
        const int64_t got = reader.read(chunk, want);
        // A short file ends reading early; what was read is still returned, and flushed below.
        if (got <= 0) {
            break;
        }
        for (int64_t i = 0; i < got; ++i) {
            float sum = 0;
            for (int c = 0; c < channels; ++c) {
                sum += chunk.channel(c)[i];
            }
            // Channel average, so a sample at full scale on every channel stays at full scale.
            mono[size_t(i)] = sum * scale;
        }
        appendConverted(mono.data(), got);
        done += got;
        if (onFraction && total > 0) {
            onFraction(double(done) / double(total));
        }
    }
    if (resampler) {
        // After the last block the resampler's buffered tail is drained in pieces of up to 4096
        // samples until it yields nothing.
        converted.resize(4096);
        float* outputs[] = {converted.data()};
        for (;;) {
            const int64_t made = resampler->flush(outputs, int64_t(converted.size()));
            if (made <= 0) {
                break;
            }
            out.insert(out.end(), converted.begin(), converted.begin() + made);
        }
    }
    return out;
}

double peakGainFor(double peak) {
    if (!(peak > 0.00001)) {
        return 1.0;
    }
    const double gain = std::min(0.9 / peak, 20.0);
    // Gains within 0.0001 of 1 count as 1, so applyPeakGain leaves the samples alone.
    return gain > 1.0001 ? gain : 1.0;
}

double applyPeakGain(std::vector<float>& samples) {
    float peak = 0;
    for (float s : samples) {
        peak = std::max(peak, std::fabs(s));
    }
    const double gain = peakGainFor(peak);
    if (gain != 1.0) {
        const float g = float(gain);
        for (float& s : samples) {
            s *= g;
        }
    }
    // The gain applied, 1.0 when the samples were not changed.
    return gain;
}

} // namespace SpeechInput
