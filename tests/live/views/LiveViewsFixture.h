#pragma once

// The live screens' tests: a private root, the hosting stand-in as the service with a signed-in user, an
// in-memory keychain, the virtual audio input, and the look's icons and typeface.

#include "app/ThemeManager.h"
#include "app/views/ZephilThemeRoot.h"
#include "hosting/HostingKeychain.h"
#include "live/LiveStore.h"
#include "platform/Icons.h"
#include "platform/VirtualAudio.h"
#include "support/AwaitFuture.h"
#include "support/FakeHostingServer.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QTimeZone>
#include <gtest/gtest.h>

class LiveViewsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Icons and theme are process-wide, so they are installed on the first SetUp only.
        static bool themed = false;
        if (!themed) {
            Icons::installTheme();
            zephilTheme();
            themed = true;
        }
        ASSERT_TRUE(server.start());
        server.installAsService();
        HostingKeychain::setStore(std::make_shared<MemorySecretStore>());
        token = server.addAccount("identity-alice", "alice");
        // A value in the returned optional would mean saving failed, so an empty one means the
        // token is stored.
        ASSERT_FALSE(HostingKeychain::save(token).has_value());
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        // The only input, mono and default at 48000 Hz, is fed by a sine source so a broadcast has
        // sound to encode.
        VirtualAudioDevice input;
        input.info.id = 5;
        input.info.name = QStringLiteral("テスト入力");
        input.info.inputChannels = 1;
        input.info.isDefaultInput = true;
        input.info.preferredSampleRate = 48000;
        input.source = VirtualAudio::sineSource({330}, 0.3f, 48000);
        VirtualAudio::setDevices({input});
    }
    void TearDown() override {
        HostingKeychain::setStore(nullptr);
        VirtualAudio::reset();
        AudioDevices::resetBackend();
    }

    // labelJst renders the start nine hours ahead of UTC in Japanese M/d(ddd) HH:mm form; every
    // reservation built here is approved and lasts 30 minutes.
    static QJsonObject reservationJson(const QString& id, const QDateTime& start, const QString& title) {
        return QJsonObject{
            {"id", id},
            {"slotStart", start.toUTC().toString(Qt::ISODate)},
            {"labelJst",
             QLocale(QLocale::Japanese).toString(start.toTimeZone(QTimeZone(9 * 3600)), "M/d(ddd) HH:mm")},
            {"durationMin", 30},
            {"status", "approved"},
            {"title", title}};
    }
    // Always uses id rsv-1, matching the id the tests give setGoLiveInfo.
    static LiveReservation reservationAt(const QDateTime& start,
                                         const QString& title = QStringLiteral("夜のヴェルマトーク")) {
        return LiveReservation::fromJson(reservationJson("rsv-1", start, title));
    }

    QString makeTone(const QString& name, double seconds = 0.4) {
        const QString path = root.path() + "/" + name;
        QProcess p;
        p.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                           QStringLiteral("aevalsrc=0.8*sin(2*PI*880*t):s=48000:d=%1").arg(seconds), path});
        // Waits up to 20 seconds; a failed render is reported by EXPECT, but the path is still
        // returned.
        p.waitForFinished(20000);
        EXPECT_EQ(p.exitCode(), 0);
        return path;
    }

    TestSupport::ScopedTestRoot root;
    FakeHostingServer server;
    QString token;
};
