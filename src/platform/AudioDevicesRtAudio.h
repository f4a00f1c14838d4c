#pragma once

// The real backend of the device layer, on RtAudio. Used only by AudioDevices.cpp; the design note and the
// thread rules are in AudioDevices.h.
//
// RtAudio numbers devices 0 … count − 1 and renumbers them when one comes or goes; the ids handed out here
// are ours: the first listing of a device (interface, name, and which of several equal names) gives it the
// next free id, which it keeps while the process runs.

#include "platform/AudioDevices.h"

namespace RtAudioBackend {

// The interface in use ("pulse", "jack", "alsa") or empty when none lists a device.
QString apiName();
// The devices of that interface. Never fails.
QList<AudioDeviceInfo> devices();

// Open a stream on the device with the given id (0: the default of that direction). Throw AudioDeviceError.
std::unique_ptr<AudioStream> openOutput(const AudioStreamRequest& request, AudioRenderCallback render);
std::unique_ptr<AudioStream> openInput(const AudioStreamRequest& request, AudioCaptureCallback capture);

} // namespace RtAudioBackend
