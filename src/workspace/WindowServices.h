#pragma once

// The services an editor window gives its controller, over the subsystems that provide them: the hosting
// service's topic endpoint with the session token from the keychain, topic groups drafted by the language
// model the settings name, the mixer's library of sound presets, and the start wizard's topic plan.
//
// The controller is built before these subsystems and takes each service as an interface (see
// editor/TopicSources.h and editor/SoundPresetLibrary.h); the window, which links them all, makes the
// implementations here.
//
// Threads: made and called on the main thread; their futures may finish on any thread.

#include "editor/EpisodeHandOver.h"
#include "editor/SoundPresetLibrary.h"
#include "editor/TopicSources.h"
#include "hosting/screens/PendingEpisode.h"
#include "recording/RecordingServices.h"

#include <memory>

namespace WindowServices {

// The topic endpoint of the hosting client.
std::shared_ptr<CloudTopicEndpoint> hostingTopics();
// Topic groups from the language model of this computer (not available without a configured model).
std::shared_ptr<OnDeviceTopicDrafter> onDeviceTopics();
// The mixer's sound preset library.
std::shared_ptr<SoundPresetLibrary> soundPresets();
// The start wizard's AI row: a topic plan from the language model the settings name.
TopicPlanning* topicPlanning();

// An exported programme as the publish sheet takes it.
PendingEpisode pendingEpisode(const EpisodeHandOver& handOver);

} // namespace WindowServices
