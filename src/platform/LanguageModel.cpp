/*
 * Holds the language-model errors, a JSON-schema description of the reply wanted, and the choice
 * of model. Each error factory pairs a code with a user message and, where useful, a details map.
 * GenerationSchema is a tree of types: array elements and property schemas are shared through
 * shared_ptr to const, and objects keep their named properties in order. The tree writes itself as
 * JSON Schema text for the prompt (promptWithSchema) and checks a parsed reply with matches, which
 * reports the path of the first mismatch. LanguageModels::current reads the preferences on every
 * call and picks a local server model, or one whose respond always throws unavailable.
 */
#include "platform/LanguageModel.h"

#include "platform/LocalLanguageModel.h"
#include "platform/LocalServer.h"
#include "platform/Preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

// ---- Errors -------------------------------------------------------------------------------------------

LanguageModelError LanguageModelError::unavailable() {
    // A fixed message with no details map, since no address is known yet.
    return LanguageModelError(
        LanguageModelCode::unavailable,
        QStringLiteral("言語モデルが使えません。設定で、この端末で動かしている言語モデルのサーバーの"
                       "アドレスを指定してください。"));
}

// The address goes into the message; the reason stays in the details under "reason" and is not
// part of the text.
LanguageModelError LanguageModelError::connectionFailed(const QString& address, const QString& reason) {
    return LanguageModelError(
        LanguageModelCode::connectionFailed,
        QStringLiteral("言語モデルのサーバー(%1)に接続できませんでした。サーバーが起動しているか、"
                       "設定のアドレスを確かめてください。")
            .arg(address),
        {{"reason", reason}});
}

LanguageModelError LanguageModelError::timedOut(const QString& address) {
    return LanguageModelError(
        LanguageModelCode::timedOut,
        QStringLiteral("言語モデルのサーバー(%1)が時間内に応答しませんでした。").arg(address));
}

// serverMessage is added only when non-empty, so a missing key means the server sent no text.
LanguageModelError LanguageModelError::serverError(int status, const QString& serverMessage) {
    QVariantMap info{{"status", status}};
    if (!serverMessage.isEmpty()) {
        info.insert(QStringLiteral("serverMessage"), serverMessage);
    }
    return LanguageModelError(
        LanguageModelCode::serverError,
        QStringLiteral("言語モデルのサーバーがエラーを返しました(HTTP %1)。").arg(status), info);
}

LanguageModelError LanguageModelError::invalidReply(const QString& reason) {
    return LanguageModelError(LanguageModelCode::invalidReply,
                              QStringLiteral("言語モデルの返答を読み取れませんでした。もう一度試すか、"
                                             "別のモデルを使ってください。"),
                              {{"reason", reason}});
}

// ---- Schema -------------------------------------------------------------------------------------------

namespace {

// `text` as a JSON string literal.
QByteArray jsonString(const QString& text) {
    // Serialises a one-element array and cuts off the brackets, leaving the quoted, escaped
    // literal: text a"b gives ["a\"b"], then "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{QJsonValue(text)}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray typeName(GenerationSchema::Type type) {
    switch (type) {
    case GenerationSchema::Type::string:
        return "string";
    case GenerationSchema::Type::integer:
        return "integer";
    case GenerationSchema::Type::number:
        return "number";
    case GenerationSchema::Type::boolean:
        return "boolean";
    case GenerationSchema::Type::array:
        return "array";
    case GenerationSchema::Type::object:
        return "object";
    }
    // Reached only for a value outside the enumerators.
    return "object";
}

} // namespace

GenerationSchema GenerationSchema::string() {
    return GenerationSchema(Type::string);
}
GenerationSchema GenerationSchema::integer() {
    return GenerationSchema(Type::integer);
}
GenerationSchema GenerationSchema::number() {
    return GenerationSchema(Type::number);
}
GenerationSchema GenerationSchema::boolean() {
    return GenerationSchema(Type::boolean);
}

GenerationSchema GenerationSchema::arrayOf(const GenerationSchema& element) {
    GenerationSchema schema(Type::array);
    // The element is copied into a shared_ptr to const, so copies of this schema share one element
    // tree.
    schema.m_element = std::make_shared<const GenerationSchema>(element);
    return schema;
}

GenerationSchema GenerationSchema::object(const QString& name, const QList<Property>& properties) {
    GenerationSchema schema(Type::object);
    schema.m_name = name;
    schema.m_properties = properties;
    return schema;
}

GenerationSchema::Property GenerationSchema::property(const QString& name, const QString& description,
                                                      const GenerationSchema& schema) {
    return Property{name, description, std::make_shared<const GenerationSchema>(schema)};
}

