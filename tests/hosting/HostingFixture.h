#pragma once

// A private root folder, the hosting stand-in on loopback as the configured service, and an in-memory
// secret store in place of the keychain.

#include "hosting/HostingAPI.h"
#include "hosting/HostingKeychain.h"
#include "support/AwaitFuture.h"
#include "support/FakeHostingServer.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <memory>

// A secret store whose every call fails as when no Secret Service answers.
class UnreachableSecretStore : public SecretStore {
public:
    ReadResult read(const QString&, const QString&) override { return {Status::unavailable, {}}; }
    Status write(const QString&, const QString&, const QByteArray&) override { return Status::unavailable; }
    Status remove(const QString&, const QString&) override { return Status::unavailable; }
};

class HostingFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        server.installAsService();
        HostingKeychain::setStore(std::make_shared<MemorySecretStore>());
        token = server.addAccount("identity-alice", "alice");
    }
    void TearDown() override { HostingKeychain::setStore(nullptr); }

    FakeHostingServer::Show addShow(const QString& slug, const QString& owner = "alice") {
        FakeHostingServer::Show show;
        show.slug = slug;
        show.title = "番組 " + slug;
        show.ownerSub = owner;
        server.addShow(show);
        return show;
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = root.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The failure of `future` as a DomainError (the test fails when it succeeds or throws another type).
    template <class T> DomainError failureOf(QFuture<T> future) {
        try {
            TestSupport::await(future);
        } catch (const DomainError& e) {
            return e;
        }
        ADD_FAILURE() << "the call did not fail with a DomainError";
        return DomainError("none", -1, "none");
    }

    TestSupport::ScopedTestRoot root;
    FakeHostingServer server;
    QString token;
};
