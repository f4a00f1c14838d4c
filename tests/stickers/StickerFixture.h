#pragma once

// Small audio files made by the tests, the virtual devices at a pace the test steps by hand, and ffprobe.

#include "audio/AudioBuffer.h"
#include "audio/AudioFileWriter.h"
#include "platform/AudioDevices.h"
#include "platform/VirtualAudio.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QVector>
#include <cmath>
#include <gtest/gtest.h>

namespace StickerTest {

// A float WAV (exact samples) of `channels` at `rate`.
inline QString writeWav(const QString& path, const QList<QVector<float>>& channels, double rate = 44100,
                        SampleEncoding encoding = SampleEncoding::float32) {
    AudioFileWriter writer(path, AudioFileSettings::wav(rate, int(channels.size()), encoding));
    std::vector<const float*> pointers;
    for (const auto& c : channels) {
        pointers.push_back(c.constData());
    }
    writer.write(pointers.data(), channels.first().size());
    writer.finish();
    return path;
}

// n samples of a sine of `hz` at `rate` with peak `amplitude`.
inline QVector<float> sine(int n, double hz, float amplitude, double rate = 44100) {
    QVector<float> out(n);
    for (int i = 0; i < n; ++i) {
        out[i] = amplitude * float(std::sin(2 * M_PI * hz * i / rate));
    }
    return out;
}

// n samples of value `v`.
inline QVector<float> constant(int n, float v) {
    return QVector<float>(n, v);
}

// The stream of ffprobe's first audio stream and the format, as JSON.
inline QJsonObject probe(const QString& path) {
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-print_format", "json", "-show_streams", "-show_format", path});
    EXPECT_TRUE(ffprobe.waitForFinished(30000));
    const QJsonObject all = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    QJsonObject stream = all.value("streams").toArray().first().toObject();
    stream.insert("format", all.value("format"));
    return stream;
}

// Virtual devices at manual pace: one output and one mono input carrying `input`, for the life of the object.
class ManualDevices {
public:
    explicit ManualDevices(VirtualInputSource input, bool withInput = true) {
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        VirtualAudio::setPace(VirtualPace::manual);
        QList<VirtualAudioDevice> devices;
        VirtualAudioDevice out;
        out.info.id = 1;
        out.info.name = "仮想出力";
        out.info.outputChannels = 2;
        out.info.isDefaultOutput = true;
        out.info.preferredSampleRate = 48000;
        devices << out;
        if (withInput) {
            VirtualAudioDevice in;
            in.info.id = 2;
            in.info.name = "仮想入力";
            in.info.inputChannels = 1;
            in.info.isDefaultInput = true;
            in.info.preferredSampleRate = 48000;
            in.source = std::move(input);
            devices << in;
        }
        VirtualAudio::setDevices(devices);
    }
    ~ManualDevices() {
        VirtualAudio::reset();
        AudioDevices::resetBackend();
    }
};

// Steps a manual-pace virtual stream by `buffers` buffers.
inline qint64 step(AudioStream* stream, int buffers) {
    auto* v = dynamic_cast<VirtualAudioStream*>(stream);
    EXPECT_NE(v, nullptr);
    return v ? v->step(buffers) : 0;
}

} // namespace StickerTest
