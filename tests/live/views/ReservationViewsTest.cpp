// The onboarding sheet and the reservation screen: when applying is possible, a failed and a successful
// application, the screen by broadcaster status, day-grouped chips, cancelling that asks first, booking
// outcomes, and an older booking that never closes a newer sheet.

#include "LiveViewsFixture.h"
#include "live/views/BroadcasterOnboardingView.h"
#include "live/views/GoLiveView.h"
#include "live/views/LiveReservationView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

class OnboardingViewTest : public LiveViewsFixture {};

// With status none, the sheet loads the guidelines, and its label reads as loading until the
// service answers after show().
TEST_F(OnboardingViewTest, applyNeedsAgreementAndANameAndClosesOnSuccess) {
    server.setBroadcaster(QJsonObject{{"status", "none"}});
    LiveStore store;
    BroadcasterOnboardingView view(&store);
    EXPECT_EQ(view.guidelinesLabel()->text(), "読み込み中…");
    view.show();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.guidelinesLabel()->text() == "放送のガイドライン"; }, 5000));

    // A name made only of ideographic and ASCII spaces counts as empty after trimming, so apply
    // stays off even with agreement given.
    view.nameField()->setText(QStringLiteral("\u3000  \u3000"));
    view.agreeToggle()->setChecked(true);
    EXPECT_FALSE(view.applyButton()->isEnabled());
    // Surrounding spaces are allowed; they are trimmed when sent, as the posted displayName below
    // shows.
    view.nameField()->setText(QStringLiteral("  ヴェルマ たろう\u3000"));
    EXPECT_TRUE(view.applyButton()->isEnabled());
    view.agreeToggle()->setChecked(false);
    EXPECT_FALSE(view.applyButton()->isEnabled());
    view.agreeToggle()->setChecked(true);

    // A refused application keeps everything and shows the store's text.
    server.scriptReply("POST", "/api/v1/live/onboarding", 422, R"({"message":"名前が長すぎます"})");
    QSignalSpy dismissed(&view, &BroadcasterOnboardingView::dismissRequested);
    QTest::mouseClick(view.applyButton(), Qt::LeftButton);
    EXPECT_FALSE(view.applyButton()->isEnabled()); // busy
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.errorLabel()->isVisible(); }, 5000));
    // The error text joins the status code and the service's message.
    EXPECT_EQ(view.errorLabel()->text(), "サーバーエラー(422): 名前が長すぎます");
    EXPECT_EQ(view.nameField()->text(), QStringLiteral("  ヴェルマ たろう\u3000"));
    EXPECT_TRUE(view.agreeToggle()->isChecked());
    EXPECT_EQ(dismissed.count(), 0);

    QTest::mouseClick(view.applyButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dismissed.count() == 1; }, 5000));
    EXPECT_EQ(
        server.requestsTo("POST", "/api/v1/live/onboarding").last().json().value("displayName").toString(),
        "ヴェルマ たろう");
    // After a successful application, the store holds status pending.
    EXPECT_EQ(store.broadcaster().status, "pending");
}

class ReservationViewTest : public LiveViewsFixture {
protected:
    // Adds a show owned by the signed-in account, four slots out of order with the last one
    // unavailable, and one approved reservation, rsv-9.
    void SetUp() override {
        LiveViewsFixture::SetUp();
        FakeHostingServer::Show show;
        show.slug = "night-talk";
        show.title = "夜トーク";
        show.ownerSub = "alice";
        server.addShow(show);
        server.setLiveSlots(QJsonArray{QJsonObject{{"startUTC", "2030-01-10T12:00:00Z"},
                                                   {"labelJst", "1/10(木) 21:00"},
                                                   {"durationMin", 30},
                                                   {"available", true}},
                                       QJsonObject{{"startUTC", "2030-01-11T11:00:00Z"},
                                                   {"labelJst", "1/11(金) 20:00"},
                                                   {"durationMin", 30},
                                                   {"available", true}},
                                       QJsonObject{{"startUTC", "2030-01-10T12:30:00Z"},
                                                   {"labelJst", "1/10(木) 21:30"},
                                                   {"durationMin", 30},
                                                   {"available", true}},
                                       QJsonObject{{"startUTC", "2030-01-10T13:00:00Z"},
                                                   {"labelJst", "1/10(木) 22:00"},
                                                   {"durationMin", 30},
                                                   {"available", false}}});
        server.setReservations(QJsonArray{
            reservationJson("rsv-9", QDateTime(QDate(2030, 1, 3), QTime(12, 0), Qt::UTC), "新年トーク")});
    }
};

