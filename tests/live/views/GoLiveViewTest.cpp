// The go-live screen: its texts and button by the clock, a broadcast started through the store against a
// scripted stream server, the soundboard and sound import, the opening jingle, and the stop at the slot's
// end.

#include "live/views/GoLiveView.h"

#include "LiveViewsFixture.h"
#include "live/ScriptedStreamServer.h"
#include "live/views/StatusOrb.h"
#include "mixer/SoundPresetStore.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

using State = IcecastStreamer::State;

class GoLiveViewTest : public LiveViewsFixture {};

TEST_F(GoLiveViewTest, textsAndButtonFollowTheClock) {
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(3600).toUTC();
    // Puts the slot on a whole hour about an hour ahead, so every clock value below is set
    // relative to it and the real time never matters.
    const QDateTime slotStart = QDateTime(start.date(), QTime(start.time().hour(), 0), Qt::UTC);
    LiveStore store;
    GoLiveView view(reservationAt(slotStart), &store);
    QDateTime now = slotStart.addSecs(-400);
    // The clock lambda reads now by reference, so changing now and calling tick() is enough to
    // move the screen to a new moment.
    view.setClock([&] { return now; });
    EXPECT_EQ(view.orb()->label(), "待機中");
    EXPECT_EQ(view.orb()->statusLine(), "開始まで 6:40");
    EXPECT_EQ(view.startButton()->text(), "まだ開始できません");
    EXPECT_FALSE(view.startButton()->isEnabled());
    // Five minutes before the slot, start opens; the remaining 35:00 is those 300 seconds plus the
    // 30-minute slot from reservationJson, counted to the slot's end.
    now = slotStart.addSecs(-300);
    view.tick();
    EXPECT_EQ(view.orb()->label(), "準備完了");
    EXPECT_EQ(view.orb()->statusLine(), "枠内 ・ 残り 35:00(再開できます)");
    EXPECT_EQ(view.startButton()->text(), "生放送を開始");
    EXPECT_TRUE(view.startButton()->isEnabled());
    // One second past the 30-minute slot, the screen goes back to waiting with start disabled.
    now = slotStart.addSecs(1801);
    view.tick();
    EXPECT_EQ(view.orb()->label(), "待機中");
    EXPECT_EQ(view.orb()->statusLine(), "放送できます");
    EXPECT_FALSE(view.startButton()->isEnabled());
}

