#pragma once

// The services that lower subsystems take from higher ones, installed once at start-up by the shell (which
// sits above all of them): the audio engine's services for the document, the hosting client for cloud
// transcription and for the account copy of the voice prints, and the user-facing texts of the hosting
// client's and the cloud transcriber's failures (ServiceErrors) with the check of on-device transcription.
//
// Threads: main thread, once, before the first window opens.

namespace ApplicationServices {

void install();

} // namespace ApplicationServices