// The description comes from the enclosing property, because it belongs to the property, not the
// type; the top level and array items get none.
void GenerationSchema::writeSchema(QByteArray& out, const QString& description) const {
    out += "{\"type\":\"" + typeName(m_type) + '"';
    if (!m_name.isEmpty()) {
        out += ",\"title\":" + jsonString(m_name);
    }
    if (!description.isEmpty()) {
        out += ",\"description\":" + jsonString(description);
    }
    // An array built without an element writes no "items".
    if (m_type == Type::array && m_element) {
        out += ",\"items\":";
        m_element->writeSchema(out, QString());
    }
    // Every property is listed under "required", and extra keys are forbidden. Example:
    // object("P", {a: string}) writes
    // {"type":"object","title":"P","properties":{"a":{"type":"string"}},"required":["a"],"additionalProperties":false}.
    if (m_type == Type::object) {
        out += ",\"properties\":{";
        QByteArray required;
        for (qsizetype i = 0; i < m_properties.size(); ++i) {
            const Property& property = m_properties[i];
            if (i > 0) {
                out += ',';
                required += ',';
            }
            out += jsonString(property.name) + ':';
            property.schema->writeSchema(out, property.description);
            required += jsonString(property.name);
        }
        out += "},\"required\":[" + required + "],\"additionalProperties\":false";
    }
    out += '}';
}

QByteArray GenerationSchema::jsonSchema() const {
    QByteArray out;
    writeSchema(out, QString());
    return out;
}

// `where` may be null; when given, it receives the first mismatch's path, built innermost first
// and prefixed on the way out.
bool GenerationSchema::matches(const QJsonValue& value, QString* where) const {
    const auto fail = [where](const QString& place) {
        if (where) {
            *where = place;
        }
        return false;
    };
    switch (m_type) {
    case Type::string:
        return value.isString() || fail(QStringLiteral("string"));
    case Type::boolean:
        return value.isBool() || fail(QStringLiteral("boolean"));
    case Type::number:
        // NaN and infinities are refused even though they are doubles.
        return (value.isDouble() && std::isfinite(value.toDouble())) || fail(QStringLiteral("number"));
    // Needs a finite whole number within the magnitude bound: 3.0 passes, while 3.5 fails with
    // "integer".
    case Type::integer: {
        const double number = value.toDouble();
        return (value.isDouble() && std::isfinite(number) && std::floor(number) == number &&
                std::fabs(number) <= 9007199254740992.0) ||
               fail(QStringLiteral("integer"));
    }
    case Type::array: {
        if (!value.isArray()) {
            return fail(QStringLiteral("array"));
        }
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            // With no element schema, any element passes. A failing third element that should be a
            // string gives "[2]string".
            if (m_element && !m_element->matches(array.at(i), where)) {
                if (where) {
                    *where = QStringLiteral("[%1]").arg(i) + *where;
                }
                return false;
            }
        }
        return true;
    }
    case Type::object: {
        if (!value.isObject()) {
            return fail(QStringLiteral("object"));
        }
        const QJsonObject object = value.toObject();
        // Only the listed properties are checked; extra keys pass here. A property "tags" whose
        // second element is no string gives "tags.[1]string".
        for (const Property& property : m_properties) {
            if (!object.contains(property.name)) {
                // A missing property is reported as "name: missing", with no type.
                return fail(property.name + QStringLiteral(": missing"));
            }
            if (!property.schema->matches(object.value(property.name), where)) {
                if (where) {
                    *where = property.name + QStringLiteral(".") + *where;
                }
                return false;
            }
        }
        return true;
    }
    }
    return false;
}

// ---- Models -------------------------------------------------------------------------------------------

QString LanguageModel::promptWithSchema(const QString& prompt, const GenerationSchema& schema) {
    // The instruction follows the prompt after a blank line; an empty prompt gives the instruction
    // alone.
    const QString instruction =
        QStringLiteral("次の JSON スキーマに従う JSON オブジェクトだけで答えてください。\n") +
        QString::fromUtf8(schema.jsonSchema());
    return prompt.isEmpty() ? instruction : prompt + QStringLiteral("\n\n") + instruction;
}

QJsonObject UnavailableLanguageModel::respond(const LanguageModelRequest&) {
    // Always throws; callers see this error on every request.
    throw LanguageModelError::unavailable();
}

namespace LanguageModels {

std::shared_ptr<LanguageModel> current() {
    // Read on every call, so a changed setting applies from the next call on; a blank address
    // means the unavailable model.
    const QString address = Preferences::shared().stringValue(serverURLKey).value_or(QString()).trimmed();
    if (address.isEmpty()) {
        return std::make_shared<UnavailableLanguageModel>();
    }
    LocalLanguageModel::Configuration configuration;
    configuration.address = address;
    // An empty model name is passed on as it is.
    configuration.modelName = Preferences::shared().stringValue(modelNameKey).value_or(QString()).trimmed();
    return std::make_shared<LocalLanguageModel>(configuration);
}

Provider defaultProvider() {
    // Each call of the provider calls current() anew, so it uses the preferences of that moment,
    // not those at the time the provider was made.
    return [] { return current(); };
}

} // namespace LanguageModels
