// Topic chaptering against the scripted language model: numbering, chunks, ranges and stitching.

#include "assistants/TopicExtractor.h"

#include "AssistantsFixture.h"
#include "platform/ScriptedLanguageModel.h"

#include <gtest/gtest.h>

using namespace AssistantsFixture;

namespace {
QList<QUuid> idsOf(const QList<TranscriptBlock>& blocks, std::initializer_list<int> positions) {
    // Picks ids by position in the full block list, which are the same numbers the prompt puts in
    // brackets and the model answers with.
    QList<QUuid> ids;
    for (int p : positions) {
        ids.append(blocks[p].id);
    }
    return ids;
}
} // namespace

TEST(TopicExtractor, anUnavailableModelIsReportedFirstThenMissingBlocks) {
    ScriptedLanguageModel model;
    model.setAvailability(LanguageModel::Availability::notConfigured);
    try {
        // Availability is checked before the blocks, so an empty list with no model reports
        // unsupported, not noBlocks.
        TopicExtractor::extract({}, model);
        FAIL();
    } catch (const TopicExtractorError& e) {
        EXPECT_EQ(e.extractorCode(), TopicExtractorCode::unsupported);
        EXPECT_EQ(e.localizedDescription(),
                  "トピック抽出には言語モデルのサーバーが必要です(設定でアドレスを指定してください)。");
    }
    model.setAvailability(LanguageModel::Availability::available);
    TranscriptBlock sound = silence();
    sound.kind = BlockKind::sound;
    sound.text = "効果音";
    try {
        // Silence, a sound block with text and speech with empty text all count as having no
        // usable blocks.
        TopicExtractor::extract({silence(), sound, speech("")}, model);
        FAIL();
    } catch (const TopicExtractorError& e) {
        EXPECT_EQ(e.extractorCode(), TopicExtractorCode::noBlocks);
        EXPECT_EQ(e.localizedDescription(),
                  "文字起こしブロックがありません。先に文字起こしを実行してください。");
    }
    // Neither failure reaches the model.
    EXPECT_EQ(model.callCount(), 0);
}

TEST(TopicExtractor, sendsNumberedBlocksWithTheExactInstructionsAndSchema) {
    ScriptedLanguageModel model;
    model.enqueueReply(segments({{" 挨拶 ", 0, 2}}));
    const QList<TranscriptBlock> blocks = {speech("こんにちは"), silence(), speech("改行\nあり", 0, 1, true)};

    const QList<BlockGroup> groups = TopicExtractor::extract(blocks, model);

    ASSERT_EQ(model.calls().size(), 1);
    const auto call = model.calls().first();
    EXPECT_EQ(call.instructions,
              "あなたはポッドキャスト編集アシスタントです。番号付きの発言ブロックを読み、\n"
              "話題(トピック)の切れ目で区切って、各トピックに短い日本語の見出しを付けてください。\n"
              "各トピックは連続したブロック番号の範囲で、番号順・抜けなし・重複なしにしてください。");
    // The numbers are positions in the full list: the silence at 1 is left out and its number
    // skipped, the deleted block is sent, and its newline is kept as it is.
    EXPECT_EQ(call.prompt, "[0] こんにちは\n[2] 改行\nあり");
    EXPECT_TRUE(call.includeSchemaInPrompt);
    EXPECT_EQ(call.schemaName, "TopicSegmentList");
    EXPECT_TRUE(call.jsonSchema.contains("トピックの短い日本語見出し(15文字以内)"));
    EXPECT_TRUE(call.jsonSchema.contains("会話をトピックごとに区切ったリスト。順番どおり、抜け・重複なし"));
    EXPECT_EQ(call.options, GenerationOptions{});
    // The range 0…2 spans the silence, yet the group holds only blocks 0 and 2; the reply title "
    // 挨拶 " is trimmed.
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].title, "挨拶");
    EXPECT_EQ(groups[0].blockIDs, idsOf(blocks, {0, 2})); // the deleted block is chaptered too
}

TEST(TopicExtractor, chunksCloseOnceTheirTextPassesFourThousandCharacters) {
    struct Case {
        const char* name;
        QList<qsizetype> lengths;
        QList<qsizetype> chunkSizes;
    };
    // Lengths add up within a chunk. 3000 + 1000 = 4000 stays open, so the 7 joins, while 3000 +
    // 1001 = 4001 closes before the 7. A 5000-character block closes its chunk on its own.
    const QList<Case> cases = {
        {"4000 stays open", {3000, 1000, 7}, {3}},
        {"4001 closes", {3000, 1001, 7}, {2, 1}},
        {"a long block alone", {5000, 10}, {1, 1}},
    };
    for (const Case& c : cases) {
        QList<TranscriptBlock> blocks;
        for (qsizetype length : c.lengths) {
            blocks.append(speech(QString(length, QChar(u'あ'))));
        }
        QList<qsizetype> sizes;
        for (const auto& chunk : TopicExtractor::chunks(blocks)) {
            sizes.append(chunk.size());
        }
        EXPECT_EQ(sizes, c.chunkSizes) << c.name;
    }
    // Characters are grapheme clusters: 2000 family emoji (7 code points each) are 2000 characters.
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    QList<TranscriptBlock> emoji = {speech(family.repeated(2000)), speech(family.repeated(2000)),
                                    speech("x")};
    // 2000 + 2000 = 4000 characters does not pass the limit, so the third block joins and one
    // chunk results, though the UTF-16 length is far larger.
    EXPECT_EQ(TopicExtractor::chunks(emoji).size(), 1);
}

