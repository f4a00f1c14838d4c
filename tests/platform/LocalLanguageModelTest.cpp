// The language model of a local model server, against a loopback stand-in that speaks the
// OpenAI-compatible chat completions format with a structured reply.

#include "platform/LocalLanguageModel.h"

#include "LocalServerStandIn.h"
#include "platform/Preferences.h"
#include "platform/ScriptedLanguageModel.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Every reply in these tests is served at this path. The recorded requests show the model posts
// there even when its address ends in /v1/.
const QByteArray chatPath = "/v1/chat/completions";

// A list of segments, each with a title and a first and last index. The property order here is the
// order the request body must keep.
GenerationSchema topicsSchema() {
    using GS = GenerationSchema;
    const GS segment = GS::object("TopicSegment", {GS::property("title", "見出し", GS::string()),
                                                   GS::property("startIndex", "最初", GS::integer()),
                                                   GS::property("endIndex", "最後", GS::integer())});
    return GS::object("TopicSegmentList", {GS::property("topics", "リスト", GS::arrayOf(segment))});
}

// A chat completions reply whose message content is `content`.
LocalServerStandIn::Reply chatReply(const QString& content, const QString& finishReason = "stop") {
    // finish_reason defaults to "stop"; "length" stands for a reply cut off at the token limit.
    return LocalServerStandIn::json(QJsonObject{
        {"id", "chatcmpl-1"},
        {"object", "chat.completion"},
        {"choices",
         QJsonArray{QJsonObject{{"index", 0},
                                {"message", QJsonObject{{"role", "assistant"}, {"content", content}}},
                                {"finish_reason", finishReason}}}}});
}

// The instructions and prompt contain line breaks and Japanese text, so the tests see both reach
// the server intact. includeSchemaInPrompt is left at its default, which the scripted-model test
// shows is true.
LanguageModelRequest request() {
    LanguageModelRequest r;
    r.instructions = "あなたは編集者です。\n二行目";
    r.prompt = "[0] こんにちは\n[2] さようなら";
    r.schema = topicsSchema();
    return r;
}

// The model takes an address, a model name and a timeout in milliseconds. With no name, the
// request names the model "local".
LocalLanguageModel modelAt(const QString& address, int timeoutMs = 5000, const QString& name = {}) {
    return LocalLanguageModel({address, name, timeoutMs});
}

// One segment that fits topicsSchema.
const char* topicsJson = R"({"topics":[{"title":"あいさつ","startIndex":0,"endIndex":2}]})";

} // namespace

// Traces one call. It is a single JSON POST with streaming off and no temperature or max_tokens
// while the options are unset. The instructions are the system message, and the user message is
// the prompt, an empty line and the schema text. response_format has type json_schema, named after
// the root object, and its list keeps its description and requires all three item properties.
TEST(LocalLanguageModel, sendsInstructionsPromptAndSchemaAndReadsTheStructuredReply) {
    LocalServerStandIn server;
    server.setReply(chatPath, chatReply(QString::fromUtf8(topicsJson)));
    LocalLanguageModel model = modelAt(server.address(), 5000, "qwen2.5:7b");

    const QJsonObject reply = model.respond(request());

    EXPECT_EQ(reply.value("topics").toArray().first().toObject().value("title").toString(), "あいさつ");
    ASSERT_EQ(server.requests().size(), 1);
    const auto sent = server.requests().first();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_TRUE(sent.headers.value("content-type").startsWith("application/json"));
    const QJsonObject body = sent.json();
    EXPECT_EQ(body.value("model").toString(), "qwen2.5:7b");
    EXPECT_FALSE(body.value("stream").toBool(true));
    EXPECT_FALSE(body.contains("temperature")); // default options: the server's own
    EXPECT_FALSE(body.contains("max_tokens"));
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value("role").toString(), "system");
    EXPECT_EQ(messages[0].toObject().value("content").toString(), request().instructions);
    EXPECT_EQ(messages[1].toObject().value("role").toString(), "user");
    // The schema is in the prompt too, after the prompt and an empty line.
    const QString user = messages[1].toObject().value("content").toString();
    EXPECT_TRUE(user.startsWith(request().prompt + "\n\n")) << user.toStdString();
    EXPECT_TRUE(user.contains(QString::fromUtf8(topicsSchema().jsonSchema())));
    // The constraint: a JSON schema with the properties in declaration order (not sorted).
    const QJsonObject format = body.value("response_format").toObject();
    EXPECT_EQ(format.value("type").toString(), "json_schema");
    EXPECT_EQ(format.value("json_schema").toObject().value("name").toString(), "TopicSegmentList");
    // The order is checked on the raw bytes because a parsed QJsonObject keeps its keys sorted,
    // which would hide it.
    const QByteArray raw = sent.body;
    const qsizetype title = raw.indexOf("\"title\":{");
    const qsizetype start = raw.indexOf("\"startIndex\"");
    const qsizetype end = raw.indexOf("\"endIndex\"");
    EXPECT_TRUE(title > 0 && title < start && start < end) << raw.toStdString();
    const QJsonObject items = format.value("json_schema")
                                  .toObject()
                                  .value("schema")
                                  .toObject()
                                  .value("properties")
                                  .toObject()
                                  .value("topics")
                                  .toObject();
    EXPECT_EQ(items.value("description").toString(), "リスト");
    EXPECT_EQ(items.value("items").toObject().value("required").toArray(),
              (QJsonArray{"title", "startIndex", "endIndex"}));
}

