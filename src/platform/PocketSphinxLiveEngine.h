#pragma once

// The live caption engine on pocketsphinx. Making it loads the model of the first installed language
// (so a missing model shows at once, not at the first chunk); other languages load on first use.

#include "platform/LiveSpeechEngine.h"
#include "platform/PocketSphinx.h"

class PocketSphinxLiveEngine : public LiveSpeechEngine {
public:
    // Throws SpeechRecognizerError::modelUnavailable when no model is installed or it cannot be loaded.
    explicit PocketSphinxLiveEngine(const LiveSpeechEngineConfiguration& configuration);

    bool supportsLanguage(const QString& languageCode) const override;
    QList<LiveSpeechResult> transcribe(std::span<const float> samples,
                                       const LiveDecodingOptions& options) override;
    std::unique_ptr<LiveSpeechStream> startStream(const LiveDecodingOptions& options) override;

private:
    std::shared_ptr<PocketSphinxDecoderPool> poolFor(const QString& languageCode) const;

    LiveSpeechEngineConfiguration m_configuration;
    mutable PocketSphinxModels m_models;
};