TEST_F(ReservationViewTest, showsChipsByDayAndCancelAsksFirst) {
    LiveReservationView view;
    view.resize(520, 900);
    view.show();
    // No broadcaster status is set in this fixture, so approved comes from the service; waiting
    // for it means the store's first load is in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.store()->broadcaster().status == "approved"; }, 5000));
    QTest::qWait(50);
    QList<QPushButton*> chips;
    for (QPushButton* b : view.findChildren<QPushButton*>()) {
        if (b->objectName().startsWith("chip-")) {
            chips << b;
        }
    }
    // Of the four slots, only the three available ones become chips; the 22:00 slot is left out.
    ASSERT_EQ(chips.size(), 3);
    QStringList texts;
    for (QPushButton* c : chips) {
        texts << c->text();
    }
    // Sorted because chips are laid out by day, not by time: 20:00 belongs to the second day yet
    // sorts first.
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"20:00", "21:00", "21:30"}));
    EXPECT_NE(view.findChild<QWidget*>("reservation-rsv-9"), nullptr);

    // Cancelling asks first; "no" sends nothing.
    QList<QString> asked;
    bool answer = false;
    // The confirm hook records which reservation was asked about and returns answer, so the test
    // decides each time.
    view.setConfirmCancel([&](const LiveReservation& r) {
        asked << r.id;
        return answer;
    });
    auto* trash = view.findChild<QWidget*>("reservation-rsv-9")->findChild<QPushButton*>("cancel");
    ASSERT_NE(trash, nullptr);
    QTest::mouseClick(trash, Qt::LeftButton);
    QTest::qWait(200);
    EXPECT_EQ(asked, (QList<QString>{"rsv-9"}));
    EXPECT_TRUE(server.requestsTo("DELETE", "/api/v1/live/reservations").isEmpty());
    answer = true;
    trash = view.findChild<QWidget*>("reservation-rsv-9")->findChild<QPushButton*>("cancel");
    QTest::mouseClick(trash, Qt::LeftButton);
    // With yes, the DELETE goes out and the store's upcoming list empties once the service
    // answers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.store()->upcomingReservations().isEmpty(); }, 5000));
    EXPECT_EQ(server.requestsTo("DELETE", "/api/v1/live/reservations").size(), 1);
}

TEST_F(ReservationViewTest, bookingOutcomesAndAnOlderBookingNeverClosesANewerSheet) {
    LiveReservationView view;
    view.show();
    // Waiting for the one show means the store's first load has finished, so openSlots is filled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.store()->shows().size() == 1; }, 5000));
    const QList<LiveSlot> open = view.store()->openSlots();

    view.selectSlot(open[0]);
    ASSERT_NE(view.bookSheet(), nullptr);
    // The picker starts on the account's only show.
    EXPECT_EQ(view.bookShowPicker()->currentText(), "夜トーク");
    view.bookTitleField()->setText(" \t今週の話  ");
    // The first booking is sent with the title trimmed to 今週の話 and with the show's slug.
    view.confirmBook();
    // Before the first booking answers, the user picks another slot.
    view.selectSlot(open[1]);
    // Kept to check that the first booking's answer leaves this newer sheet open and current.
    QDialog* newer = view.bookSheet();
    ASSERT_NE(newer, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.banner().has_value(); }, 5000));
    // The created banner is the first booking's answer, arriving while the newer sheet is open.
    EXPECT_EQ(*view.banner(), LiveReservationView::createdBanner);
    EXPECT_EQ(view.bookSheet(), newer);
    EXPECT_TRUE(newer->isVisible());
    EXPECT_EQ(
        server.requestsTo("POST", "/api/v1/live/reservations").first().json(),
        (QJsonObject{{"slotStartUTC", open[0].startUTC}, {"title", "今週の話"}, {"showSlug", "night-talk"}}));

    // The newer sheet: "番組なし", no title; the service refuses with a reason.
    view.bookShowPicker()->setCurrentIndex(0);
    server.scriptReply("POST", "/api/v1/live/reservations", 409,
                       R"({"code":"weekly_limit","message":"今週は予約済みです"})");
    view.confirmBook();
    // A refusal closes the sheet and shows the service's message as the banner.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.bookSheet() == nullptr; }, 5000));
    EXPECT_EQ(view.banner().value_or(""), "今週は予約済みです");
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/live/reservations").last().json(),
              (QJsonObject{{"slotStartUTC", open[1].startUTC}}));

    // Needing onboarding (not pending) clears the banner and opens the onboarding sheet.
    server.setBroadcaster(QJsonObject{{"status", "none"}});
    // With status none, confirming asks for onboarding instead of booking.
    view.selectSlot(open[1]);
    view.confirmBook();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.onboardingSheet() != nullptr; }, 5000));
    EXPECT_FALSE(view.banner().has_value());
}

TEST_F(ReservationViewTest, statusDecidesTheSectionsAndARowOpensItsGoLivePage) {
    LiveReservationView view;
    view.show();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.findChild<QWidget*>("reservation-rsv-9") != nullptr; }, 5000));
    auto* go = view.findChild<QWidget*>("reservation-rsv-9")->findChild<QPushButton*>("goLive");
    EXPECT_EQ(go->text(), "スタジオを開く");
    // A row's go-live button opens the go-live page inside the reservation screen; goBack removes
    // it again.
    QTest::mouseClick(go, Qt::LeftButton);
    ASSERT_NE(view.goLivePage(), nullptr);
    view.goBack();
    EXPECT_EQ(view.goLivePage(), nullptr);

    // Gathers every label's text, so the checks below don't depend on where a status message is
    // placed.
    auto labels = [&] {
        QStringList out;
        for (QLabel* l : view.findChildren<QLabel*>()) {
            out << l->text();
        }
        return out;
    };
    server.setBroadcaster(QJsonObject{{"status", "pending"}});
    // Each status change is fetched through refresh() and given a moment to redraw before the
    // labels are read.
    TestSupport::await(view.store()->refresh());
    QTest::qWait(50);
    EXPECT_TRUE(labels().contains("審査中です"));
    server.setBroadcaster(QJsonObject{{"status", "rejected"}});
    TestSupport::await(view.store()->refresh());
    QTest::qWait(50);
    EXPECT_TRUE(labels().contains("前回の申請は承認されませんでした。内容を見直して再申請できます。"));
    // A rejected broadcaster gets no booking section at all.
    EXPECT_EQ(view.findChild<QWidget*>("bookSection"), nullptr);
}

} // namespace
