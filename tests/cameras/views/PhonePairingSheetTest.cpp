// The pairing question: the code as both devices show it, the safe default, the answer reaching the link,
// and pictures of the sheet in the three looks.

#include "cameras/views/PhonePairingSheet.h"

#include "PhoneSimulator.h"
#include "app/ThemeManager.h"
#include "app/views/ZephilThemeRoot.h"
#include "cameras/RemoteCameraBrowser.h"
#include "support/Screenshots.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The sheet is built from a device name and a six-digit code; shownCode splits the digits into two
// groups of three, so "042917" comes back as "042 917", while cancel rather than pair is the
// default button and the modality blocks only the parent window.
TEST(PhonePairingSheet, ShowsTheCodeInTwoGroupsWithCancelAsTheDefault) {
    PhonePairingSheet sheet(QStringLiteral("iPhone 15"), QStringLiteral("042917"));
    EXPECT_EQ(sheet.shownCode(), QStringLiteral("042 917"));
    EXPECT_TRUE(sheet.cancelButton()->isDefault());
    EXPECT_FALSE(sheet.pairButton()->isDefault());
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
}

TEST(PhonePairingSheet, TheUsersAnswerDecidesThePairing) {
    // Runs the same flow once per answer; every pass builds its own discovery, phone, pin store,
    // transport and browser, so nothing from the cancelled pass can reach the paired one.
    for (const bool pairIt : {false, true}) {
        SCOPED_TRACE(pairIt ? "paired" : "cancelled");
        // Called before any discovery object exists, so each pass starts from the same loopback
        // state.
        LoopbackPeerDiscovery::clearAll();
        LoopbackPeerDiscovery discovery;
        PhoneSimulator phone({}, &discovery);
        ASSERT_TRUE(phone.start());
        PeerPinStore pins;
        PeerTransport transport(PeerIdentities::generate(QStringLiteral("studio")), QStringLiteral("studio"),
                                &pins);
        RemoteCameraBrowser browser(&transport, &discovery);
        QWidget window;
        window.show();
        // The sheet is later found with findChild on the window, so attach must place each sheet
        // under that window for the waits below to see it.
        PhonePairingSheet::attach(&browser, &window);
        browser.startBrowsing();
        ASSERT_TRUE(QTest::qWaitFor([&] { return browser.discoveredPeers().size() == 1; }, 20000));
        browser.invite(browser.discoveredPeers().first());
        PhonePairingSheet* sheet = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                sheet = window.findChild<PhonePairingSheet*>();
                return sheet && sheet->isVisible();
            },
            20000));
        // Spaces are stripped so the digits compare directly with the phone's code, which the
        // paired case expects without the group separator; the code is read before either button
        // is clicked.
        const QString code = sheet->shownCode().remove(QLatin1Char(' '));
        (pairIt ? sheet->pairButton() : sheet->cancelButton())->click();
        if (pairIt) {
            // Pairing must end with exactly one connected peer and the phone's identity pinned in
            // the store handed to the transport.
            ASSERT_TRUE(QTest::qWaitFor([&] { return browser.connectedPeers().size() == 1; }, 20000));
            EXPECT_TRUE(pins.isPinned(phone.id()));
            EXPECT_EQ(phone.shownCode(), code); // the phone showed the same digits
        } else {
            // Waiting for the connecting list to empty, rather than for a fixed time, lets the
            // checks below run only after the browser has settled the declined invitation.
            ASSERT_TRUE(QTest::qWaitFor([&] { return browser.connectingPeers().isEmpty(); }, 20000));
            EXPECT_TRUE(browser.connectedPeers().isEmpty());
            EXPECT_FALSE(pins.isPinned(phone.id()));
            EXPECT_TRUE(phone.shownCode().isEmpty()); // never invited
        }
    }
}

// Destroying the phone while its question is open must close the sheet; a QPointer is used because
// the sheet may be deleted rather than hidden, and it then reads as null.
TEST(PhonePairingSheet, APhoneThatGoesAwayTakesItsQuestionAlong) {
    LoopbackPeerDiscovery::clearAll();
    LoopbackPeerDiscovery discovery;
    auto phone = std::make_unique<PhoneSimulator>(PhoneSimulator::Options{}, &discovery);
    ASSERT_TRUE(phone->start());
    // Taken before reset, since the phone object no longer exists when the pin store is checked.
    const QString id = phone->id();
    PeerPinStore pins;
    PeerTransport transport(PeerIdentities::generate(QStringLiteral("studio")), QStringLiteral("studio"),
                            &pins);
    RemoteCameraBrowser browser(&transport, &discovery);
    QWidget window;
    window.show();
    PhonePairingSheet::attach(&browser, &window);
    browser.startBrowsing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.discoveredPeers().size() == 1; }, 20000));
    browser.invite(browser.discoveredPeers().first());
    QPointer<PhonePairingSheet> sheet;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            sheet = window.findChild<PhonePairingSheet*>();
            return sheet && sheet->isVisible();
        },
        20000));
    phone.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }, 20000));
    EXPECT_FALSE(pins.isPinned(id));
    EXPECT_TRUE(browser.connectedPeers().isEmpty());
}

TEST(PhonePairingSheet, ScreenshotsInTheThreeLooks) {
    zephilTheme();
    for (const auto& [theme, name] :
         {std::pair{ThemeID::selvane, "selvane"}, std::pair{ThemeID::nimora, "nimora"},
          std::pair{ThemeID::velmar, "velmar"}}) {
        // The shared theme is switched before each sheet is built and grabbed, giving one picture
        // per look, named after the theme.
        ThemeManager::shared().setThemeID(theme);
        PhonePairingSheet sheet(QStringLiteral("山田の iPhone 15 Pro"), QStringLiteral("042917"));
        sheet.show();
        // A short wait lets pending events run so the shown sheet is laid out before grab copies
        // it.
        QTest::qWait(50);
        Screenshots::save(sheet.grab(), QStringLiteral("phone-pairing-%1.png").arg(name));
    }
}

} // namespace
