#pragma once

// A scripted stand-in of the language model, for tests of the code above it: replies set beforehand (taken
// in order), failures, a chosen availability, and a record of every request as it was asked.
//
// A reply that does not match the request's schema fails with LanguageModelError::invalidReply, as the real
// backend's check would. Thread-safe; the `beforeReturn` hook runs on the calling thread outside the lock,
// so a test can hold a request open while it looks at what happens meanwhile.

#include "platform/LanguageModel.h"

#include <QList>
#include <exception>
#include <functional>
#include <mutex>
#include <variant>

class ScriptedLanguageModel : public LanguageModel {
public:
    struct Call {
        QString instructions;
        QString prompt;
        QString schemaName;
        QByteArray jsonSchema;
        bool includeSchemaInPrompt = false;
        GenerationOptions options;
    };

    void setAvailability(Availability availability);
    // The next request gets this reply, or fails with this error.
    void enqueueReply(const QJsonObject& reply);
    void enqueueFailure(std::exception_ptr error);
    // Once the queue is empty, every request gets this reply (none: fails with invalidReply).
    void setDefaultReply(const QJsonObject& reply);
    void setBeforeReturn(std::function<void()> hook);

    QList<Call> calls() const;
    qsizetype callCount() const;

    Availability availability() const override;
    QJsonObject respond(const LanguageModelRequest& request) override;

private:
    mutable std::mutex m_mutex;
    Availability m_availability = Availability::available;
    QList<std::variant<QJsonObject, std::exception_ptr>> m_queue;
    std::optional<QJsonObject> m_defaultReply;
    std::function<void()> m_beforeReturn;
    QList<Call> m_calls;
};
