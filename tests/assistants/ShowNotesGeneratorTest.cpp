// Show notes: chapters on the edited timeline, the fallback, the model path and the Markdown.

#include "assistants/ShowNotesGenerator.h"

#include "AssistantsFixture.h"
#include "platform/ScriptedLanguageModel.h"

#include <gtest/gtest.h>

using namespace AssistantsFixture;
using ShowNotesGenerator::Chapter;

TEST(ShowNotesGenerator, chaptersAreTimesOnTheEditedTimeline) {
    const TranscriptBlock a = speech("A", 0, 10);
    const TranscriptBlock b = speech("B", 10, 25, true);
    const TranscriptBlock c = speech("C", 30, 40);
    TranscriptBlock backwards = speech("D", 50, 45);
    const TranscriptBlock e = speech("E", 60, 61);
    const QList<TranscriptBlock> blocks = {a, b, c, backwards, e};
    const QList<BlockGroup> groups = {
        {QUuid::createUuid(), "g1", {c.id}},
        {QUuid::createUuid(), "g2", {a.id}},
        {QUuid::createUuid(), "deleted first", {b.id, c.id}},
        {QUuid::createUuid(), "empty", {}},
        {QUuid::createUuid(), "same as g1", {c.id}},
        {QUuid::createUuid(), "after backwards", {e.id}},
    };
    // Each chapter time is the sum of kept block durations before the chapter's block: the deleted
    // b and the gap from 25 to 30 s add nothing, so c sits at 10 s.
    const QList<Chapter> chapters = ShowNotesGenerator::chapters(blocks, groups);
    // Six groups give four chapters. "deleted first", whose first block is the deleted b, gives
    // none, and so does "empty". The rest come out in time order rather than group order, so g2 at
    // 0 s leads.
    ASSERT_EQ(chapters.size(), 4);
    EXPECT_EQ(chapters[0], (Chapter{ProgramTime(0), "g2"}));
    EXPECT_EQ(chapters[1], (Chapter{ProgramTime(10), "g1"}));
    // Two groups at the same time both stay, in group order.
    EXPECT_EQ(chapters[2], (Chapter{ProgramTime(10), "same as g1"}));
    EXPECT_EQ(chapters[3], (Chapter{ProgramTime(20), "after backwards"})); // the backwards block adds nothing
}

TEST(ShowNotesGenerator, timestampsTruncateToWholeSeconds) {
    // Fractions are dropped, not rounded: 3725.9 s becomes 3725 s, which is 1 h 2 min 5 s.
    EXPECT_EQ(ShowNotesGenerator::formatTimestamp(3725.9), "01:02:05");
    EXPECT_EQ(ShowNotesGenerator::formatTimestamp(59.99), "00:00:59");
    // Hours do not wrap: 360000 s shows as 100 h.
    EXPECT_EQ(ShowNotesGenerator::formatTimestamp(360000), "100:00:00");
}

TEST(ShowNotesGenerator, withoutTheModelTheSummaryIsCutFromTheTranscript) {
    ScriptedLanguageModel model;
    model.setAvailability(LanguageModel::Availability::notConfigured);
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    const QString text = family + QString(299, QChar(u'字'));
    QList<TranscriptBlock> blocks = {speech(" \n" + text), speech("消えた", 0, 1, true)};
    TranscriptBlock music = silence();
    music.kind = BlockKind::sound;
    music.text = "BGM";
    blocks.append(music);
    QList<BlockGroup> groups;
    for (const QString& title : {QString(), QString("B"), QString("C"), QString("D")}) {
        groups.append({QUuid::createUuid(), title, {blocks[0].id}});
    }
    const auto result = ShowNotesGenerator::generateBlocking(blocks, groups, "番組", model);
    // The fallback summary trims the leading whitespace, skips the deleted block and the sound
    // block, and keeps 280 characters, with the family emoji counting as one: 1 + 279.
    EXPECT_EQ(result.summary, family + QString(279, QChar(u'字')));
    // The empty group title is skipped, and "D" is not used.
    EXPECT_EQ(result.titles, (QStringList{"B", "C"}));
    // An unconfigured model is never called.
    EXPECT_EQ(model.callCount(), 0);

    const auto empty = ShowNotesGenerator::generateBlocking({silence()}, {}, "エピソード", model);
    EXPECT_EQ(empty.summary, "");
    EXPECT_EQ(empty.titles, QStringList{"エピソード"});
    // With no spoken text the summary is empty, the episode name becomes the only title, and the
    // markdown has no summary or chapter section.
    EXPECT_EQ(empty.markdown("エピソード"), "# エピソード\n\n## タイトル案\n- エピソード\n\n");
}

TEST(ShowNotesGenerator, markdownLeavesOutEmptySections) {
    const ShowNotesGenerator::Result result{{"A", "B"}, QString(), {}};
    const QString markdown = result.markdown("番組");
    EXPECT_EQ(markdown, "# 番組\n\n## タイトル案\n- A\n- B\n\n");
    // Pinning the exact count of line breaks rules out any extra blank line at the end.
    EXPECT_EQ(markdown.count('\n'), 6);
}

TEST(ShowNotesGenerator, theModelWritesTitlesAndSummaryAndAFailureFallsBack) {
    ScriptedLanguageModel model;
    model.enqueueReply(
        QJsonObject{{"titles", QJsonArray{"案1", "", "案3", "案4"}}, {"summary", "概要です。"}});
    const QList<TranscriptBlock> blocks = {speech(QString(7000, QChar(u'話')), 0, 3725.9),
                                           speech("次", 0, 1)};
    const QList<BlockGroup> groups = {{QUuid::createUuid(), "二章", {blocks[1].id}}};

    const auto result = ShowNotesGenerator::generateBlocking(blocks, groups, "ラジオ", model);
    // Titles from the model are kept as given, the empty one and a fourth included, although the
    // instructions ask for three.
    EXPECT_EQ(result.titles, (QStringList{"案1", "", "案3", "案4"}));
    EXPECT_EQ(result.summary, "概要です。");
    const auto call = model.calls().first();
    EXPECT_EQ(call.instructions,
              "あなたはポッドキャストの編集者です。文字起こしを読み、番組「ラジオ」のエピソードの\n"
              "タイトル案(3つ)と概要(200〜300字)を日本語で作ってください。誇張せず内容に忠実に。");
    // The transcript is cut to 6000 characters, so the 7000-character first block fills the prompt
    // and "次" never reaches it.
    EXPECT_EQ(call.prompt, QString(6000, QChar(u'話')));
    EXPECT_EQ(call.schemaName, "ShowNotesAI");
    EXPECT_TRUE(call.jsonSchema.contains("エピソードの概要(日本語・200〜300字・です/ます調)"));
    // The chapter "二章" points at the second block, whose own start is 0 but whose edited start
    // follows the first block's 3725.9 s, shown as 01:02:05.
    EXPECT_EQ(result.markdown("ラジオ"),
              "# ラジオ\n\n## タイトル案\n- 案1\n- \n- 案3\n- 案4\n\n## 概要\n概要です。\n\n"
              "## チャプター\n- 01:02:05 二章\n");

    model.enqueueFailure(std::make_exception_ptr(LanguageModelError::timedOut("x")));
    const auto fallback = ShowNotesGenerator::generateBlocking(blocks, groups, "ラジオ", model);
    // On a model failure the result falls back as it does when no model is configured: the group
    // titles, and a 280-character summary cut from the transcript.
    EXPECT_EQ(fallback.titles, QStringList{"二章"});
    EXPECT_EQ(fallback.summary.size(), 280);
}
