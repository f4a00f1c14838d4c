#include "shell/ApplicationServices.h"

#include "audio/EngineAudioServices.h"
#include "audio/VoiceProfileStore.h"
#include "document/DocumentServices.h"
#include "hosting/HostingCloudClient.h"
#include "hosting/HostingVoiceProfileRemote.h"
#include "platform/PocketSphinxFileRecognizer.h"
#include "shell/ServiceErrors.h"
#include "transcription/CloudTranscriber.h"

#include <memory>
#include <mutex>

namespace {

// Whether Japanese (the projects' language) can be transcribed on this computer. The recogniser reads its
// model folders once, on the first question.
bool onDeviceTranscriptionAvailable() {
    static std::once_flag once;
    static std::unique_ptr<PocketSphinxFileRecognizer> recognizer;
    std::call_once(once, [] { recognizer = std::make_unique<PocketSphinxFileRecognizer>(); });
    return recognizer->isAvailable(QStringLiteral("ja"));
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
