#pragma once

// The services of higher subsystems that the home window and the library screen call, installed by the
// program at start-up (the shell sits below them and never links them): seeding the sound presets,
// re-syncing the edit reminders and replaying the guided tours. A service that is not installed does
// nothing, so the home window works before its neighbours exist.
//
// Threads: install() once at start-up; the functions are called on the main thread.

#include <functional>
#include <optional>

namespace HomeServices {

struct Services {
    // Copies the bundled sound effects into the preset library once per installation.
    std::function<void()> seedSoundPresets;
    // Re-creates the pending edit reminders; without a count the scheduler counts the unedited
    // recordings itself.
    std::function<void(std::optional<int> uneditedCount)> syncEditReminders;
    // Lets the recording and editing tours play again the next time their screens open.
    std::function<void()> replayGuide;
};

void install(Services services);
const Services& services();

void seedSoundPresets();
void syncEditReminders(std::optional<int> uneditedCount);
void replayGuide();

} // namespace HomeServices
