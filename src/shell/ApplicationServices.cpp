#include "shell/ApplicationServices.h"

#include "audio/EngineAudioServices.h"
#include "audio/VoiceProfileStore.h"
#include "document/DocumentServices.h"
#include "hosting/HostingCloudClient.h"
#include "hosting/HostingVoiceProfileRemote.h"
#include "shell/ServiceErrors.h"
#include "transcription/CloudTranscriber.h"
#include "transcription/TranscriptionService.h"

#include <memory>

namespace {

// Whether a recording in Japanese (the projects' language) can be transcribed on this computer: by the
// speech server the settings name, or by a built-in model (which may hear another language).
bool onDeviceTranscriptionAvailable() {
    return TranscriptionService::defaultRecognizer()->canTranscribe(QStringLiteral("ja"));
}

} // namespace

namespace ApplicationServices {

void install() {
    DocumentServices::install(EngineAudioServices::make());
    CloudTranscriber::setHostingClient(hostingCloudClient());
    VoiceProfileStore::setRemote(std::make_shared<HostingVoiceProfileRemote>());
    ServiceErrors::install();
    ServiceErrors::setOnDeviceTranscriptionAvailable(&onDeviceTranscriptionAvailable);
}

} // namespace ApplicationServices
