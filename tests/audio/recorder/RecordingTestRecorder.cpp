// A recorder for the test of a killed take: records the virtual input at the real pace into the
// recordings folder of the root it is given, prints the main file's path, and runs until it is killed.
//
// Usage: zs_recording_test_recorder <root folder> <input channels> <wav|m4a>

#include "audio/RecordingEngine.h"
#include "audio/RecordingSettings.h"
#include "platform/AppPaths.h"
#include "platform/VirtualAudio.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <root> <channels> <wav|m4a>\n", argv[0]);
        return 2;
    }
    AppPaths::setRoot(QString::fromLocal8Bit(argv[1]));
    const int channels = std::max(1, std::atoi(argv[2]));
    const bool compressed = QByteArray(argv[3]) == "m4a";

    AudioDevices::setBackend(AudioBackend::virtualDevices);
    VirtualAudio::setPace(VirtualPace::realTime);
    QList<double> frequencies;
    for (int c = 0; c < channels; ++c) {
        frequencies.append(220.0 * (c + 1));
    }
    VirtualAudioDevice input;
    input.info.id = 3;
    input.info.name = QStringLiteral("test input");
    input.info.inputChannels = channels;
    input.info.isDefaultInput = true;
    input.info.preferredSampleRate = 48000;
    input.source = VirtualAudio::sineSource(frequencies, 0.5f, 48000);
    VirtualAudio::setDevices({input});

    RecordingSettings::setChannelMode(RecordingChannelMode::all);
    Preferences::shared().setBool(RecordingSettings::compressedKey, compressed);
    RecordingEngine engine;
    try {
        engine.start(AppPaths::recordingsFolder(),
                     compressed ? QStringLiteral("rec-killed.m4a") : QStringLiteral("rec-killed.wav"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("%s\n", qPrintable(engine.currentFilePath()));
    std::fflush(stdout);
    return app.exec();
}
