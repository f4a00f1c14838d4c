#pragma once

// The cloud transcriber's way to the hosting service: the session token from the keychain, the blob upload
// and the transcription call of this client. The program installs it at start-up with
// CloudTranscriber::setHostingClient(hostingCloudClient()).

#include "transcription/CloudTranscriber.h"

CloudTranscriber::HostingClient hostingCloudClient();
