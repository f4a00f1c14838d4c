#include "platform/LiveSpeechEngine.h"

#include "platform/AppPaths.h"
#include "platform/PocketSphinxLiveEngine.h"
#include "platform/SpeechServer.h"

LiveDecodingOptions LiveDecodingOptions::captions(const QString& language) {
    LiveDecodingOptions options;
    options.language = language;
    return options;
}

QString LiveSpeechEngineConfiguration::defaultModelFolder() {
    return AppPaths::applicationSupportFolder() + QStringLiteral("/huggingface");
}

namespace LiveSpeech {

LiveSpeechEngineFactory defaultFactory() {
    // The speech server named in the settings when there is one (asked whenever an engine is made), else
    // the built-in English engine.
    return SpeechBackends::configuredLiveFactory(
        [](const LiveSpeechEngineConfiguration& configuration) -> std::shared_ptr<LiveSpeechEngine> {
            return std::make_shared<PocketSphinxLiveEngine>(configuration);
        });
}

} // namespace LiveSpeech
