#pragma once

// Audio made by the tests: tones and silence written through the media layer, and English speech spoken by
// espeak-ng (resampled with sox), with the stretches where the speech lies.

#include "audio/AudioFileReader.h"
#include "audio/AudioFileWriter.h"
#include "platform/DomainError.h"
#include "support/AwaitFuture.h"
#include "support/SpokenSpeech.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace TranscriptionFixtures {

using TestSupport::makeSpeech;
using TestSupport::Span;

// A WAV file whose channel c holds sample(c, frame).
inline QString writeWav(const QString& path, double rate, int channels, int64_t frames,
                        const std::function<float(int, int64_t)>& sample,
                        SampleEncoding encoding = SampleEncoding::float32) {
    AudioFileWriter writer(path, AudioFileSettings::wav(rate, channels, encoding));
    constexpr int64_t block = 8192;
    std::vector<std::vector<float>> data(static_cast<size_t>(channels), std::vector<float>(block));
    std::vector<float*> pointers;
    for (auto& channel : data) {
        pointers.push_back(channel.data());
    }
    for (int64_t from = 0; from < frames; from += block) {
        const int64_t n = std::min(block, frames - from);
        for (int c = 0; c < channels; ++c) {
            for (int64_t i = 0; i < n; ++i) {
                data[size_t(c)][size_t(i)] = sample(c, from + i);
            }
        }
        writer.write(pointers.data(), n);
    }
    writer.finish();
    return path;
}

// A quiet 440 Hz tone of `seconds` in every channel.
inline QString writeTone(const QString& path, double seconds, double rate = 48000, int channels = 2,
                         float amplitude = 0.1f) {
    return writeWav(path, rate, channels, int64_t(std::llround(seconds * rate)), [=](int, int64_t i) {
        return amplitude * float(std::sin(2 * std::numbers::pi * 440.0 * double(i) / rate));
    });
}

// Where the first channel of a file holds sound (above -34 dBFS), merged over gaps shorter than 0.8 s.
inline QList<Span> soundSpans(const QString& path) {
    AudioFileReader reader(path);
    AudioBuffer buffer(reader.channelCount(), 16384, reader.sampleRate());
    QList<Span> spans;
    int64_t frame = 0;
    while (const int64_t got = reader.read(buffer)) {
        for (int64_t i = 0; i < got; ++i) {
            if (std::abs(buffer.channel(0)[i]) >= 0.02f) {
                const double t = double(frame + i) / reader.sampleRate();
                if (!spans.isEmpty() && t - spans.last().end < 0.8) {
                    spans.last().end = t;
                } else {
                    spans.append({t, t});
                }
            }
        }
        frame += got;
    }
    return spans;
}

// The DomainError a future fails with (a test failure when it succeeds or fails otherwise).
template <class T> std::optional<DomainError> failureOf(QFuture<T> future) {
    try {
        TestSupport::await(future, 60'000);
    } catch (const DomainError& error) {
        return error;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unexpected failure: " << error.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "succeeded where a failure was expected";
    return std::nullopt;
}

} // namespace TranscriptionFixtures