// An address ending in /v1/ still posts to /v1/chat/completions, and a reply wrapped in a json
// code fence is read as the JSON inside it.
TEST(LocalLanguageModel, acceptsAnAddressEndingInV1AndAFencedReply) {
    LocalServerStandIn server;
    server.setReply(chatPath, chatReply(QStringLiteral("```json\n") + topicsJson + "\n```"));
    LocalLanguageModel model = modelAt(server.address() + "/v1/");
    EXPECT_EQ(model.respond(request()).value("topics").toArray().size(), 1);
    EXPECT_EQ(server.requests().first().path, chatPath);
    EXPECT_EQ(server.requests().first().json().value("model").toString(), "local");
}

// Options that are set are sent as temperature and max_tokens. With includeSchemaInPrompt off, the
// user message is exactly the prompt.
TEST(LocalLanguageModel, sendsSetOptions) {
    LocalServerStandIn server;
    server.setReply(chatPath, chatReply(QString::fromUtf8(topicsJson)));
    LocalLanguageModel model = modelAt(server.address());
    LanguageModelRequest r = request();
    r.options.temperature = 0.5;
    r.options.maximumResponseTokens = 300;
    r.includeSchemaInPrompt = false;
    model.respond(r);
    const QJsonObject body = server.requests().first().json();
    EXPECT_DOUBLE_EQ(body.value("temperature").toDouble(), 0.5);
    EXPECT_EQ(body.value("max_tokens").toInt(), 300);
    EXPECT_EQ(body.value("messages").toArray()[1].toObject().value("content").toString(), r.prompt);
}

TEST(LocalLanguageModel, failuresCarryTheirJapaneseText) {
    struct Case {
        const char* name;
        LocalServerStandIn::Reply reply;
        LanguageModelCode code;
        const char* textPart;
    };
    const QList<Case> cases = {
        {"server error",
         LocalServerStandIn::json({{"error", QJsonObject{{"message", "model not loaded"}}}}, 500),
         LanguageModelCode::serverError, "HTTP 500"},
        {"not JSON content", chatReply("トピックは3つです"), LanguageModelCode::invalidReply,
         "読み取れません"},
        {"wrong shape", chatReply(R"({"topics":[{"title":"a","startIndex":"0","endIndex":1}]})"),
         LanguageModelCode::invalidReply, "読み取れません"},
        {"missing property", chatReply(R"({"topics":[{"title":"a","startIndex":0}]})"),
         LanguageModelCode::invalidReply, "読み取れません"},
        {"cut at the token limit", chatReply(QString::fromUtf8(topicsJson), "length"),
         LanguageModelCode::invalidReply, "読み取れません"},
        {"no choices", LocalServerStandIn::json({{"choices", QJsonArray{}}}), LanguageModelCode::invalidReply,
         "読み取れません"},
        {"dropped", LocalServerStandIn::dropped(), LanguageModelCode::connectionFailed,
         "接続できませんでした"},
        {"no answer in time", LocalServerStandIn::silent(), LanguageModelCode::timedOut,
         "時間内に応答しませんでした"},
    };
    for (const Case& c : cases) {
        LocalServerStandIn server;
        server.setReply(chatPath, c.reply);
        LocalLanguageModel model = modelAt(server.address(), 400);
        try {
            model.respond(request());
            // ADD_FAILURE, unlike FAIL, does not return, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const LanguageModelError& error) {
            EXPECT_EQ(error.modelCode(), c.code) << c.name;
            EXPECT_TRUE(error.localizedDescription().contains(QString::fromUtf8(c.textPart)))
                << c.name << ": " << error.localizedDescription().toStdString();
        }
    }
}

