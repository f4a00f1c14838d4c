// The chapter index and the Markdown episode note: texts, edited-timeline times, safe names, writing.

#include "assistants/EpisodeNote.h"

#include "AssistantsFixture.h"
#include "platform/AppPaths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace AssistantsFixture;

namespace {
QString read(const QString& path) {
    // A failed open only records a non-fatal failure naming the path, so the caller's comparison
    // still runs and fails on the empty text.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

PlannedTopic topic(const QString& title, bool done = false, const QString& note = {}, bool suggested = false,
                   const QStringList& phrases = {}) {
    // Defaults give an open, unsuggested topic with no note and no key phrases; each test sets
    // only what it checks.
    PlannedTopic t;
    t.title = title;
    t.isDone = done;
    t.note = note;
    t.isSuggested = suggested;
    t.keyPhrases = phrases;
    return t;
}
} // namespace

TEST(EpisodeNote, oneOpenTopicGivesTheShortestNote) {
    CorvaleProject project;
    project.name = "第1回";
    // A theme of only whitespace counts as blank, so the expected note has no theme section; with
    // no blocks or groups there are no chapter or speaker sections either.
    project.showTheme = " \n ";
    project.plannedTopics = {topic("近況")};
    EXPECT_EQ(EpisodeNote::text(project),
              "# 第1回 エピソードノート\n\n## トピック消化(0/1)\n\n- [ ] 近況\n\n");
}

TEST(EpisodeNote, theWholeNote) {
    CorvaleProject project;
    project.name = "旅ラジオ";
    // The padding around the theme is trimmed in the note's theme section.
    project.showTheme = "  京都の旅  \n";
    // Two of the five topics are done, giving (2/5); the suggested one gets a sparkle, its note
    // after a dash and one nested line per key phrase.
    project.plannedTopics = {topic("出発", true),
                             topic("食事", true, "老舗", true, {"何を食べた?", "一番の店"}), topic("帰り道"),
                             topic("おまけ"), topic("次回予告")};
    TranscriptBlock a = speech("a", 0, 100);
    a.speaker = "ユキ";
    // The deleted block's speaker is still listed, and speakers appear once each, アキ before ユキ
    // although ユキ speaks first.
    TranscriptBlock cut = speech("b", 100, 160, true);
    cut.speaker = "アキ";
    TranscriptBlock c = speech("c", 160, 3825.9);
    c.speaker = "ユキ";
    project.blocks = {a, cut, c};
    // The third group names an id that no block has, so its line carries the title without a time.
    project.groups = {{QUuid::createUuid(), "はじめに", {a.id}},
                      {QUuid::createUuid(), "本編", {c.id, cut.id}},
                      {QUuid::createUuid(), "行方不明", {QUuid::createUuid()}}};
    // Chapter times on the edited timeline: the 60 s cut takes no time, so "本編" starts at 100 s.
    EXPECT_EQ(EpisodeNote::text(project), "# 旅ラジオ エピソードノート\n\n"
                                          "## テーマ\n\n京都の旅\n\n"
                                          "## トピック消化(2/5)\n\n"
                                          "- [x] 出発\n"
                                          "- [x] 食事 ✨ — 老舗\n  - 💬 何を食べた?\n  - 💬 一番の店\n"
                                          "- [ ] 帰り道\n- [ ] おまけ\n- [ ] 次回予告\n\n"
                                          "## チャプター(AIトピック抽出)\n\n"
                                          "- 00:00:00 はじめに\n- 00:01:40 本編\n- 行方不明\n\n"
                                          "## 話者\n\nアキ, ユキ\n");
}

TEST(EpisodeNote, indexEntriesPreferAKeptBlockAndUseEditedTimes) {
    CorvaleProject project;
    const TranscriptBlock a = speech("a", 0, 30);
    const TranscriptBlock first = speech("b", 30, 90, true);
    const TranscriptBlock later = speech("c", 90, 120);
    const TranscriptBlock gone1 = speech("d", 120, 130, true);
    const TranscriptBlock gone2 = speech("e", 130, 140, true);
    project.blocks = {a, first, later, gone1, gone2};
    project.groups = {{QUuid::createUuid(), "一部削除", {later.id, first.id}},
                      {QUuid::createUuid(), "全部削除", {gone2.id, gone1.id}},
                      {QUuid::createUuid(), "なし", {QUuid::createUuid(), QUuid::createUuid()}}};
    const auto entries = EpisodeNote::indexEntries(project);
    ASSERT_EQ(entries.size(), 3);
    // The kept block is preferred over the earlier deleted one; its edited time is 90 − 60 = 30 s,
    // because the cut block's 60 s are not counted.
    EXPECT_EQ(entries[0].firstBlock->id, later.id);
    EXPECT_EQ(EpisodeNote::timeText(entries[0].time), "00:00:30");
    // With every block of the group deleted, the entry falls back to the earliest in block order,
    // gone1, although the group lists gone2 first; the kept 30 s of a and 30 s of later put it at
    // 60 s.
    EXPECT_EQ(entries[1].firstBlock->id, gone1.id);
    EXPECT_EQ(EpisodeNote::timeText(entries[1].time), "00:01:00");
    // An id that matches no block gives no first block and the placeholder time.
    EXPECT_FALSE(entries[2].firstBlock);
    EXPECT_EQ(EpisodeNote::timeText(entries[2].time), "--:--:--");
    // The note takes the first block in block order, deleted or not: the cut's place.
    EXPECT_TRUE(EpisodeNote::text(project).contains("- 00:00:30 一部削除\n- 00:01:00 全部削除\n- なし\n"));
}

TEST(EpisodeNote, aNameWithAPathSeparatorStaysInTheTemporaryFolder) {
    TestSupport::ScopedTestRoot root;
    struct Case {
        const char* name;
        const char* fileName;
    };
    const QList<Case> cases = {
        {"第1回", "第1回 エピソードノート.md"},
        {"../../外へ", "-..-外へ エピソードノート.md"},
        {"a/b", "a-b エピソードノート.md"},
        {"", "エピソードノート.md"},
    };
    for (const Case& c : cases) {
        // The expected names show the mapping: "a/b" becomes "a-b", "../../外へ" becomes "-..-外へ",
        // and an empty name leaves only the suffix with no leading space.
        EXPECT_EQ(EpisodeNote::fileName(c.name), QString::fromUtf8(c.fileName)) << c.name;
        CorvaleProject project;
        project.name = c.name;
        project.plannedTopics = {topic("話題")};
        const auto result = EpisodeNote::write(project);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        // Whatever the name holds, the written file's folder is the app's temporary folder.
        EXPECT_EQ(QFileInfo(result.path).absolutePath(),
                  QFileInfo(AppPaths::temporaryFolder()).absoluteFilePath());
        EXPECT_EQ(read(result.path), EpisodeNote::text(project));
    }
    // 300 of 長 make 900 UTF-8 bytes; the name is shortened to at most 200 bytes, measured in
    // bytes, yet it still ends with the suffix.
    EXPECT_EQ(EpisodeNote::fileName(QString(300, QChar(u'長'))).toUtf8().size() <= 200, true);
    EXPECT_TRUE(EpisodeNote::fileName(QString(300, QChar(u'長'))).endsWith(" エピソードノート.md"));
}

TEST(EpisodeNote, aSecondExportReplacesTheFirstAndAMoveKeepsTheUsersFiles) {
    TestSupport::ScopedTestRoot root;
    CorvaleProject project;
    project.name = "回";
    project.plannedTopics = {topic("一")};
    const auto first = EpisodeNote::write(project);
    project.plannedTopics.append(topic("二"));
    const auto second = EpisodeNote::write(project);
    // A second write for the same name goes to the same path and replaces the content, so the
    // count now reads (0/2).
    ASSERT_EQ(first.path, second.path);
    EXPECT_TRUE(read(second.path).contains("(0/2)"));

    const QString folder = TestSupport::makeTemporaryFolder("notes");
    QFile existing(folder + "/回 エピソードノート.md");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    existing.close();
    QString error;
    // The target folder already holds a file with that name, so the move picks a numbered name
    // instead of overwriting the file.
    const auto moved = EpisodeNote::moveInto(second.path, folder, &error);
    ASSERT_TRUE(moved) << error.toStdString();
    EXPECT_EQ(QFileInfo(*moved).fileName(), "回 エピソードノート 2.md");
    EXPECT_EQ(read(folder + "/回 エピソードノート.md"), "mine");
    // The move removes the temporary file, so a second move of the same path fails and fills in
    // the error text.
    EXPECT_FALSE(QFile::exists(second.path));
    EXPECT_FALSE(EpisodeNote::moveInto(second.path, folder, &error));
    EXPECT_FALSE(error.isEmpty());
}
