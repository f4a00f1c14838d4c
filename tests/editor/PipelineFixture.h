#pragma once

// Takes for the editor's pipeline tests: English speech made by espeak-ng played into the virtual input and
// recorded by the window's own recording engine, handed over by a stand-in for the recording screen.

#include "audio/AudioFileReader.h"
#include "audio/RecordingEngine.h"
#include "editor/EditorController.h"
#include "platform/VirtualAudio.h"
#include "support/AwaitFuture.h"
#include "support/SpokenSpeech.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QVector>
#include <gtest/gtest.h>

namespace PipelineFixture {

// The samples of a file, channel by channel.
inline QList<QVector<float>> samples(const QString& path) {
    AudioFileReader reader(path);
    const auto frames = reader.frameCount();
    QList<QVector<float>> channels(reader.channelCount(), QVector<float>(frames));
    std::vector<float*> pointers;
    for (auto& c : channels) {
        pointers.push_back(c.data());
    }
    reader.read(pointers.data(), frames);
    return channels;
}

// A 2-channel 48 kHz "microphone" that says `phrases` (the same speech in both channels) and is silent
// afterwards; returns the length of the speech in seconds.
inline double speakIntoVirtualInput(const QString& folder, const QStringList& phrases) {
    const QString speech = TestSupport::makeSpeech(folder, "spoken", phrases, 1.0, 1.0, 48000, 2);
    VirtualAudioDevice mic;
    mic.info.id = 7;
    mic.info.name = QStringLiteral("仮想マイク");
    mic.info.inputChannels = 2;
    mic.info.isDefaultInput = true;
    mic.info.preferredSampleRate = 48000;
    mic.source = VirtualAudio::samplesSource(samples(speech));
    VirtualAudioDevice out;
    out.info.id = 8;
    out.info.name = QStringLiteral("仮想出力");
    out.info.outputChannels = 2;
    out.info.isDefaultOutput = true;
    VirtualAudio::setDevices({mic, out});
    return AudioFileReader(speech).duration();
}

// The recording screen's part: records a take with the window's engine and hands it to the controller
// when it ends.
class RecordedTakes {
public:
    explicit RecordedTakes(EditorController* controller)
        : m_controller(controller), m_recorder(controller->recorder()) {}

    // Records until `seconds` of the take are written, then finishes it.
    void record(const QString& folder, double seconds) {
        m_recorder->refreshDevices();
        m_recorder->refreshInputInfo();
        m_recorder->start(folder, QStringLiteral("テイク 1.wav"));
        QElapsedTimer timer;
        timer.start();
        while (m_recorder->elapsed() < seconds && timer.elapsed() < 60000) {
            TestSupport::spin(20);
        }
        const auto file = m_recorder->stop();
        ASSERT_TRUE(file.has_value());
        m_controller->importTake(*file, QStringLiteral("テイク 1"));
    }

private:
    EditorController* m_controller;
    RecordingEngine* m_recorder;
};

} // namespace PipelineFixture
