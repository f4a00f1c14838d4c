/*
 * Checks the secret-store contract that both backends must keep, then HostingKeychain's token
 * handling, then HostingCache's file of show summaries. SecretStoreContract runs one body per
 * backend and clears its entry before and after, so each run starts at notFound. Keychain tests
 * set a store through setStore and reset it to nullptr afterwards. Cache tests run inside a
 * ScopedTestRoot and read or write the file at HostingCache::filePath() directly.
 */
#include "hosting/HostingKeychain.h"

#include "HostingFixture.h"
#include "hosting/HostingCache.h"
#include "hosting/HostingErrors.h"
#include "platform/AppPaths.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <memory>

namespace {} // namespace

// The parameter picks the backend: "memory" or the Secret Service store.
class SecretStoreContract : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "memory") {
            store = std::make_shared<MemorySecretStore>();
        } else {
            // Only on the throw-away keyring that scripts/test starts, never on the user's own.
            if (qEnvironmentVariable("ZS_TEST_SECRET_SERVICE") != "1") {
                // The Secret Service backend runs only when ZS_TEST_SECRET_SERVICE is "1";
                // otherwise the case is skipped.
                GTEST_SKIP() << "no throw-away Secret Service in this run (scripts/test starts one)";
            }
            store = std::make_shared<KeychainSecretStore>();
        }
        // Clearing first means an entry left by an earlier run cannot make the first read succeed.
        store->remove(service, account);
    }
    void TearDown() override {
        if (store) {
            store->remove(service, account);
        }
    }

    const QString service = "com.halvorin.Corvale.hosting.test";
    const QString account = "session-token";
    std::shared_ptr<SecretStore> store;
};

// Removing an absent entry still reports ok, a second write replaces the first, and a different
// account name stays notFound.
TEST_P(SecretStoreContract, keepsOneSecretPerServiceAndAccount) {
    EXPECT_EQ(store->read(service, account).status, SecretStore::Status::notFound);
    EXPECT_EQ(store->remove(service, account), SecretStore::Status::ok);
    ASSERT_EQ(store->write(service, account, "first"), SecretStore::Status::ok);
    ASSERT_EQ(store->write(service, account, "トークン-2"), SecretStore::Status::ok);
    const auto read = store->read(service, account);
    EXPECT_EQ(read.status, SecretStore::Status::ok);
    EXPECT_EQ(QString::fromUtf8(read.data), "トークン-2");
    EXPECT_EQ(store->read(service, "other").status, SecretStore::Status::notFound);
    EXPECT_EQ(store->remove(service, account), SecretStore::Status::ok);
    EXPECT_EQ(store->read(service, account).status, SecretStore::Status::notFound);
}

// Turns each parameter into a readable suffix for the test names.
INSTANTIATE_TEST_SUITE_P(Backends, SecretStoreContract, ::testing::Values("memory", "secret-service"),
                         [](const auto& info) {
                             return info.param == "memory" ? "Memory" : "SecretService";
                         });

class HostingKeychainTest : public ::testing::Test {
protected:
    void SetUp() override { HostingKeychain::setStore(memory); }
    void TearDown() override { HostingKeychain::setStore(nullptr); }
    std::shared_ptr<MemorySecretStore> memory = std::make_shared<MemorySecretStore>();
};

// save returns an error only on failure, so an empty optional means success; remove on an empty
// store is harmless.
TEST_F(HostingKeychainTest, savesLoadsAndDeletesTheToken) {
    EXPECT_FALSE(HostingKeychain::load().has_value());
    EXPECT_FALSE(HostingKeychain::save("tok-1").has_value());
    EXPECT_FALSE(HostingKeychain::save("tok-2").has_value());
    EXPECT_EQ(HostingKeychain::load(), "tok-2");
    // The token is kept under the service name and the session-token account.
    const auto stored = memory->read("com.halvorin.Corvale.hosting", "session-token");
    EXPECT_EQ(stored.data, "tok-2");
    HostingKeychain::remove();
    EXPECT_FALSE(HostingKeychain::load().has_value());
    HostingKeychain::remove();
}

TEST_F(HostingKeychainTest, dataThatIsNotUtf8IsNoToken) {
    // Stored bytes that are not UTF-8 load as no token.
    memory->write(HostingKeychain::service, HostingKeychain::account, QByteArray("\xc3\x28", 2));
    EXPECT_FALSE(HostingKeychain::load().has_value());
}

// With every store call failing, save reports a keychain error that names the limit and leaves out
// the token, yet load still returns the token until remove.
TEST_F(HostingKeychainTest, withoutSecretServiceTheTokenLastsForThisRunAndTheFailureIsReported) {
    HostingKeychain::setStore(std::make_shared<UnreachableSecretStore>());
    const auto failure = HostingKeychain::save("tok-run");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->domain(), HostingErrors::keychain);
    EXPECT_TRUE(failure->localizedDescription().contains("終了するまで"));
    EXPECT_FALSE(failure->localizedDescription().contains("tok-run"));
    EXPECT_EQ(HostingKeychain::load(), "tok-run");
    HostingKeychain::remove();
    EXPECT_FALSE(HostingKeychain::load().has_value());
}

class HostingCacheTest : public ::testing::Test {
protected:
    QByteArray fileBytes() {
        QFile file(HostingCache::filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeFile(const QByteArray& bytes) {
        AppPaths::ensureFolder(AppPaths::applicationSupportFolder());
        QFile file(HostingCache::filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    TestSupport::ScopedTestRoot root;
};

// An empty list is written as "[]". Absent optional fields are left out rather than written as
// null, and the JSON is compact.
TEST_F(HostingCacheTest, writesCompactJsonAndReadsItBack) {
    HostingCache::saveShows({});
    EXPECT_EQ(fileBytes(), "[]");
    EXPECT_TRUE(HostingCache::loadShows().isEmpty());

    const QList<RemoteShowSummary> shows{
        {"a", "A", 1, true, "https://x/a.xml", std::nullopt, std::nullopt},
        {"b", "B", 2, false, "https://x/b.xml", "member", "https://x/b.png"}};
    HostingCache::saveShows(shows);
    const QJsonArray written = QJsonDocument::fromJson(fileBytes()).array();
    EXPECT_FALSE(written[0].toObject().contains("role"));
    EXPECT_FALSE(written[0].toObject().contains("artworkURL"));
    EXPECT_FALSE(fileBytes().contains('\n'));
    EXPECT_EQ(HostingCache::loadShows(), shows);
}

// Any file that fails to decode as a whole reads as an empty list. The rows cover an object
// instead of an array, a second entry missing feedURL, a truncated file and an empty file.
TEST_F(HostingCacheTest, aFileThatDoesNotDecodeWholeReadsAsEmpty) {
    const QByteArray cases[] = {
        R"({"slug":"a"})",
        R"([{"slug":"a","title":"A","episodeCount":1,"radioVelmarOptIn":true,"feedURL":"f"},{"slug":"b","title":"B","episodeCount":1,"radioVelmarOptIn":true}])",
        R"([{"slug":"a","title":"A","episodeCount":1,"radio)",
        "",
    };
    for (const auto& bytes : cases) {
        writeFile(bytes);
        EXPECT_TRUE(HostingCache::loadShows().isEmpty()) << bytes.toStdString();
    }
    // clear deletes the file, and a second clear with no file is harmless.
    HostingCache::clear();
    EXPECT_FALSE(QFile::exists(HostingCache::filePath()));
    HostingCache::clear();
    EXPECT_TRUE(HostingCache::loadShows().isEmpty());
}
