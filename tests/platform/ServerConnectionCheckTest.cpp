// The connection check of the server settings, against a loopback stand-in that speaks the
// OpenAI-compatible calls (model list, audio transcription, chat completions).

#include "platform/ServerConnectionCheck.h"

#include "LocalServerStandIn.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QTcpServer>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace server_connection_check_test {

using namespace ServerConnectionCheck;

namespace {

const QByteArray modelsPath = "/v1/models";
const QByteArray transcriptionPath = "/v1/audio/transcriptions";
const QByteArray chatPath = "/v1/chat/completions";

LocalServerStandIn::Reply modelList(const QStringList& ids) {
    QJsonArray data;
    for (const QString& id : ids) {
        data.append(QJsonObject{{"id", id}, {"object", "model"}});
    }
    return LocalServerStandIn::json(QJsonObject{{"object", "list"}, {"data", data}});
}

LocalServerStandIn::Reply silenceHeard() {
    return LocalServerStandIn::json(QJsonObject{
        {"task", "transcribe"}, {"language", "japanese"}, {"text", ""}, {"segments", QJsonArray{}}});
}

// An address on this computer where nothing listens.
QString closedAddress() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

} // namespace

TEST(ServerConnectionCheck, aSpeechServerIsTriedWithTheCallARecordingMakesAndNamedByWhatAnswered) {
    TestSupport::ScopedTestRoot root;
    LocalServerStandIn server;
    server.setServerName("whisper.cpp/1.7");
    server.setReply(transcriptionPath, silenceHeard());

    // whisper.cpp's server has no model list: the transcription alone decides.
    Result result = checkSpeechServer(server.address(), QString(), 5000);
    EXPECT_TRUE(result.ok) << result.summary.toStdString();
    EXPECT_EQ(result.serverName, "whisper.cpp/1.7");
    EXPECT_EQ(result.summary,
              "「" + server.address() + "」の音声認識サーバーが応答しました。サーバー: whisper.cpp/1.7。");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, modelsPath);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].path, transcriptionPath);
    EXPECT_EQ(requests[1].formValue("model"), "whisper-1");
    // The sent file is 44 + 16000 × 2 = 32044 bytes: a 44-byte WAV header followed by 16000
    // samples of two bytes each.
    EXPECT_EQ(requests[1].formValue("file").size(), 44 + 16000 * 2) << "one second of 16 kHz 16-bit audio";

    // A server with a list: the models are named, and a model name it does not list is said.
    server.setReply(modelsPath, modelList({"ggml-small", "ggml-medium"}));
    // The address already ends in "/v1", yet the models are found at /v1/models, so the check does
    // not add the segment a second time; "large-v3" is absent from the list and must be named in
    // the summary.
    result = checkSpeechServer(server.address() + "/v1", "large-v3", 5000);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.models, (QStringList{"ggml-small", "ggml-medium"}));
    EXPECT_TRUE(result.summary.contains("モデル: ggml-small、ggml-medium。")) << result.summary.toStdString();
    EXPECT_TRUE(result.summary.contains("指定したモデル「large-v3」は一覧にありません"))
        << result.summary.toStdString();
    // A given model name replaces the default in the transcription form.
    EXPECT_EQ(server.requests().last().formValue("model"), "large-v3");
}

TEST(ServerConnectionCheck, aLanguageModelServerIsKnownByItsModelsOrByOneTinyChat) {
    TestSupport::ScopedTestRoot root;
    LocalServerStandIn server;
    server.setServerName("llama.cpp");
    // Seven ids: the summary names the first five and counts the other 7 − 5 = 2 as "ほか 2 件",
    // while result.models keeps all seven.
    const QStringList many{"a", "b", "c", "d", "e", "qwen2.5-7b", "g"};
    server.setReply(modelsPath, modelList(many));
    Result result = checkLanguageModelServer(server.address(), "qwen2.5-7b", 5000);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.models, many);
    EXPECT_EQ(
        result.summary,
        "「" + server.address() +
            "」の言語モデルサーバーが応答しました。サーバー: llama.cpp。モデル: a、b、c、d、e ほか 2 件。");
    // A listed server gets only the GET for its model list, with no chat request.
    EXPECT_EQ(server.requests().size(), 1) << "a listed server is not asked to generate";

    // Without the list call: one token of chat, and the model that answered it.
    server.setReply(modelsPath, LocalServerStandIn::json(QJsonObject{{"error", "not found"}}, 404));
    server.setReply(chatPath,
                    LocalServerStandIn::json(QJsonObject{
                        {"model", "gemma-2"},
                        {"choices", QJsonArray{QJsonObject{
                                        {"message", QJsonObject{{"role", "assistant"}, {"content", "p"}}},
                                        {"finish_reason", "length"}}}}}));
    result = checkLanguageModelServer(server.address(), "gemma-2", 5000);
    EXPECT_TRUE(result.ok) << result.summary.toStdString();
    EXPECT_EQ(result.models, QStringList{"gemma-2"});
    EXPECT_TRUE(result.summary.endsWith("モデル: gemma-2。")) << result.summary.toStdString();
    const auto chat = server.requests().last();
    EXPECT_EQ(chat.path, chatPath);
    // max_tokens of 1 keeps the generation to one token, and the requested model is passed through
    // unchanged.
    EXPECT_EQ(chat.json().value("max_tokens").toInt(), 1);
    EXPECT_EQ(chat.json().value("model").toString(), "gemma-2");
}

TEST(ServerConnectionCheck, whatFailsIsSaidPlainly) {
    TestSupport::ScopedTestRoot root;
    LocalServerStandIn server;
    server.setReply(transcriptionPath,
                    LocalServerStandIn::json(QJsonObject{{"error", "model not loaded"}}, 500));
    // Computed once and shared by both "nothing listening" cases.
    const QString closed = closedAddress();
    struct Case {
        const char* name;
        bool speech;
        QString address;
        QString summaryPart;
    };
    const QList<Case> cases{
        {"empty address", true, "  ", "アドレスを入力してください。"},
        {"plain http to another computer", false, "http://192.0.2.7:8080",
         "このコンピューター上の http://127.0.0.1"},
        {"nothing listening (speech)", true, closed, "に接続できませんでした。サーバーが起動しているか"},
        {"nothing listening (model)", false, closed, "に接続できませんでした。サーバーが起動しているか"},
        {"speech server refuses", true, server.address(), "は文字起こしの要求に答えませんでした"},
        {"no model list and no chat", false, server.address(), "は HTTP 404 で応答しました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result =
            c.speech ? checkSpeechServer(c.address, {}, 5000) : checkLanguageModelServer(c.address, {}, 5000);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.summary.contains(c.summaryPart)) << result.summary.toStdString();
    }
    // https to any host and http to localhost both pass, so only plain http to another computer is
    // reported as an address problem.
    EXPECT_TRUE(addressProblem("https://models.example.org").isEmpty());
    EXPECT_TRUE(addressProblem("http://localhost:11434").isEmpty());
}

} // namespace server_connection_check_test
