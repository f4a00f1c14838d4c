/*
 * Checks whether an address answers as a speech-recognition or language-model server and returns a
 * Result whose summary is a message for the user. Both checks reject a bad address first, then GET
 * the /models endpoint for a list of model ids. The speech check then transcribes 16000 zero
 * samples and succeeds only if that returns. The language-model check succeeds on a model list
 * alone and otherwise sends a one-token chat completion. Addresses in messages pass through
 * shown().
 */
#include "platform/ServerConnectionCheck.h"

#include "platform/LocalServer.h"
#include "platform/SpeechRecognizerError.h"
#include "platform/SpeechServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <vector>

namespace ServerConnectionCheck {

namespace {

// listed is true for any 2xx reply whose data member is an array, even one without a usable id.
struct ModelList {
    bool listed = false; // the call answered with a model list
    LocalServer::PostResult reply;
    QStringList models;
};

QString shown(const QUrl& url) {
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveUserInfo | QUrl::RemoveQuery).toString();
}

// Replies are capped at 1 MiB. On a failed or non-2xx reply, or a body without a data array,
// listed stays false but reply is kept, so callers can still tell a connection failure or a
// timeout.
ModelList askModels(const QString& address, int timeoutMs) {
    ModelList list;
    LocalServer::PostOptions options;
    options.timeoutMs = timeoutMs;
    options.maximumReplyBytes = 1024 * 1024;
    list.reply = LocalServer::get(LocalServer::endpoint(address, QStringLiteral("/models")), options);
    if (list.reply.outcome != LocalServer::PostResult::Outcome::replied || list.reply.status < 200 ||
        list.reply.status > 299) {
        return list;
    }
    const QJsonDocument document = QJsonDocument::fromJson(list.reply.body);
    const QJsonValue data = document.object().value(QStringLiteral("data"));
    if (!data.isArray()) {
        return list;
    }
    list.listed = true;
    for (const QJsonValue& model : data.toArray()) {
        // Entries that are not objects or lack a string id give an empty id and are skipped; ids
        // are trimmed and cut to 200 characters.
        const QString id = model.toObject().value(QStringLiteral("id")).toString().trimmed();
        if (!id.isEmpty()) {
            list.models.append(id.left(200));
        }
    }
    return list;
}

// Why a request got no usable reply, for the sheet.
QString noReplyText(const LocalServer::PostResult& reply, const QString& where, int timeoutMs) {
    // The timeout is shown in whole seconds by integer division, so 2500 ms reads as 2. A 2xx
    // reply with an unusable body also takes the HTTP branch and names that status. Connection
    // failures and cancellations share the final cannot-connect text.
    switch (reply.outcome) {
    case LocalServer::PostResult::Outcome::timedOut:
        return QStringLiteral("「%1」から %2 秒以内に応答がありませんでした。")
            .arg(where)
            .arg(timeoutMs / 1000);
    case LocalServer::PostResult::Outcome::replied:
        return QStringLiteral("「%1」は HTTP %2 で応答しました。OpenAI 互換のサーバーか確認してください。")
            .arg(where)
            .arg(reply.status);
    case LocalServer::PostResult::Outcome::tooLarge:
        return QStringLiteral("「%1」の応答が大きすぎます。").arg(where);
    case LocalServer::PostResult::Outcome::connection:
    case LocalServer::PostResult::Outcome::cancelled:
        break;
    }
    return QStringLiteral("「%1」に接続できませんでした。サーバーが起動しているか、アドレスとポート番号を"
                          "確認してください。")
        .arg(where);
}

// "サーバー: whisper.cpp。モデル: a、b。" and a note on a model name the list does not hold.
QString describeAnswer(const Result& result, const QString& modelName) {
    QString text;
    if (!result.serverName.isEmpty()) {
        text += QStringLiteral("サーバー: ") + result.serverName + QStringLiteral("。");
    }
    if (!result.models.isEmpty()) {
        // At most five ids are shown, followed by a count of the rest: seven models show five
        // names and a count of 2.
        QStringList first = result.models.mid(0, 5);
        QString models = first.join(QStringLiteral("、"));
        if (result.models.size() > first.size()) {
            models += QStringLiteral(" ほか %1 件").arg(result.models.size() - first.size());
        }
        text += QStringLiteral("モデル: ") + models + QStringLiteral("。");
        const QString wanted = modelName.trimmed();
        // The missing-model note appears only when a list was shown, and the lookup is exact and
        // case-sensitive.
        if (!wanted.isEmpty() && !result.models.contains(wanted)) {
            text +=
                QStringLiteral("指定したモデル「") + wanted +
                QStringLiteral("」は一覧にありません(読み込み済みのモデルで応答するサーバーもあります)。");
        }
    }
    return text;
}

} // namespace

// Returns an empty string when the address is acceptable, else the message to show; a blank
// address is caught before parsing.
QString addressProblem(const QString& address) {
    if (address.trimmed().isEmpty()) {
        return QStringLiteral("アドレスを入力してください。");
    }
    if (!LocalServer::parseAddress(address).isValid()) {
        return QStringLiteral("アドレスは https://… か、このコンピューター上の http://127.0.0.1:… "
                              "(localhost)で入力してください。");
    }
    return {};
}

