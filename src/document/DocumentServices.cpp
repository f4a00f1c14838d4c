/*
 * Holds the single installed set of audio services: install() replaces it and audio() returns a
 * copy, both under one mutex.
 */
#include "document/DocumentServices.h"

#include <mutex>

namespace {
std::mutex servicesMutex;
DocumentServices::Audio installed;
} // namespace

namespace DocumentServices {

void install(Audio audio) {
    std::lock_guard lock(servicesMutex);
    installed = std::move(audio);
}

Audio audio() {
    std::lock_guard lock(servicesMutex);
    return installed;
}

} // namespace DocumentServices
