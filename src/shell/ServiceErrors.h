#pragma once

// What the user reads about a failure of the online services: the rows of AppError's classification for
// the cloud transcriber and the hosting client, which the shell adds to AppError at start-up (install()).
//
//   cloud transcriber, not signed in   auth        sign in from the shows tab (or, when this computer can
//                                                  transcribe, use on-device transcription now)
//   cloud transcriber, export failed   validation  the audio could not be exported
//   hosting, HTTP 401 or 403           auth        the sign-in seems to have expired
//   hosting, HTTP 402 or 429           quota       the month's limit is reached or the service is busy
//   hosting, HTTP 500…599              network     a passing problem on the server (with the status)
//   hosting, any other HTTP status     generic     the service's own message, else "サーバーエラー(status)"
//   hosting, unreadable reply          network     no answer could be read
//
// Errors are recognised by their domain and code (ErrorDomains::cloudTranscriber, ErrorDomains::hostingAPI),
// so a copy that kept only the DomainError part (HostingStore's lastError) reads like the original. Any
// other error, and a cloud-transcriber code not listed, is left to AppError's generic rules.
//
// Threads: classify() on any thread; install() and the check on the main thread at start-up.

#include "app/AppError.h"

#include <exception>
#include <functional>
#include <optional>

namespace ServiceErrors {

// The row for `error`, nothing when it is not one of these services' failures.
std::optional<AppError> classify(const std::exception& error);

// Adds classify() to AppError's rules, once however often it is called.
void install();

// Whether transcription on this computer (no upload) is available now; the sign-in advice for cloud
// transcription then also offers it. Without a check the advice leaves the offer out.
void setOnDeviceTranscriptionAvailable(std::function<bool()> check);

} // namespace ServiceErrors
