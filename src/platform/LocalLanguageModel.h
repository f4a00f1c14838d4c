#pragma once

// The language model of a local model server that the user runs and names in the settings: the
// OpenAI-compatible chat completions endpoint ("<address>/v1/chat/completions") that llama.cpp's server,
// Ollama and similar servers offer.
//
// One request per respond(): a system message with the instructions, a user message with the prompt (and
// the schema rendered into it when asked), and the schema as the "response_format" constraint
// ({"type":"json_schema", …}), not streamed. The first choice's message content is read as a JSON object
// (a Markdown code fence around it is tolerated) and checked against the schema. A reply cut short by the
// token limit is not read. Only https addresses, or http on this computer, are used.

#include "platform/LanguageModel.h"

#include <QUrl>

class LocalLanguageModel : public LanguageModel {
public:
    struct Configuration {
        // As the user typed it: "http://127.0.0.1:8080" or "http://localhost:11434/v1".
        QString address;
        // Sent as "model"; empty sends "local".
        QString modelName;
        int timeoutMs = 180'000;
    };

    explicit LocalLanguageModel(Configuration configuration);

    // The chat endpoint of an address, or an invalid URL when the address is not acceptable.
    static QUrl endpoint(const QString& address);
    // The request body of `request` (JSON, properties in the order above).
    QByteArray requestBody(const LanguageModelRequest& request) const;
    // The record in a chat completions reply body. Throws LanguageModelError::invalidReply.
    static QJsonObject parseReply(const QByteArray& body, const GenerationSchema& schema);

    Availability availability() const override;
    QJsonObject respond(const LanguageModelRequest& request) override;

private:
    Configuration m_configuration;
};