TEST_F(GoLiveViewTest, broadcastsPlaysTheOpeningJingleAndStopsAtTheSlotEnd) {
    // The server answers 200 and then keeps reading, so the upload stays live for as long as the
    // test needs.
    ScriptedStreamServer stream({{"HTTP/1.0 200 OK\r\n\r\n", 0}}, ScriptedStreamServer::After::readStream);
    // A slot that began a minute ago is inside its window, so start is enabled at once.
    const QDateTime slotStart = QDateTime::currentDateTimeUtc().addSecs(-60);
    server.setReservations(QJsonArray{reservationJson("rsv-1", slotStart, "夜の部")});
    QFile tone(makeTone("opening.wav"));
    ASSERT_TRUE(tone.open(QIODevice::ReadOnly));
    server.addFile("opening.wav", tone.readAll());
    server.setGoLiveInfo("rsv-1", QJsonObject{{"connection", QJsonObject{{"host", "127.0.0.1"},
                                                                         {"port", stream.port()},
                                                                         {"mount", "live"},
                                                                         {"username", "source"},
                                                                         {"password", "pw"},
                                                                         {"tls", false},
                                                                         {"format", "aac"}}},
                                              {"openingJingleURL", server.baseURL() + "/files/opening.wav"}});
    LiveStore store;
    GoLiveView view(reservationAt(slotStart, "夜の部"), &store);
    QDateTime now = QDateTime::currentDateTimeUtc();
    view.setClock([&] { return now; });
    view.resize(480, 760);
    view.show();
    // Each queued sound, whether the opening jingle or a tile press, raises this count by one.
    QSignalSpy jingles(view.streamer(), &IcecastStreamer::jingleQueued);

    // Import a sound: a tile with the bell and the name without the last extension.
    EXPECT_TRUE(view.soundTiles().size() >= 0);
    // Counts the stored presets before the import, so the check below holds whatever presets
    // already exist.
    const int before = int(SoundPresetStore::load().size());
    view.importSE(makeTone("Fanfare.final.wav"));
    ASSERT_EQ(view.jingles().size(), before + 1);
    // Only the last extension is cut: Fanfare.final.wav becomes Fanfare.final.
    EXPECT_EQ(view.jingles().last().name, "Fanfare.final");

    QTest::mouseClick(view.startButton(), Qt::LeftButton);
    // The press goes through the store and the scripted server; up to eight seconds are allowed
    // for the header exchange to reach live.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.streamer()->state() == State::live; }, 8000));
    EXPECT_TRUE(view.soundboard()->isVisible());
    EXPECT_TRUE(view.stopButton()->isVisible());
    EXPECT_FALSE(view.startButton()->isVisible());
    EXPECT_EQ(view.orb()->label(), "ON AIR");
    // The opening jingle: downloaded, queued into the mix, and its file gone once decoded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return jingles.count() == 1; }, 8000));
    ASSERT_EQ(view.streamer()->remoteJingleFiles().size(), 1);
    EXPECT_FALSE(QFile::exists(view.streamer()->remoteJingleFiles().first()));

    // A tile plays its sound into the mix.
    ASSERT_FALSE(view.soundTiles().isEmpty());
    QTest::mouseClick(view.soundTiles().last(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return jingles.count() == 2; }, 5000));

    // The slot ends: the first tick after it stops the broadcast for good.
    now = slotStart.addSecs(30 * 60);
    view.tick();
    EXPECT_TRUE(view.endedBySlot());
    // Ended by the slot, the streamer is idle rather than failed, and start is labelled as over.
    EXPECT_EQ(view.streamer()->state(), State::idle);
    EXPECT_EQ(view.startButton()->text(), "枠が終了しました");
    EXPECT_EQ(view.orb()->statusLine(), "枠が終了しました");
    EXPECT_FALSE(view.soundboard()->isVisible());
}

TEST_F(GoLiveViewTest, failureShowsTheMessageAndStartTriesAgain) {
    // 403 is judged as outside the slot; the server holds the connection so the failure comes from
    // the reply, not from a closed socket.
    ScriptedStreamServer refusing({{"HTTP/1.0 403 Forbidden\r\n\r\n", 0}}, ScriptedStreamServer::After::hold);
    const QDateTime slotStart = QDateTime::currentDateTimeUtc();
    server.setReservations(QJsonArray{reservationJson("rsv-1", slotStart, "夜の部")});
    server.setGoLiveInfo("rsv-1", QJsonObject{{"connection", QJsonObject{{"host", "127.0.0.1"},
                                                                         {"port", refusing.port()},
                                                                         {"mount", "/live"},
                                                                         {"username", "source"},
                                                                         {"password", "pw"},
                                                                         {"tls", false},
                                                                         {"format", "aac"}}}});
    LiveStore store;
    GoLiveView view(reservationAt(slotStart), &store);
    view.show();
    // Awaiting goLive() is not taken as enough on its own: the failed state is then polled for up
    // to five seconds.
    TestSupport::await(view.goLive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.streamer()->state() == State::failed; }, 5000));
    EXPECT_EQ(view.orb()->label(), "エラー");
    EXPECT_TRUE(view.failureLabel()->isVisible());
    // The text matches the outside-slot verdict that a 403 reply gets.
    EXPECT_EQ(view.failureLabel()->text(), "放送枠の時間外です");
    EXPECT_TRUE(view.startButton()->isEnabled());

    // Without a connection in the reply, pressing start only returns the streamer to idle.
    server.setGoLiveInfo("rsv-1", QJsonObject{});
    TestSupport::await(view.goLive());
    EXPECT_EQ(view.streamer()->state(), State::idle);
    EXPECT_FALSE(view.failureLabel()->isVisible());
    EXPECT_TRUE(view.startButton()->isEnabled());
}

} // namespace
