#pragma once

// The on-device language model: whether one can be used, and one structured request — fixed instructions,
// one prompt, and a reply that is a JSON object of a given schema.
//
// Design note
// - Backends: a local model server the user runs and names in the settings (LocalLanguageModel, the
//   OpenAI-compatible chat endpoint of llama.cpp's server, Ollama and the like); "unavailable" when no
//   acceptable address is set; a scripted one for tests (ScriptedLanguageModel). Nothing is downloaded.
// - A schema is a record: named properties in declaration order, each with a type and a description that
//   guides the model. It is sent to the server as a structured-output constraint and, when the request asks
//   for it, also rendered into the prompt. The reply is checked against it before it is returned, so a
//   caller reads each property by its name and type without further checks.
// - respond() blocks and belongs on a worker thread; every call is a session of its own, nothing is kept
//   between calls. Failures are LanguageModelError.

#include "platform/DomainError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace ErrorDomains {
// A failure of the language model. code: a LanguageModelCode.
inline const QString languageModel = QStringLiteral("LanguageModel");
} // namespace ErrorDomains

enum class LanguageModelCode {
    // No language model is set up on this computer.
    unavailable = 1,
    // The model server does not answer at its address.
    connectionFailed = 2,
    // The server gave no whole answer in time.
    timedOut = 3,
    // The server refused the request (an HTTP error status).
    serverError = 4,
    // The answer could not be read as the record asked for.
    invalidReply = 5,
};

class LanguageModelError : public DomainError {
public:
    LanguageModelError(LanguageModelCode code, QString localizedDescription, QVariantMap userInfo = {})
        : DomainError(ErrorDomains::languageModel, static_cast<int>(code), std::move(localizedDescription),
                      std::move(userInfo)) {}

    LanguageModelCode modelCode() const { return static_cast<LanguageModelCode>(code()); }

    static LanguageModelError unavailable();
    // `address`: the server as the user named it; shown in the text.
    static LanguageModelError connectionFailed(const QString& address, const QString& reason);
    static LanguageModelError timedOut(const QString& address);
    // userInfo["serverMessage"]: the server's own message, when it gave one.
    static LanguageModelError serverError(int status, const QString& serverMessage);
    static LanguageModelError invalidReply(const QString& reason);
};

// The shape of a structured reply.
class GenerationSchema {
public:
    enum class Type { string, integer, number, boolean, array, object };

    struct Property {
        QString name;
        // The guide the model reads for this property.
        QString description;
        std::shared_ptr<const GenerationSchema> schema;
    };

    // An object with no properties.
    GenerationSchema() = default;

    static GenerationSchema string();
    static GenerationSchema integer();
    static GenerationSchema number();
    static GenerationSchema boolean();
    static GenerationSchema arrayOf(const GenerationSchema& element);
    // A record named `name` with its properties in declaration order.
    static GenerationSchema object(const QString& name, const QList<Property>& properties);
    static Property property(const QString& name, const QString& description, const GenerationSchema& schema);

    Type type() const { return m_type; }
    const QString& name() const { return m_name; }
    const QList<Property>& properties() const { return m_properties; }
    const GenerationSchema* element() const { return m_element.get(); }

    // The JSON Schema of this shape, compact, with properties in declaration order (so it cannot be built
    // with QJsonObject, which sorts keys). Every property is required; no other property is allowed.
    QByteArray jsonSchema() const;
    // Whether `value` has this shape. A whole number written as a double (3.0) counts as an integer.
    // Properties the schema does not name are ignored. On a mismatch, `where` names the first one.
    bool matches(const QJsonValue& value, QString* where = nullptr) const;

private:
    explicit GenerationSchema(Type type) : m_type(type) {}
    void writeSchema(QByteArray& out, const QString& description) const;

    Type m_type = Type::object;
    QString m_name;
    QList<Property> m_properties;
    std::shared_ptr<const GenerationSchema> m_element;
};

// Sampling settings; unset means the backend's default.
struct GenerationOptions {
    std::optional<double> temperature;
    std::optional<int> maximumResponseTokens;
    bool operator==(const GenerationOptions&) const = default;
};

struct LanguageModelRequest {
    QString instructions;
    QString prompt;
    GenerationSchema schema;
    // The schema is written into the prompt as well as sent as the constraint.
    bool includeSchemaInPrompt = true;
    GenerationOptions options;
};

class LanguageModel {
public:
    enum class Availability {
        available,
        // No server is named in the settings.
        notConfigured,
        // The named address is neither https nor http on this computer.
        addressRejected,
    };

    virtual ~LanguageModel() = default;

    // Cheap; asks nothing of the network. Evaluated before every request and for every drafting control.
    virtual Availability availability() const = 0;
    bool isAvailable() const { return availability() == Availability::available; }

    // One request; blocks. The reply matches request.schema. Throws LanguageModelError (unavailable when
    // the model cannot be used).
    virtual QJsonObject respond(const LanguageModelRequest& request) = 0;

    // The text that tells the model to answer in `schema`, as includeSchemaInPrompt adds it after the
    // prompt (after one empty line; the prompt alone when it is empty).
    static QString promptWithSchema(const QString& prompt, const GenerationSchema& schema);
};

// A model that is never available; every request fails with LanguageModelError::unavailable().
class UnavailableLanguageModel : public LanguageModel {
public:
    Availability availability() const override { return Availability::notConfigured; }
    QJsonObject respond(const LanguageModelRequest& request) override;
};

namespace LanguageModels {

// Preferences: the model server's address ("http://127.0.0.1:8080", the part before "/v1") and the model
// name sent with every request (servers that serve one model ignore it).
inline const QString serverURLKey = QStringLiteral("languageModelServerURL");
inline const QString modelNameKey = QStringLiteral("languageModelName");

// The model the settings name now: a LocalLanguageModel for an address that is set, else the unavailable
// one. Read anew on every call, so a change of the settings applies to the next request.
std::shared_ptr<LanguageModel> current();

// How the assistants get their model; tests hand in a scripted one.
using Provider = std::function<std::shared_ptr<LanguageModel>()>;
Provider defaultProvider();

} // namespace LanguageModels