Result checkSpeechServer(const QString& address, const QString& modelName, int timeoutMs) {
    Result result;
    if (const QString problem = addressProblem(address); !problem.isEmpty()) {
        result.summary = problem;
        return result;
    }
    const QString where = shown(SpeechServerClient::endpoint(address));
    const ModelList list = askModels(address, timeoutMs);
    // Only a connection failure on /models ends the speech check. Timeouts, error statuses and
    // missing lists fall through to the transcription test, and whatever list was found is kept
    // for the summary.
    if (list.reply.outcome == LocalServer::PostResult::Outcome::connection) {
        result.summary = noReplyText(list.reply, where, timeoutMs);
        return result;
    }
    result.serverName = list.reply.server;
    result.models = list.models;

    SpeechServerConfiguration configuration;
    configuration.address = address;
    configuration.modelName = modelName.trimmed();
    configuration.timeoutMs = timeoutMs;
    LiveDecodingOptions options;
    options.language = QStringLiteral("ja");
    // The samples are sent with language "ja"; the transcript is discarded, and only whether
    // transcribe() returns matters.
    const std::vector<float> silence(16000, 0.0f);
    try {
        SpeechServerClient(configuration).transcribe(silence, options);
    } catch (const SpeechRecognizerError& error) {
        result.summary = QStringLiteral("「") + where +
                         QStringLiteral("」は文字起こしの要求に答えませんでした: ") +
                         error.localizedDescription();
        return result;
    }
    result.ok = true;
    result.summary = QStringLiteral("「") + where + QStringLiteral("」の音声認識サーバーが応答しました。") +
                     describeAnswer(result, modelName);
    return result;
}

Result checkLanguageModelServer(const QString& address, const QString& modelName, int timeoutMs) {
    Result result;
    if (const QString problem = addressProblem(address); !problem.isEmpty()) {
        result.summary = problem;
        return result;
    }
    const QUrl chat = LocalServer::endpoint(address, QStringLiteral("/chat/completions"));
    const QString where = shown(chat);
    const ModelList list = askModels(address, timeoutMs);
    result.serverName = list.reply.server;
    result.models = list.models;
    if (list.listed) {
        result.ok = true;
        result.summary = QStringLiteral("「") + where +
                         QStringLiteral("」の言語モデルサーバーが応答しました。") +
                         describeAnswer(result, modelName);
        return result;
    }
    // A connection failure or timeout ends the check; other outcomes, such as an error status or
    // an oversized reply, still get the chat probe.
    if (list.reply.outcome == LocalServer::PostResult::Outcome::connection ||
        list.reply.outcome == LocalServer::PostResult::Outcome::timedOut) {
        result.summary = noReplyText(list.reply, where, timeoutMs);
        return result;
    }
    // No model list: one token of a chat completion shows whether the call the assistants make answers.
    QJsonObject message{{QStringLiteral("role"), QStringLiteral("user")},
                        {QStringLiteral("content"), QStringLiteral("ping")}};
    // A blank model name is sent as "local", and max_tokens 1 keeps the answer to one token.
    const QJsonObject request{
        {QStringLiteral("model"),
         modelName.trimmed().isEmpty() ? QStringLiteral("local") : modelName.trimmed()},
        {QStringLiteral("messages"), QJsonArray{message}},
        {QStringLiteral("max_tokens"), 1},
        {QStringLiteral("stream"), false},
    };
    LocalServer::PostOptions options;
    options.timeoutMs = timeoutMs;
    options.maximumReplyBytes = 1024 * 1024;
    const LocalServer::PostResult reply = LocalServer::post(
        chat, "application/json", QJsonDocument(request).toJson(QJsonDocument::Compact), options);
    if (!reply.server.isEmpty()) {
        result.serverName = reply.server;
    }
    const QJsonObject body = QJsonDocument::fromJson(reply.body).object();
    // Success needs a 2xx reply whose JSON object has a choices array; anything else, including a
    // 2xx reply with another body, gets noReplyText.
    if (reply.outcome != LocalServer::PostResult::Outcome::replied || reply.status < 200 ||
        reply.status > 299 || !body.value(QStringLiteral("choices")).isArray()) {
        result.summary = noReplyText(reply, where, timeoutMs);
        return result;
    }
    // The model named in the answer, trimmed and cut to 200 characters, replaces the listed
    // models. describeAnswer then gets no model name, so no missing-model note is added.
    const QString answeringModel = body.value(QStringLiteral("model")).toString().trimmed().left(200);
    if (!answeringModel.isEmpty()) {
        result.models = {answeringModel};
    }
    result.ok = true;
    result.summary = QStringLiteral("「") + where + QStringLiteral("」の言語モデルサーバーが応答しました。") +
                     describeAnswer(result, QString());
    return result;
}

} // namespace ServerConnectionCheck
