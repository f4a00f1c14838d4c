// The server settings sheet: what it reads and writes in the preferences, and its connection checks
// against a loopback stand-in of the OpenAI-compatible servers.

#include "transcription/views/ServerSettingsSheet.h"

#include "LocalServerStandIn.h"
#include "platform/Preferences.h"
#include "support/AwaitFuture.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using Server = ServerSettingsSheet::Server;

namespace {

// Reads one preference as an optional string; an unset key gives an empty optional.
std::optional<QString> pref(const char* key) {
    return Preferences::shared().stringValue(QString::fromLatin1(key));
}

// Polls for up to 1000 × 10 ms, about ten seconds, while spinning the event loop, and reports
// whether the check finished.
bool waitForCheck(ServerSettingsSheet& sheet, Server server) {
    for (int i = 0; i < 1000 && sheet.isChecking(server); ++i) {
        TestSupport::spin(10);
    }
    return !sheet.isChecking(server);
}

} // namespace

// The sheet fills its fields from the speech server's preferences and leaves the language model
// server's fields empty when nothing is stored.
TEST(ServerSettingsSheet, readsAndWritesTheFourSettingsAndRefusesAnAddressThatCannotBeUsed) {
    TestSupport::ScopedTestRoot root;
    Preferences::shared().setString("speechServerURL", "http://127.0.0.1:8080");
    Preferences::shared().setString("speechServerModel", "ggml-small");
    ServerSettingsSheet sheet;
    EXPECT_EQ(sheet.addressField(Server::speech)->text(), "http://127.0.0.1:8080");
    EXPECT_EQ(sheet.modelField(Server::speech)->text(), "ggml-small");
    EXPECT_EQ(sheet.addressField(Server::languageModel)->text(), "");

    // A model server on another computer over plain http: said under its field, and nothing is written.
    sheet.addressField(Server::speech)->setText(" ");
    sheet.addressField(Server::languageModel)->setText("http://192.0.2.7:11434");
    sheet.modelField(Server::languageModel)->setText("qwen2.5");
    // save refuses plain http to another computer and writes nothing, so the earlier speech
    // address stays stored.
    EXPECT_FALSE(sheet.save());
    // The refusal is shown under the language model server's field, not the speech server's.
    EXPECT_TRUE(sheet.resultLabel(Server::languageModel)->text().contains("このコンピューター上の http"));
    EXPECT_EQ(pref("speechServerURL"), "http://127.0.0.1:8080");
    EXPECT_FALSE(pref("languageModelServerURL"));

    // An acceptable address is written trimmed; an emptied field removes its key (the server is off).
    sheet.addressField(Server::languageModel)->setText("  http://localhost:11434/v1 ");
    sheet.modelField(Server::speech)->clear();
    QSignalSpy saved(&sheet, &ServerSettingsSheet::saved);
    // Clicking the save button succeeds here, emits saved once and accepts the dialog.
    sheet.saveButton()->click();
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // A field holding only spaces counts as empty, so the speech address key is removed rather
    // than stored.
    EXPECT_FALSE(pref("speechServerURL"));
    EXPECT_FALSE(pref("speechServerModel"));
    EXPECT_EQ(pref("languageModelServerURL"), "http://localhost:11434/v1");
    EXPECT_EQ(pref("languageModelName"), "qwen2.5");
}

// The check goes to the address typed in the field and reports the server name and model from the
// reply.
TEST(ServerSettingsSheet, theCheckAsksTheTypedServerOffTheMainThreadAndSaysWhatAnswered) {
    TestSupport::ScopedTestRoot root;
    LocalServerStandIn server;
    server.setServerName("llama.cpp");
    server.setReply("/v1/models", LocalServerStandIn::json(QJsonObject{
                                      {"data", QJsonArray{QJsonObject{{"id", "qwen2.5-7b-instruct"}}}}}));
    server.setReply("/v1/audio/transcriptions",
                    LocalServerStandIn::json(QJsonObject{{"text", ""}, {"segments", QJsonArray{}}}));
    ServerSettingsSheet sheet;
    QSignalSpy finished(&sheet, &ServerSettingsSheet::checkFinished);

    sheet.addressField(Server::languageModel)->setText(server.address());
    sheet.modelField(Server::languageModel)->setText("qwen2.5-7b-instruct");
    // The button starts the check; the assertions right after it see the in-progress state before
    // any event loop spin.
    sheet.checkButton(Server::languageModel)->click();
    // The button stays disabled until the check finishes.
    EXPECT_FALSE(sheet.checkButton(Server::languageModel)->isEnabled()) << "one check at a time";
    EXPECT_EQ(sheet.resultLabel(Server::languageModel)->text(), "確認中…");
    ASSERT_TRUE(waitForCheck(sheet, Server::languageModel));
    EXPECT_TRUE(sheet.checkButton(Server::languageModel)->isEnabled());
    EXPECT_EQ(sheet.resultLabel(Server::languageModel)->text(),
              "「" + server.address() +
                  "」の言語モデルサーバーが応答しました。サーバー: llama.cpp。モデル: qwen2.5-7b-instruct。");
    ASSERT_EQ(finished.count(), 1);
    // The second argument of checkFinished tells whether the check succeeded.
    EXPECT_TRUE(finished.last().at(1).toBool());

    // The speech check sends a recording's request to the typed (unsaved) address.
    sheet.addressField(Server::speech)->setText(server.address());
    // check() is called directly here instead of through the button.
    sheet.check(Server::speech);
    ASSERT_TRUE(waitForCheck(sheet, Server::speech));
    EXPECT_TRUE(sheet.resultLabel(Server::speech)->text().contains("の音声認識サーバーが応答しました。"));
    EXPECT_EQ(server.requests().last().path, "/v1/audio/transcriptions");
    // Checking sends requests but stores nothing in the preferences.
    EXPECT_FALSE(pref("speechServerURL")) << "a check writes nothing";

    // A server that refuses the call: the sheet says so, and editing the field clears the old answer.
    server.setReply("/v1/audio/transcriptions",
                    LocalServerStandIn::json(QJsonObject{{"error", "no model loaded"}}, 503));
    sheet.check(Server::speech);
    ASSERT_TRUE(waitForCheck(sheet, Server::speech));
    EXPECT_TRUE(sheet.resultLabel(Server::speech)->text().contains("は文字起こしの要求に答えませんでした"));
    EXPECT_FALSE(finished.last().at(1).toBool());
    // One key press in the address field is enough to clear the previous check result.
    QTest::keyClick(sheet.addressField(Server::speech), Qt::Key_Backspace);
    EXPECT_TRUE(sheet.resultLabel(Server::speech)->text().isEmpty());
}
