#pragma once

// A private root folder, the hosting stand-in on loopback as the configured service, an in-memory secret
// store in place of the keychain, and a signed-in account "alice" with helpers to add shows.

#include "hosting/HostingKeychain.h"
#include "hosting/HostingStore.h"
#include "support/AwaitFuture.h"
#include "support/FakeHostingServer.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <memory>

class ScreensFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        server.installAsService();
        HostingKeychain::setStore(std::make_shared<MemorySecretStore>());
        server.addAccount("identity-alice", "alice");
    }
    void TearDown() override { HostingKeychain::setStore(nullptr); }

    FakeHostingServer::Show addShow(const QString& slug, const QString& owner = "alice",
                                    const QStringList& members = {}) {
        FakeHostingServer::Show show;
        show.slug = slug;
        show.title = "番組 " + slug;
        show.ownerSub = owner;
        show.memberSubs = members;
        server.addShow(show);
        return show;
    }

    // A store signed in as alice, with the show list loaded.
    std::unique_ptr<HostingStore> signedInStore() {
        auto store = std::make_unique<HostingStore>();
        TestSupport::await(store->signIn("identity-alice"));
        EXPECT_TRUE(store->isSignedIn());
        return store;
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = root.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    TestSupport::ScopedTestRoot root;
    FakeHostingServer server;
};
