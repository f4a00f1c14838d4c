// Pictures of the live screens in each look, for a person to look at: <build>/screenshots/live-*.png.
// The go-live screen before its window, on air with the soundboard, and failed; the onboarding sheet; the
// reservation screen with a reservation, chips by day and a banner; the booking sheet.

#include "LiveViewsFixture.h"
#include "app/ThemeID.h"
#include "live/ScriptedStreamServer.h"
#include "live/views/BroadcasterOnboardingView.h"
#include "live/views/GoLiveView.h"
#include "live/views/LiveReservationView.h"
#include "mixer/SoundPresetStore.h"
#include "support/Screenshots.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QTest>

namespace {

class LiveScreenshots : public LiveViewsFixture {};

// Each pass over a look saves six pictures from the same fake service data, so the looks can be
// compared side by side.
TEST_F(LiveScreenshots, liveScreensInEachLook) {
    // soon is a little over two hours ahead, so its go-live screen is still waiting; now is 200
    // seconds in the past, inside a 30-minute slot, so start is allowed.
    const QDateTime soon = QDateTime::currentDateTimeUtc().addSecs(2 * 3600 + 754);
    const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(-200);
    // Five open slots over three days, three on the first, give the reservation screen chips
    // grouped by day.
    server.setLiveSlots(QJsonArray{QJsonObject{{"startUTC", "2030-01-10T12:00:00Z"},
                                               {"labelJst", "1/10(木) 21:00"},
                                               {"durationMin", 30},
                                               {"available", true}},
                                   QJsonObject{{"startUTC", "2030-01-10T12:30:00Z"},
                                               {"labelJst", "1/10(木) 21:30"},
                                               {"durationMin", 30},
                                               {"available", true}},
                                   QJsonObject{{"startUTC", "2030-01-10T13:00:00Z"},
                                               {"labelJst", "1/10(木) 22:00"},
                                               {"durationMin", 30},
                                               {"available", true}},
                                   QJsonObject{{"startUTC", "2030-01-11T11:00:00Z"},
                                               {"labelJst", "1/11(金) 20:00"},
                                               {"durationMin", 30},
                                               {"available", true}},
                                   QJsonObject{{"startUTC", "2030-01-12T11:00:00Z"},
                                               {"labelJst", "1/12(土) 20:00"},
                                               {"durationMin", 30},
                                               {"available", true}}});
    // A show owned by the signed-in account lets the booking sheet offer it.
    FakeHostingServer::Show show;
    show.slug = "night-talk";
    show.title = "夜トーク";
    show.ownerSub = "alice";
    server.addShow(show);
    // Seeds the default sound presets when none are stored, before any screen reads them.
    SoundPresetStore::seedDefaultsIfNeeded();

    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        const QString look = ThemeIDs::rawValue(id);
        // Set afresh on each pass, since the booking at the end of a pass goes to the same service
        // and the next look should start from the same two reservations.
        server.setReservations(QJsonArray{reservationJson("rsv-1", now, "夜のヴェルマトーク"),
                                          reservationJson("rsv-2", soon, "週末の雑談")});
        LiveStore store;
        // The store is filled before the views are built, so each view sees the reservations and
        // slots at once.
        TestSupport::await(store.refresh());

        {
            // Each block has its own scope, so its view and any scripted server are destroyed,
            // with the server's thread joined, before the next block starts.
            GoLiveView waiting(reservationAt(soon, "週末の雑談"), &store);
            waiting.resize(480, 720);
            waiting.show();
            QTest::qWait(80);
            Screenshots::save(waiting.grab(), "live-golive-waiting-" + look + ".png");
        }
        {
            // Answers 200 and keeps reading, so the streamer reaches live.
            ScriptedStreamServer stream({{"HTTP/1.0 200 OK\r\n\r\n", 0}},
                                        ScriptedStreamServer::After::readStream);
            // rsv-1 is the id reservationAt always uses, so this reply is what goLive() receives
            // for the view below.
            server.setGoLiveInfo("rsv-1", QJsonObject{{"connection", QJsonObject{{"host", "127.0.0.1"},
                                                                                 {"port", stream.port()},
                                                                                 {"mount", "live"},
                                                                                 {"username", "source"},
                                                                                 {"password", "pw"},
                                                                                 {"tls", false},
                                                                                 {"format", "aac"}}}});
            GoLiveView live(reservationAt(now), &store);
            live.resize(480, 760);
            live.show();
            TestSupport::await(live.goLive());
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return live.streamer()->state() == IcecastStreamer::State::live; }, 5000));
            // Over a second of broadcast passes before tick() refreshes the screen's texts, so the
            // on-air picture is taken after the broadcast has run for a moment.
            QTest::qWait(1300);
            live.tick();
            Screenshots::save(live.grab(), "live-golive-onair-" + look + ".png");
            // Stopped before the scope ends, so the streamer closes its connection while the
            // server still exists.
            live.streamer()->stop();
        }
        {
            // A 401 reply makes the streamer fail, giving the error picture.
            ScriptedStreamServer refusing({{"HTTP/1.0 401 Unauthorized\r\n\r\n", 0}},
                                          ScriptedStreamServer::After::hold);
            server.setGoLiveInfo("rsv-1", QJsonObject{{"connection", QJsonObject{{"host", "127.0.0.1"},
                                                                                 {"port", refusing.port()},
                                                                                 {"mount", "live"},
                                                                                 {"username", "source"},
                                                                                 {"password", "pw"},
                                                                                 {"tls", false},
                                                                                 {"format", "aac"}}}});
            GoLiveView failed(reservationAt(now), &store);
            failed.resize(480, 720);
            failed.show();
            TestSupport::await(failed.goLive());
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return failed.streamer()->state() == IcecastStreamer::State::failed; }, 5000));
            QTest::qWait(80);
            Screenshots::save(failed.grab(), "live-golive-failed-" + look + ".png");
        }
        {
            BroadcasterOnboardingView onboarding(&store);
            onboarding.resize(520, 600);
            onboarding.show();
            QTest::qWait(200);
            // The name and agreement are filled in so the sheet is shown ready to apply.
            onboarding.nameField()->setText("ヴェルマラジオ たろう");
            onboarding.agreeToggle()->setChecked(true);
            QTest::qWait(50);
            Screenshots::save(onboarding.grab(), "live-onboarding-" + look + ".png");
        }
        {
            LiveReservationView screen(&store);
            screen.resize(560, 860);
            screen.show();
            // Refreshed again once the screen is shown; then the first open slot opens the booking
            // sheet, which is grabbed before the booking is sent.
            TestSupport::await(store.refresh());
            screen.selectSlot(store.openSlots().at(0));
            screen.bookTitleField()->setText("今週のヴェルマトーク");
            QTest::qWait(150);
            Screenshots::save(screen.bookSheet()->grab(), "live-booking-" + look + ".png");
            screen.confirmBook();
            // The banner appears once the booking answer arrives; the whole screen is grabbed
            // after that so it shows the banner.
            ASSERT_TRUE(QTest::qWaitFor([&] { return screen.banner().has_value(); }, 5000));
            QTest::qWait(150);
            Screenshots::save(screen.grab(), "live-reservations-" + look + ".png");
        }
    }
    // Puts back the first look so later tests don't run in the last one set here.
    ThemeManager::shared().setThemeID(ThemeIDs::allCases().first());
}

} // namespace
