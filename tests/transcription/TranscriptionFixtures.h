#pragma once

// Audio made by the tests: tones and silence written through the media layer, and English speech spoken by
// espeak-ng (resampled with sox), with the stretches where the speech lies.

#include "audio/AudioFileReader.h"
#include "audio/AudioFileWriter.h"
#include "platform/DomainError.h"
#include "support/AwaitFuture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace TranscriptionFixtures {

inline void run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
}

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

// A stretch of a file that holds sound, in seconds.
struct Span {
    double start = 0;
    double end = 0;
    bool contains(double time, double slack = 0.15) const {
        return time >= start - slack && time <= end + slack;
    }
};

// English phrases spoken by espeak-ng, each after `gap` seconds of silence, then `trailing` seconds, as a
// 16-bit WAV at `rate` with `channels` channels (the same speech in each).
inline QString makeSpeech(const QString& folder, const QString& name, const QStringList& phrases, double gap,
                          double trailing, int rate = 16000, int channels = 1) {
    QStringList parts;
    for (int i = 0; i < phrases.size(); ++i) {
        const QString raw = QStringLiteral("%1/%2-raw-%3.wav").arg(folder, name).arg(i);
        const QString part = QStringLiteral("%1/%2-part-%3.wav").arg(folder, name).arg(i);
        run("espeak-ng", {"-v", "en-us", "-s", "150", "-w", raw, phrases.at(i)});
        const double after = i + 1 == phrases.size() ? trailing : 0.0;
        run("sox", {raw, "-r", QString::number(rate), "-c", QString::number(channels), "-b", "16", part,
                    "pad", QString::number(gap), QString::number(after)});
        parts.append(part);
    }
    const QString path = QStringLiteral("%1/%2.wav").arg(folder, name);
    if (parts.size() == 1) {
        QFile::rename(parts.first(), path);
    } else {
        run("sox", parts + QStringList{path});
    }
    return path;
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
