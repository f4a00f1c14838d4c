/*
 * Keeps one function-local Services set that install() replaces wholesale. Each wrapper calls its
 * function only when that function is set, so calls made before install() do nothing.
 */
#include "shell/HomeServices.h"

namespace HomeServices {

namespace {
Services& installed() {
    static Services s;
    return s;
}
} // namespace

void install(Services services) {
    installed() = std::move(services);
}

const Services& services() {
    return installed();
}

void seedSoundPresets() {
    if (installed().seedSoundPresets) {
        installed().seedSoundPresets();
    }
}

void syncEditReminders(std::optional<int> uneditedCount) {
    if (installed().syncEditReminders) {
        installed().syncEditReminders(uneditedCount);
    }
}

void replayGuide() {
    if (installed().replayGuide) {
        installed().replayGuide();
    }
}

} // namespace HomeServices
