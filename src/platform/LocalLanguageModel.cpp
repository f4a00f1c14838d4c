/*
 * Sends one chat-completions request to the configured server and turns its reply into a record
 * checked against the schema. respond() gets the URL from LocalServer::endpoint, builds the body
 * with requestBody(), posts it, maps each transport outcome and each non-2xx status to a
 * LanguageModelError, and hands a 2xx body to parseReply(). availability() applies the same
 * endpoint check, so an address it reports as available is one respond() will post to. Only the
 * configuration is kept between calls.
 */
#include "platform/LocalLanguageModel.h"

#include "platform/LocalServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// Serialises the text as the only element of a compact JSON array and strips the brackets, which
// leaves a quoted and escaped JSON string literal; for example, a"b becomes "a\"b".
QByteArray jsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{QJsonValue(text)}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The text between a leading "```" line (with or without a language) and a closing "```", or the text.
QString withoutCodeFence(const QString& content) {
    QString text = content.trimmed();
    if (!text.startsWith(QStringLiteral("```"))) {
        return text;
    }
    // A fence with no line break, such as "```{}", is returned whole and then fails to parse in
    // parseReply.
    const qsizetype firstLineEnd = text.indexOf(QLatin1Char('\n'));
    if (firstLineEnd < 0) {
        return text;
    }
    text = text.mid(firstLineEnd + 1);
    // Only a closing fence at the very end is removed, so "```json\n{\"a\":1}\n```" becomes
    // {"a":1} after the final trim.
    if (text.endsWith(QStringLiteral("```"))) {
        text.chop(3);
    }
    return text.trimmed();
}

// Accepts the error both as a bare string and as an object with a message; a body that is not
// JSON, or that has neither form, gives an empty string.
QString serverMessageOf(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue error = document.object().value(QStringLiteral("error"));
    if (error.isString()) {
        return error.toString();
    }
    return error.toObject().value(QStringLiteral("message")).toString();
}

} // namespace

LocalLanguageModel::LocalLanguageModel(Configuration configuration)
    : m_configuration(std::move(configuration)) {}

QUrl LocalLanguageModel::endpoint(const QString& address) {
    return LocalServer::endpoint(address, QStringLiteral("/chat/completions"));
}

LanguageModel::Availability LocalLanguageModel::availability() const {
    if (m_configuration.address.trimmed().isEmpty()) {
        return Availability::notConfigured;
    }
    return endpoint(m_configuration.address).isValid() ? Availability::available
                                                       : Availability::addressRejected;
}

QByteArray LocalLanguageModel::requestBody(const LanguageModelRequest& request) const {
    const QString model =
        m_configuration.modelName.isEmpty() ? QStringLiteral("local") : m_configuration.modelName;
    const QString prompt = request.includeSchemaInPrompt
                               ? LanguageModel::promptWithSchema(request.prompt, request.schema)
                               : request.prompt;
    const QString schemaName =
        request.schema.name().isEmpty() ? QStringLiteral("Reply") : request.schema.name();
    // The body is assembled by hand so its keys stay in this order and the bytes from jsonSchema()
    // are embedded unchanged, in declaration order; every text passes through jsonString, so
    // quotes and line breaks in the instructions or prompt are escaped.
    QByteArray body = "{\"model\":" + jsonString(model) +
                      ",\"messages\":[{\"role\":\"system\",\"content\":" + jsonString(request.instructions) +
                      "},{\"role\":\"user\",\"content\":" + jsonString(prompt) +
                      "}],\"response_format\":{\"type\":\"json_schema\",\"json_schema\":{" +
                      "\"name\":" + jsonString(schemaName) +
                      ",\"strict\":true,\"schema\":" + request.schema.jsonSchema() + "}},\"stream\":false";
    // Each sampling setting is added only when it is set, so an unset one leaves the server's
    // default; the closing brace below completes the top-level object after them.
    if (request.options.temperature) {
        body += ",\"temperature\":" + QByteArray::number(*request.options.temperature);
    }
    if (request.options.maximumResponseTokens) {
        body += ",\"max_tokens\":" + QByteArray::number(*request.options.maximumResponseTokens);
    }
    body += '}';
    return body;
}

QJsonObject LocalLanguageModel::parseReply(const QByteArray& body, const GenerationSchema& schema) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        throw LanguageModelError::invalidReply(QStringLiteral("the reply is not a JSON object"));
    }
    const QJsonArray choices = document.object().value(QStringLiteral("choices")).toArray();
    if (choices.isEmpty() || !choices.first().isObject()) {
        throw LanguageModelError::invalidReply(QStringLiteral("no choice in the reply"));
    }
    const QJsonObject choice = choices.first().toObject();
    // A reply that stopped at the token limit is rejected before its content is read, so a
    // truncated record is reported as cut rather than as unparsable.
    if (choice.value(QStringLiteral("finish_reason")).toString() == QStringLiteral("length")) {
        throw LanguageModelError::invalidReply(QStringLiteral("the reply was cut at the token limit"));
    }
    const QJsonValue content =
        choice.value(QStringLiteral("message")).toObject().value(QStringLiteral("content"));
    if (!content.isString()) {
        throw LanguageModelError::invalidReply(QStringLiteral("the message has no text content"));
    }
    // The same parseError is reused, and fromJson sets it again for the content.
    const QJsonDocument record =
        QJsonDocument::fromJson(withoutCodeFence(content.toString()).toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !record.isObject()) {
        throw LanguageModelError::invalidReply(QStringLiteral("the content is not a JSON object"));
    }
    QString where;
    // On a mismatch, matches() names the first failing property in where, and that name ends the
    // error text.
    if (!schema.matches(record.object(), &where)) {
        throw LanguageModelError::invalidReply(QStringLiteral("the record does not match the schema at ") +
                                               where);
    }
    return record.object();
}

QJsonObject LocalLanguageModel::respond(const LanguageModelRequest& request) {
    const QUrl url = endpoint(m_configuration.address);
    // An address that endpoint() rejects fails as unavailable, which matches what availability()
    // reports for it.
    if (!url.isValid()) {
        throw LanguageModelError::unavailable();
    }
    LocalServer::PostOptions options;
    options.timeoutMs = m_configuration.timeoutMs;
    const LocalServer::PostResult result =
        LocalServer::post(url, "application/json", requestBody(request), options);
    // The address shown in error messages keeps only the scheme, host and port.
    const QString shown = url.adjusted(QUrl::RemovePath | QUrl::RemoveUserInfo).toString();
    switch (result.outcome) {
    case LocalServer::PostResult::Outcome::replied:
        break;
    case LocalServer::PostResult::Outcome::timedOut:
        throw LanguageModelError::timedOut(shown);
    case LocalServer::PostResult::Outcome::tooLarge:
        throw LanguageModelError::invalidReply(QStringLiteral("the reply is too large"));
    // A connection failure and a cancellation both become connectionFailed and carry the
    // transport's reason.
    case LocalServer::PostResult::Outcome::connection:
    case LocalServer::PostResult::Outcome::cancelled:
        throw LanguageModelError::connectionFailed(shown, result.reason);
    }
    // Any status outside 200–299, including a 3xx because send() follows no redirects, becomes
    // serverError with the server's own message when one can be read.
    if (result.status < 200 || result.status > 299) {
        throw LanguageModelError::serverError(result.status, serverMessageOf(result.body));
    }
    return parseReply(result.body, request.schema);
}
