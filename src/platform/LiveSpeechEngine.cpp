#include "platform/LiveSpeechEngine.h"

#include "platform/AppPaths.h"
#include "platform/PocketSphinxLiveEngine.h"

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
    return [](const LiveSpeechEngineConfiguration& configuration) -> std::shared_ptr<LiveSpeechEngine> {
        return std::make_shared<PocketSphinxLiveEngine>(configuration);
    };
}

} // namespace LiveSpeech
