#pragma once

// The simulated microphone interface of the recording benchmarks: one virtual input device of `channels`
// sine channels (110 Hz × channel number) at `sampleRate`, running at `pace`, made the default input, with
// every channel recorded as uncompressed 24-bit files.

#include "audio/RecordingSettings.h"
#include "platform/AudioDevices.h"
#include "platform/Preferences.h"
#include "platform/VirtualAudio.h"

#include <QList>

namespace BenchInput {

inline void useSineInput(int channels, double sampleRate, VirtualPace pace) {
    AudioDevices::setBackend(AudioBackend::virtualDevices);
    VirtualAudio::reset();
    VirtualAudio::setPace(pace);
    QList<double> frequencies;
    for (int c = 0; c < channels; ++c) {
        frequencies.append(110.0 * (c + 1));
    }
    VirtualAudioDevice input;
    input.info.id = 5;
    input.info.name = QStringLiteral("bench input");
    input.info.inputChannels = channels;
    input.info.isDefaultInput = true;
    input.info.preferredSampleRate = sampleRate;
    input.source = VirtualAudio::sineSource(frequencies, 0.3f, sampleRate);
    VirtualAudio::setDevices({input});
    RecordingSettings::setChannelMode(RecordingChannelMode::all);
    Preferences::shared().setBool(RecordingSettings::compressedKey, false);
    Preferences::shared().setBool(RecordingSettings::bitDepth16Key, false);
}

} // namespace BenchInput
