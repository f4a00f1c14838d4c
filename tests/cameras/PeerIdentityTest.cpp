// The phone link's own identity and pins: kept private, kept across starts, and codes that tell keys apart.

#include "platform/PeerIdentity.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(PeerIdentity, IsMadeOnceAndKeptPrivate) {
    const QString folder =
        TestSupport::makeTemporaryFolder(QStringLiteral("identity")) + QStringLiteral("/PeerLink");
    // The first call creates the folder and key file; the fingerprint is 64 characters.
    const auto first = PeerIdentities::loadOrCreate(folder, QStringLiteral("studio"));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->fingerprint().size(), 64);
    // The second call reads the same file back: same fingerprint, same private key.
    const auto again = PeerIdentities::loadOrCreate(folder, QStringLiteral("studio"));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->fingerprint(), first->fingerprint());
    EXPECT_EQ(again->privateKey.toPem(), first->privateKey.toPem());

    const QString file = QDir(folder).filePath(QStringLiteral("peer-identity.pem"));
    // The key file has no group or other access, and the folder has no group or other read and no
    // other execute.
    EXPECT_EQ(QFile::permissions(file) &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions{});
    EXPECT_EQ(QFile::permissions(folder) & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
              QFile::Permissions{});

    // An unreadable file gives a new identity (its phones are paired again), never a failure to start.
    QFile broken(file);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a key");
    broken.close();
    // Garbage in the file yields a fresh identity rather than an empty optional.
    const auto fresh = PeerIdentities::loadOrCreate(folder, QStringLiteral("studio"));
    ASSERT_TRUE(fresh.has_value());
    EXPECT_NE(fresh->fingerprint(), first->fingerprint());
}

TEST(PeerIdentity, PairingCodesDependOnBothKeysOnly) {
    const QString a = PeerIdentities::generate(QStringLiteral("a")).fingerprint();
    const QString b = PeerIdentities::generate(QStringLiteral("b")).fingerprint();
    const QString m = PeerIdentities::generate(QStringLiteral("m")).fingerprint();
    const QString code = PeerIdentities::pairingCode(a, b);
    // Six characters, and the same code whichever side's fingerprint comes first.
    EXPECT_EQ(code.size(), 6);
    EXPECT_EQ(PeerIdentities::pairingCode(b, a), code);
    // A device in the middle talks to each side with its own key: the two sides see other codes.
    EXPECT_NE(PeerIdentities::pairingCode(a, m), PeerIdentities::pairingCode(m, b));
}

TEST(PeerIdentity, PinsSurviveAReloadAndRefuseMalformedKeys) {
    const QString file =
        TestSupport::makeTemporaryFolder(QStringLiteral("pins")) + QStringLiteral("/pinned-peers.json");
    const QString fp = PeerIdentities::generate(QStringLiteral("phone")).fingerprint();
    {
        // The first store is scoped so it is gone before the reload, which proves the pins come
        // from the file.
        PeerPinStore pins(file);
        EXPECT_FALSE(pins.isPinned(fp));
        EXPECT_TRUE(pins.add(fp, QStringLiteral("iPhone")));
        // A malformed fingerprint is refused, and an empty one is never reported as pinned.
        EXPECT_FALSE(pins.add(QStringLiteral("short"), QStringLiteral("x")));
        EXPECT_FALSE(pins.isPinned(QString()));
    }
    PeerPinStore reloaded(file);
    ASSERT_TRUE(reloaded.isPinned(fp));
    EXPECT_EQ(reloaded.pin(fp)->displayName, QStringLiteral("iPhone"));
    EXPECT_EQ(reloaded.pins().size(), 1);
    EXPECT_TRUE(reloaded.remove(fp));
    // A new store on the same file no longer sees the pin, so the removal was written out.
    EXPECT_FALSE(PeerPinStore(file).isPinned(fp));
}
