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
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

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

// A 2-channel 48 kHz "microphone" that says `phrases` (the same speech in both channels) once a take has
// started, and is silent before and after.
//
// The recogniser hears speech made by a synthesiser at the edge of what it understands: a few samples more
// or less in front of the speech, or another dither of its silence, turn "hello world" into other words. So
// the speech must reach every take at the same place, whatever the load of the machine: the microphone stays
// silent until the take's first frame is known, then speaks from `leadFrames` after that frame on. Frames
// the device delivered before that were silent in any case, so the take holds the same samples every run as
// long as the speaker was told within `leadFrames` (heardLate() says by how much it was not).
class VirtualSpeaker {
public:
    static constexpr qint64 leadFrames = 48000; // 1 s of digital silence before the speech file

    VirtualSpeaker(const QString& folder, const QStringList& phrases) : m_state(std::make_shared<State>()) {
        const QString speech = TestSupport::makeSpeech(folder, "spoken", phrases, 1.0, 1.0, 48000, 2);
        m_state->channels = samples(speech);
        m_frames = m_state->channels.isEmpty() ? 0 : m_state->channels.first().size();
        VirtualAudioDevice mic;
        mic.info.id = 7;
        mic.info.name = QStringLiteral("仮想マイク");
        mic.info.inputChannels = 2;
        mic.info.isDefaultInput = true;
        mic.info.preferredSampleRate = 48000;
        mic.source = [state = m_state](const AudioBufferView& buffer, qint64 framePosition) {
            const qint64 origin = state->origin.load(std::memory_order_acquire);
            if (origin < 0) {
                return; // no take yet: silence
            }
            if (state->firstHeard.load(std::memory_order_relaxed) < 0) {
                state->firstHeard.store(framePosition, std::memory_order_relaxed);
            }
            const int n = std::min<int>(buffer.channelCount, int(state->channels.size()));
            for (int c = 0; c < n; ++c) {
                const QVector<float>& from = state->channels[c];
                for (int i = 0; i < buffer.frameCount; ++i) {
                    const qint64 at = framePosition + i - origin - leadFrames;
                    if (at >= 0 && at < from.size()) {
                        buffer.channels[c][i] = from[at];
                    }
                }
            }
        };
        VirtualAudioDevice out;
        out.info.id = 8;
        out.info.name = QStringLiteral("仮想出力");
        out.info.outputChannels = 2;
        out.info.isDefaultOutput = true;
        VirtualAudio::setDevices({mic, out});
    }

    // The frames a take must hold to have all of the speech, with half a second after it.
    qint64 takeFrames() const { return leadFrames + m_frames + 24000; }
    // Speaks from `leadFrames` after input frame `takeStart` on.
    void beginAt(qint64 takeStart) { m_state->origin.store(takeStart, std::memory_order_release); }
    // How many frames of the silent lead the device had already delivered when it was told (0: none).
    qint64 heardLate() const {
        const qint64 origin = m_state->origin.load();
        const qint64 first = m_state->firstHeard.load();
        return origin < 0 || first < 0 ? 0 : std::max<qint64>(0, first - origin - leadFrames);
    }

private:
    struct State {
        QList<QVector<float>> channels;
        std::atomic<qint64> origin{-1};     // the take's first input frame, once known
        std::atomic<qint64> firstHeard{-1}; // device thread: the first frame delivered after that
    };
    std::shared_ptr<State> m_state;
    qint64 m_frames = 0;
};

// The recording screen's part: records a take with the window's engine and hands it to the controller
// when it ends.
class RecordedTakes {
public:
    explicit RecordedTakes(EditorController* controller)
        : m_controller(controller), m_recorder(controller->recorder()) {}

    // Records until the take holds all of `speaker`'s speech (counted in frames written, not in time, so
    // that a device slowed down by a busy machine still gives the whole speech), then finishes it.
    void record(const QString& folder, VirtualSpeaker& speaker) {
        m_recorder->refreshDevices();
        m_recorder->refreshInputInfo();
        m_recorder->start(folder, QStringLiteral("テイク 1.wav"));
        QElapsedTimer timer;
        timer.start();
        // The take's first frame is known once its first block reached the files.
        while (m_recorder->writtenFrames() == 0 && timer.elapsed() < 60000) {
            TestSupport::spin(5);
        }
        speaker.beginAt(m_recorder->takeStartFrame());
        while (m_recorder->writtenFrames() < speaker.takeFrames() && timer.elapsed() < 60000) {
            TestSupport::spin(20);
        }
        const auto file = m_recorder->stop();
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(m_recorder->droppedBufferCount(), 0) << "the take lost blocks";
        ASSERT_EQ(speaker.heardLate(), 0) << "the speech began late in the take: the test cannot say what "
                                             "the recogniser should hear";
        m_controller->importTake(*file, QStringLiteral("テイク 1"));
    }

private:
    EditorController* m_controller;
    RecordingEngine* m_recorder;
};

} // namespace PipelineFixture
