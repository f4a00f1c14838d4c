// The rules behind the live screens: the connection window, countdown and clock texts, the button and
// orb, imported sound names, day grouping, chip columns and trimming.

#include "live/LiveScreenRules.h"

#include <gtest/gtest.h>

using namespace LiveScreenRules;

namespace {

// Checks the pure text and layout rules of the live screens against one approved 30-minute
// reservation that starts at this fixed UTC instant, moving the clock around it. Countdown, window
// and remaining-time cases are all written as offsets from this start, so each expected text can
// be traced from the offset alone; grouping, chip columns and trimming use their own small inputs.
const QDateTime start(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);

LiveReservation reservationAt(const QString& slotStart = "2026-12-17T12:00:00Z") {
    LiveReservation r;
    r.id = "r1";
    r.slotStart = slotStart;
    r.labelJst = "12/17(木) 21:00";
    r.durationMin = 30;
    r.status = "approved";
    return r;
}

TEST(LiveScreenRules, countdownTexts) {
    const LiveReservation r = reservationAt();
    // Under an hour the countdown shows minutes:seconds rounded down, so 500 ms gives 0:00; from
    // an hour on it shows hours and minutes, so 90061000 ms = 25 h 1 min 1 s gives 25 hours 1
    // minute; at or past the start it shows the ready text.
    const QList<std::pair<qint64, QString>> cases{
        {59'000, "開始まで 0:59"},        {3'599'000, "開始まで 59:59"},
        {3'600'000, "開始まで 1時間0分"}, {90'061'000, "開始まで 25時間1分"},
        {500, "開始まで 0:00"},           {0, "放送できます"},
        {-5'000, "放送できます"}};
    for (const auto& [msBefore, text] : cases) {
        EXPECT_EQ(countdownText(r, start.addMSecs(-msBefore)), text) << msBefore;
    }
    // A slot start that does not parse as a time gives an empty countdown.
    EXPECT_EQ(countdownText(reservationAt("soon"), start), "");
}

TEST(LiveScreenRules, windowAndClocks) {
    const LiveReservation r = reservationAt();
    // The window opens 300 s before the start and closes 1800 s after it, the 30-minute duration,
    // with both ends included.
    EXPECT_TRUE(withinWindow(r, start.addSecs(-300)));
    EXPECT_FALSE(withinWindow(r, start.addSecs(-301)));
    EXPECT_TRUE(withinWindow(r, start.addSecs(1800)));
    EXPECT_FALSE(withinWindow(r, start.addSecs(1801)));
    EXPECT_FALSE(withinWindow(reservationAt("soon"), start));
    // 1675 s into the slot leaves 125 s, shown as 2:05; past the end the remaining time stays at
    // 0:00.
    EXPECT_EQ(remainingText(r, start.addSecs(1800 - 125)), "2:05");
    EXPECT_EQ(remainingText(r, start.addSecs(4000)), "0:00");
    // 4503.9 s is 75 min 3.9 s: the fraction is dropped and minutes are not folded into hours.
    EXPECT_EQ(elapsedText(4503.9), "75:03");
    EXPECT_EQ(orbStatusLine(r, start.addSecs(1800 - 125), false), "枠内 ・ 残り 2:05(再開できます)");
    EXPECT_EQ(orbStatusLine(r, start.addSecs(4000), false), "放送できます");
    EXPECT_EQ(orbStatusLine(r, start.addSecs(100), true), "枠が終了しました");
}

TEST(LiveScreenRules, buttonAndOrb) {
    EXPECT_EQ(startButtonLabel(true, true, true), "枠が終了しました");
    EXPECT_EQ(startButtonLabel(false, true, false), "生放送を開始");
    EXPECT_EQ(startButtonLabel(false, true, true), "生放送を再開");
    EXPECT_EQ(startButtonLabel(false, false, true), "まだ開始できません");
    using State = IcecastStreamer::State;
    EXPECT_EQ(orbLook(State::idle, true), (OrbLook{OrbColour::green, "mic.fill", "準備完了"}));
    EXPECT_EQ(orbLook(State::idle, false), (OrbLook{OrbColour::forest, "mic.fill", "待機中"}));
    EXPECT_EQ(orbLook(State::connecting, false).label, "接続中");
    EXPECT_EQ(orbLook(State::live, false),
              (OrbLook{OrbColour::red, "dot.radiowaves.left.and.right", "ON AIR"}));
    EXPECT_EQ(orbLook(State::stopping, true).label, "終了中");
    EXPECT_EQ(orbLook(State::failed, true).colour, OrbColour::orange);
    EXPECT_EQ(cautionNote(30),
              "開始すると、ラジオ・ヴェルマで公開放送されます。枠(30分)の時間内のみ接続できます。");
    EXPECT_EQ(presetName("/x/Fanfare.final.m4a"), "Fanfare.final");
}

LiveSlot slot(const QString& start, const QString& label) {
    return LiveSlot{start, label, 30, true};
}

TEST(LiveScreenRules, slotsGroupByTheirFirstPieceInOrderOfAppearance) {
    // Slots group by the label's first whitespace-separated piece with extra spaces ignored, so a2
    // joins the first day; a label of one piece is its own day, and blank labels share the empty
    // day.
    const QList<DayGroup> groups = groupedSlots({slot("a1", "12/17(木) 21:00"), slot("b1", "12/18(金) 20:00"),
                                                 slot("a2", "  12/17(木)   21:30 "), slot("c", "1/1 x 22:00"),
                                                 slot("d", "単独"), slot("e", "   "), slot("f", "")});
    ASSERT_EQ(groups.size(), 5);
    EXPECT_EQ(groups[0].day, "12/17(木)");
    ASSERT_EQ(groups[0].slots_.size(), 2);
    EXPECT_EQ(groups[0].slots_[1].startUTC, "a2");
    EXPECT_EQ(groups[1].day, "12/18(金)");
    EXPECT_EQ(groups[2].day, "1/1");
    EXPECT_EQ(groups[3].day, "単独");
    EXPECT_EQ(groups[4].day, "");
    EXPECT_EQ(groups[4].slots_.size(), 2);
    EXPECT_EQ(timePart("1/1 x 22:00"), "22:00");
    EXPECT_EQ(timePart("単独"), "単独");
    EXPECT_EQ(timePart("   "), "");
    EXPECT_EQ(chipColumns(40), 1);
    EXPECT_EQ(chipColumns(74), 1);
    EXPECT_EQ(chipColumns(156), 2);
    EXPECT_EQ(chipColumns(520), 6);
}

TEST(LiveScreenRules, trimming) {
    // A title of only spaces and tabs is no title at all, and trimmedName also strips the
    // ideographic space U+3000.
    EXPECT_FALSE(bookingTitle(" \t  ").has_value());
    EXPECT_EQ(bookingTitle("  夜の話 \t").value_or(""), "夜の話");
    EXPECT_EQ(trimmedName(QStringLiteral("\u3000 たろう\u3000")), "たろう");
    EXPECT_EQ(trimmedName(QStringLiteral("\u3000\u3000")), "");
}

} // namespace