TEST(TopicExtractor, rangesAreClampedAndEmptyOnesDropped) {
    QList<TranscriptBlock> blocks;
    for (int i = 0; i < 61; ++i) {
        blocks.append(i == 45 ? silence() : speech(QString::number(i)));
    }
    // The 61 short blocks form one chunk, and mid(40) keeps positions 40…60; the model's numbers
    // stay absolute positions, not offsets into the chunk.
    const TopicExtractor::Chunk chunk = TopicExtractor::chunks(blocks).first().mid(40); // indices 40…60
    ScriptedLanguageModel model;
    model.enqueueReply(segments({{"逆", 7, 3}, {"全部", 0, 1000}, {"隙間", 45, 45}, {"外", 70, 80}}));
    // Of the four ranges only "全部" survives: 7…3 is reversed, 0…1000 is clamped to 40…60, 45…45
    // holds only the silence and so is empty, and 70…80 lies outside the chunk.
    const QList<BlockGroup> groups = TopicExtractor::process(chunk, model);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].title, "全部");
    EXPECT_EQ(groups[0].blockIDs.size(), 20); // 40…60 without the silence at 45

    model.enqueueReply(segments({{"  ", 40, 41}, {"中", 42, 43}, {"\n　", 44, 46}}));
    const QList<BlockGroup> titled = TopicExtractor::process(chunk, model);
    ASSERT_EQ(titled.size(), 3);
    // Blank titles (spaces, a newline, a full-width space) become "トピック N", where N counts from 1
    // in reply order; the range 44…46 still keeps 44 and 46 around the silence.
    EXPECT_EQ(titled[0].title, "トピック 1");
    EXPECT_EQ(titled[1].title, "中");
    EXPECT_EQ(titled[2].title, "トピック 3");
}

TEST(TopicExtractor, topicsCutAtAChunkBorderAreJoinedWhenThePositionsMeet) {
    QList<TranscriptBlock> blocks;
    for (int i = 0; i < 31; ++i) {
        blocks.append(speech(QString::number(i)));
    }
    const BlockGroup a{QUuid::createUuid(), "前半", idsOf(blocks, {10, 11, 20})};
    const BlockGroup b{QUuid::createUuid(), "続き", idsOf(blocks, {21, 30})};
    const BlockGroup c{QUuid::createUuid(), "次", idsOf(blocks, {30})};

    // stitch takes each chunk's groups in chunk order and passes over the empty middle list. a's
    // last block, 20, and b's first block, 21, are neighbours, so b joins a, which keeps its id
    // and title.
    const QList<BlockGroup> joined = TopicExtractor::stitch({{a}, {}, {b, c}}, blocks);
    ASSERT_EQ(joined.size(), 2);
    EXPECT_EQ(joined[0].id, a.id);
    EXPECT_EQ(joined[0].title, "前半");
    EXPECT_EQ(joined[0].blockIDs, idsOf(blocks, {10, 11, 20, 21, 30}));
    // c, a second group in the same chunk as b, stays a group of its own.
    EXPECT_EQ(joined[1].id, c.id);

    blocks[21] = silence();
    const BlockGroup later{QUuid::createUuid(), "後半", idsOf(blocks, {22, 30})};
    // With 21 now silence, a ending at 20 and later starting at 22 do not meet, so the two stay
    // apart.
    EXPECT_EQ(TopicExtractor::stitch({{a}, {later}}, blocks).size(), 2);
}

TEST(TopicExtractor, aFailedChunkFailsTheWholeExtraction) {
    QList<TranscriptBlock> blocks;
    for (int i = 0; i < 3; ++i) {
        blocks.append(speech(QString(4001, QChar(u'話'))));
    }
    ScriptedLanguageModel model;
    model.enqueueReply(segments({{"一", 0, 0}}));
    // Each 4001-character block closes its own chunk, so there are three chunks and this failure
    // answers the second one.
    model.enqueueFailure(std::make_exception_ptr(LanguageModelError::timedOut("http://127.0.0.1:8080")));
    model.enqueueReply(segments({{"三", 2, 2}}));
    // The model's own error comes out of extract, rather than a TopicExtractorError.
    EXPECT_THROW(TopicExtractor::extract(blocks, model), LanguageModelError);
    EXPECT_EQ(model.callCount(), 2); // chunks are asked one after another; the third never is
}
