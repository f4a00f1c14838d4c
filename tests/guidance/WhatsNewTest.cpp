/*
 * Tests WhatsNew's release-notes table, how build numbers are read, and which notes are pending
 * between the seen build and the current one. The file also tests OrientationManager's baseline
 * build and its two tour gates kept in preferences. Notes that reset orientation must be the
 * newest in the table, and the baseline comes from them. Each preferences test writes to a new
 * file in a temporary folder.
 */
#include "guidance/WhatsNew.h"

#include "guidance/OrientationManager.h"
#include "platform/Preferences.h"
#include "support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

QList<qint64> builds(const QList<WhatsNewEntry>& entries) {
    QList<qint64> out;
    for (const WhatsNewEntry& e : entries) {
        out << e.build;
    }
    return out;
}

} // namespace

TEST(WhatsNew, TableIsNewestFirstAndResettingNotesAreTheNewest) {
    const QList<WhatsNewEntry>& t = WhatsNew::entries();
    // The table has 24 entries, from build 72 down to 46. Builds strictly decrease, and each entry
    // has one to four items.
    ASSERT_EQ(t.size(), 24);
    EXPECT_EQ(t.first().build, 72);
    EXPECT_EQ(t.last().build, 46);
    bool seenNonResetting = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        EXPECT_GE(t[i].items.size(), 1);
        EXPECT_LE(t[i].items.size(), 4);
        if (i > 0) {
            EXPECT_LT(t[i].build, t[i - 1].build);
        }
        // Once a non-resetting entry has been seen, no older entry may reset orientation.
        EXPECT_FALSE(seenNonResetting && t[i].resetsOrientation) << t[i].build;
        seenNonResetting = seenNonResetting || !t[i].resetsOrientation;
    }
    EXPECT_EQ(t[0].title, QStringLiteral("収録開始ボタンを画面中央に"));
    EXPECT_EQ(t[11].items[0].text,
              QStringLiteral("ショート動画の書き出しが止まる不具合を根本から修正(進捗%も表示)"));
}

TEST(WhatsNew, BuildNumbersReadOnlyAsWholeIntegers) {
    // Only an optional sign followed by ASCII digits that fit in qint64 is read. Spaces, decimals,
    // trailing letters, overflow and non-ASCII digits all give 0.
    const std::pair<const char*, qint64> cases[] = {
        {"72", 72},
        {"+72", 72},
        {"-3", -3},
        {"7.2", 0},
        {"72a", 0},
        {" 72", 0},
        {"", 0},
        {"+", 0},
        {"9223372036854775807", 9223372036854775807LL},
        {"9223372036854775808", 0},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"-9223372036854775809", 0},
        {"٧٢", 0},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(WhatsNew::parseBuildNumber(QString::fromUtf8(text)), expected) << text;
    }
}

TEST(WhatsNew, PendingNotes) {
    struct Case {
        qint64 current, seen;
        QList<qint64> expected;
    };
    // Entries with seen < build <= current come out newest first, and builds above the newest
    // entry add nothing. With seen at 0, only an entry for exactly the current build is shown. A
    // current build of zero or below shows nothing.
    const Case cases[] = {
        {72, 0, {72}},
        {72, 69, {72, 71, 70}},
        {63, 60, {63, 62, 61}},
        {72, 72, {}},
        {72, 80, {}},
        {75, 70, {72, 71}},
        {75, 0, {}},
        {47, 0, {}},
        {47, 45, {46}},
        {-3, 0, {}},
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(builds(WhatsNew::pending(c.current, c.seen)), c.expected) << c.current << "/" << c.seen;
    }
}

TEST(WhatsNew, SeenBuildIsStoredWhenTheSheetCloses) {
    Preferences prefs(QDir(TestSupport::makeTemporaryFolder()).filePath(QStringLiteral("p.json")));
    // Storing the current build as seen leaves nothing pending.
    WhatsNew::markSeen(prefs);
    EXPECT_EQ(prefs.integerValue(QStringLiteral("whatsNewSeenBuild")), WhatsNew::currentBuild());
    EXPECT_TRUE(WhatsNew::pending(prefs).isEmpty());
}

TEST(OrientationManager, Baselines) {
    EXPECT_EQ(OrientationManager::baselineBuild(), 72);
    // Only entries that reset orientation set the baseline. Without one that has a positive build,
    // the baseline is 1.
    EXPECT_EQ(OrientationManager::baselineBuild({{50, "a", {}, false}}), 1);
    EXPECT_EQ(OrientationManager::baselineBuild({}), 1);
    EXPECT_EQ(OrientationManager::baselineBuild({{-4, "a", {}, true}}), 1);
}

TEST(OrientationManager, GatesAcrossTheirStates) {
    Preferences prefs(QDir(TestSupport::makeTemporaryFolder()).filePath(QStringLiteral("p.json")));
    EXPECT_TRUE(OrientationManager::shouldPlayRecording(prefs));
    EXPECT_TRUE(OrientationManager::shouldPlayEditing(prefs));

    // A normal recording-tour end closes only the recording gate.
    OrientationManager::recordRecordingTourEnd(prefs, false);
    EXPECT_FALSE(OrientationManager::shouldPlayRecording(prefs));
    EXPECT_TRUE(OrientationManager::shouldPlayEditing(prefs));
    // Never below the baseline, even though this program's own build is far lower.
    EXPECT_EQ(prefs.integerValue(QStringLiteral("orientationRecCompletedBuild")),
              std::max<qint64>(WhatsNew::currentBuild(), 72));

    // A normal wizard end leaves the editing tour due. A suppressed one closes it and sets the
    // suppression flag.
    OrientationManager::recordWizardTourEnd(prefs, false);
    EXPECT_TRUE(OrientationManager::shouldPlayEditing(prefs));
    OrientationManager::recordWizardTourEnd(prefs, true);
    EXPECT_FALSE(OrientationManager::shouldPlayEditing(prefs));
    EXPECT_EQ(prefs.boolValue(QStringLiteral("orientationSuppressed")), true);

    // replay clears suppression and resets the stored editing build to 0, which reopens both
    // gates.
    OrientationManager::replay(prefs);
    EXPECT_TRUE(OrientationManager::shouldPlayRecording(prefs));
    EXPECT_TRUE(OrientationManager::shouldPlayEditing(prefs));
    EXPECT_EQ(prefs.boolValue(QStringLiteral("orientationSuppressed")), false);
    EXPECT_EQ(prefs.integerValue(QStringLiteral("orientationEditCompletedBuild")), 0);

    // A stored build above the baseline keeps the gate closed; suppression closes both whatever is stored.
    prefs.setInteger(QStringLiteral("orientationEditCompletedBuild"), 90);
    EXPECT_FALSE(OrientationManager::shouldPlayEditing(prefs));
    OrientationManager::replay(prefs);
    prefs.setBool(QStringLiteral("orientationSuppressed"), true);
    EXPECT_FALSE(OrientationManager::shouldPlayRecording(prefs));
}
