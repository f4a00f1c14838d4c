#pragma once

// What the shell hands an editor window when it opens it: the screens of the subsystems above the editor
// in the window's slots (the mixer console, the music lane, the topic planner), the per-channel noise-cut
// sheet, and the services of the controller (the hosting service's topic endpoint with the session token
// from the keychain, the on-device topic drafter over the language model, the sound preset library of the
// mixer), and the way to the publish sheet for an exported episode.
//
// Threads: main thread.

#include "editor/EditorServices.h"
#include "hosting/screens/PendingEpisode.h"

#include <functional>
#include <memory>
#include <optional>

class EditorWindow;

namespace EditorWiring {

// The topic endpoint of the hosting client.
std::shared_ptr<CloudTopicEndpoint> hostingTopics();
// Topic groups from the language model of this computer (not available without a configured model).
std::shared_ptr<OnDeviceTopicDrafter> onDeviceTopics();
// The mixer's sound preset library.
std::shared_ptr<SoundPresetLibrary> soundPresets();

// Opens the shell's shows panel (the hosting button, no episode).
using ShowsOpener = std::function<void(const std::optional<EpisodeHandOver>& episode)>;

// Fills the services, slots and sheets of a newly opened editor window. An exported episode handed over by
// the window opens the hosting screens' publish sheet over it; the hosting button calls `openShows`.
void fill(EditorWindow* window, ShowsOpener openShows = {});

// The editor's hand-over as the hosting screens take it (the editor is built before them and keeps its own
// record).
PendingEpisode pendingEpisode(const EpisodeHandOver& handOver);

} // namespace EditorWiring