TEST(LocalLanguageModel, aServerThatIsNotRunningIsAClearConnectionFailure) {
    QString address;
    {
        LocalServerStandIn server; // its port is free again once it is gone
        address = server.address();
    }
    LocalLanguageModel model = modelAt(address, 2000);
    try {
        model.respond(request());
        FAIL() << "no failure";
    } catch (const LanguageModelError& error) {
        EXPECT_EQ(error.modelCode(), LanguageModelCode::connectionFailed);
        EXPECT_TRUE(error.localizedDescription().contains(address))
            << error.localizedDescription().toStdString();
    }
}

TEST(LocalLanguageModel, onlyHttpsOrThisComputerIsUsed) {
    struct Case {
        const char* address;
        LanguageModel::Availability availability;
    };
    const QList<Case> cases = {
        {"http://127.0.0.1:8080", LanguageModel::Availability::available},
        {"http://localhost:11434/v1", LanguageModel::Availability::available},
        {"http://[::1]:8080", LanguageModel::Availability::available},
        {"https://llm.example.org", LanguageModel::Availability::available},
        {"http://192.168.1.20:8080", LanguageModel::Availability::addressRejected},
        {"http://llm.example.org", LanguageModel::Availability::addressRejected},
        {"ftp://127.0.0.1", LanguageModel::Availability::addressRejected},
        {"https://user:pw@llm.example.org", LanguageModel::Availability::addressRejected},
        {"127.0.0.1:8080", LanguageModel::Availability::addressRejected},
        {"  ", LanguageModel::Availability::notConfigured},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(modelAt(c.address).availability(), c.availability) << c.address;
    }
    try {
        // Calling respond on a rejected address fails with unavailable.
        modelAt("http://192.168.1.20:8080").respond(request());
        FAIL() << "a rejected address was used";
    } catch (const LanguageModelError& error) {
        EXPECT_EQ(error.modelCode(), LanguageModelCode::unavailable);
    }
}

// With an empty preference store the current model is unavailable and respond throws. Once a
// server address and model name are stored, current() builds a model from them and sends that
// name.
TEST(LanguageModels, theSettingsChooseTheModel) {
    TestSupport::ScopedTestRoot root;
    EXPECT_FALSE(LanguageModels::current()->isAvailable());
    EXPECT_THROW(LanguageModels::current()->respond(request()), LanguageModelError);

    LocalServerStandIn server;
    server.setReply(chatPath, chatReply(QString::fromUtf8(topicsJson)));
    Preferences::shared().setString(LanguageModels::serverURLKey, server.address());
    Preferences::shared().setString(LanguageModels::modelNameKey, "llama3");
    const auto model = LanguageModels::current();
    ASSERT_TRUE(model->isAvailable());
    model->respond(request());
    EXPECT_EQ(server.requests().first().json().value("model").toString(), "llama3");
}

// Extra properties are allowed and 3.0 counts as an integer. 3.5, a null title, an object in place
// of the list and a missing list do not match.
TEST(GenerationSchema, matchesTheRecordItDescribes) {
    const GenerationSchema schema = topicsSchema();
    struct Case {
        const char* json;
        bool matches;
    };
    const QList<Case> cases = {
        {R"({"topics":[]})", true},
        {R"({"topics":[{"title":"a","startIndex":3.0,"endIndex":4,"extra":1}]})", true},
        {R"({"topics":[{"title":"a","startIndex":3.5,"endIndex":4}]})", false},
        {R"({"topics":[{"title":null,"startIndex":3,"endIndex":4}]})", false},
        {R"({"topics":{}})", false},
        {R"({})", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(schema.matches(QJsonDocument::fromJson(c.json).object()), c.matches) << c.json;
    }
}

// The scripted model checks each queued reply against the request's schema, so {"topics":3}
// throws. Both calls are still recorded with their instructions, prompt, schema name and whether
// the schema was in the prompt. When marked not configured, it throws without recording the call.
TEST(ScriptedLanguageModel, recordsRequestsAndChecksItsReplies) {
    ScriptedLanguageModel model;
    model.enqueueReply(QJsonDocument::fromJson(topicsJson).object());
    model.enqueueReply(QJsonObject{{"topics", 3}});
    EXPECT_NO_THROW(model.respond(request()));
    EXPECT_THROW(model.respond(request()), LanguageModelError);
    ASSERT_EQ(model.calls().size(), 2);
    EXPECT_EQ(model.calls().first().instructions, request().instructions);
    EXPECT_EQ(model.calls().first().prompt, request().prompt);
    EXPECT_EQ(model.calls().first().schemaName, "TopicSegmentList");
    EXPECT_TRUE(model.calls().first().includeSchemaInPrompt);
    model.setAvailability(LanguageModel::Availability::notConfigured);
    EXPECT_THROW(model.respond(request()), LanguageModelError);
    EXPECT_EQ(model.calls().size(), 2);
}
