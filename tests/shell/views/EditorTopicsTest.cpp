// Topic extraction of an editor window opened by the application, through the real hosting client against
// the hosting stand-in on loopback: what is sent, the consent asked once, and the groups mapped back.

#include "../../editor/EditorFixture.h"
#include "document/CorvaleDocument.h"
#include "editor/EditorController.h"
#include "hosting/HostingAPI.h"
#include "hosting/HostingKeychain.h"
#include "platform/Preferences.h"
#include "shell/views/AppHomeView.h"
#include "shell/views/CorvaleApp.h"
#include "support/FakeHostingServer.h"
#include "support/TestSupport.h"
#include "workspace/views/EditorWindow.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace editor_topics_test {

namespace {

class EditorTopics : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        server.installAsService();
        HostingKeychain::setStore(std::make_shared<MemorySecretStore>());
    }
    void TearDown() override { HostingKeychain::setStore(nullptr); }

    TestSupport::ScopedTestRoot root;
    FakeHostingServer server;
};

TEST_F(EditorTopics, theWindowSendsTheTranscriptOnlyAfterConsentAndStoresTheMappedGroups) {
    auto document = EditorFixture::makeProject(TestSupport::makeTemporaryFolder("topics"));
    const QString path = document->packagePath();
    document->mutate(nullptr, [](CorvaleProject& p) { p.blocks[1].isDeleted = true; });
    document->close();
    document.reset();

    CorvaleApp app({false, 0});
    EditorWindow* window = app.openDocument(path);
    EditorController* controller = window->controller();
    QStringList errors;
    QObject::connect(controller, &EditorController::errorOccurred,
                     [&](const QString& m) { errors.append(m); });

    // Not signed in: the cloud path says so and sends nothing.
    CloudTopics::storeConsent(true);
    controller->extractTopics();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("番組タブでのサインインが必要です")) << errors[0].toStdString();
    EXPECT_TRUE(server.requests().isEmpty());

    Preferences::shared().remove(CloudTopics::consentKey);
    ASSERT_FALSE(HostingKeychain::save(server.addAccount("identity-alice", "alice")));
    int asked = 0;
    controller->setConsentQuestion([&] {
        ++asked;
        return true;
    });
    server.setTopicsReply(QJsonArray{QJsonObject{{"title", "はじめ"}, {"blockIndexes", QJsonArray{0, 2}}},
                                     QJsonObject{{"title", "おわり"}, {"blockIndexes", QJsonArray{3, 17}}}});
    QSignalSpy finished(controller, &EditorController::jobFinished);
    controller->extractTopics();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(asked, 1);
    ASSERT_FALSE(server.requests().isEmpty());
    const auto sent = server.requests().last().json().value("blocks").toArray();
    ASSERT_EQ(sent.size(), 3) << "the deleted block is not sent";
    EXPECT_EQ(sent[1].toObject().value("index").toInt(), 2);
    const CorvaleProject& project = window->document()->project();
    ASSERT_EQ(project.groups.size(), 2);
    EXPECT_EQ(project.groups[0].title, "はじめ");
    EXPECT_EQ(project.groups[0].blockIDs, (QList<QUuid>{project.blocks[0].id, project.blocks[2].id}));
    EXPECT_EQ(project.groups[1].blockIDs, QList<QUuid>{project.blocks[3].id}) << "index 17 is past the list";
    window->close();
}

} // namespace

} // namespace editor_topics_test
