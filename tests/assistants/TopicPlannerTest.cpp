// The planner's drafts against the scripted language model: exact instructions and prompts, and what is
// made of the replies.

#include "assistants/TopicPlanner.h"

#include "AssistantsFixture.h"
#include "assistants/TopicExtractor.h"
#include "platform/ScriptedLanguageModel.h"

#include <gtest/gtest.h>

using namespace AssistantsFixture;

// All four operations are refused while the model reports its address as rejected, and the call
// count stays at zero, so availability is checked before any request is sent. This holds even for
// inputs that would otherwise pick a default prompt, such as the empty concept and the empty
// context.
TEST(TopicPlanner, everyOperationRefusesAnUnavailableModelBeforeAsking) {
    ScriptedLanguageModel model;
    model.setAvailability(LanguageModel::Availability::addressRejected);
    EXPECT_THROW(TopicPlanner::generatePlan("x", model), TopicExtractorError);
    EXPECT_THROW(TopicPlanner::suggestTopics("", {}, 6, model), TopicExtractorError);
    EXPECT_THROW(TopicPlanner::keyPhrases("x", "", model), TopicExtractorError);
    EXPECT_THROW(TopicPlanner::assessCoverage({{0, "a"}}, "", model), TopicExtractorError);
    EXPECT_EQ(model.callCount(), 0);
}

TEST(TopicPlanner, aPlanKeepsTheModelsOrderAndDropsBlankTitles) {
    ScriptedLanguageModel model;
    // Traced: the first pair has a blank title and is dropped, the second is trimmed to 導入 with an
    // empty note, and eleven numbered topics follow, so 1 + 11 = 12 topics are kept.
    QList<std::pair<QString, QString>> entries = {{"  ", "空"}, {" 導入 ", ""}};
    for (int i = 0; i < 11; ++i) {
        entries.append({QString("話題%1").arg(i), " メモ "});
    }
    // The fixture's plan helper turns the title–note pairs into the single scripted reply that
    // generatePlan receives.
    model.enqueueReply(plan(entries));
    const QList<PlannedTopic> topics = TopicPlanner::generatePlan("", model);

    const auto call = model.calls().first();
    EXPECT_EQ(call.instructions,
              "あなたはポッドキャストの構成作家です。テーマまたは台本を読み、\n"
              "収録で話すべきトピック(アジェンダ)を5〜10件、話す順に提案してください。\n"
              "各トピックには短い日本語の見出しと、話すポイントか問いかけを1行添えてください。");
    EXPECT_EQ(call.prompt, ""); // an empty theme is sent as it is
    EXPECT_EQ(call.schemaName, "TopicPlanDraft");
    EXPECT_TRUE(call.jsonSchema.contains("収録で話すトピックのリスト(5〜10件、話す順)"));
    EXPECT_TRUE(call.jsonSchema.contains("話すポイントや問いかけ(1行)"));
    ASSERT_EQ(topics.size(), 12); // twelve kept: the 5 to 10 of the instructions are not enforced
    EXPECT_EQ(topics[0].title, "導入");
    EXPECT_EQ(topics[0].note, "");
    // Notes are trimmed as well: " メモ " comes back as メモ.
    EXPECT_EQ(topics[1].note, "メモ");
    EXPECT_FALSE(topics[1].isSuggested);
    EXPECT_FALSE(topics[1].isDone);
    // Each kept topic gets its own id, and none is marked as suggested or done.
    EXPECT_NE(topics[0].id, topics[1].id);
}

TEST(TopicPlanner, ideasFollowTheConceptAndAvoidPlannedTitles) {
    ScriptedLanguageModel model;
    QStringList existing;
    // There are thirty-five numbered titles plus one padded title, but only the first thirty
    // appear in the instructions built at the loop below.
    for (int i = 1; i <= 35; ++i) {
        existing.append(QString("既存%1").arg(i));
    }
    existing.append(" 空白付き ");
    // Of these four ideas, 既存33 is removed because it matches an existing title after trimming.
    // 空白付き survives, and both 新案 entries stay, so 4 − 1 = 3 ideas come back.
    model.enqueueReply(plan({{" 既存33 ", "a"}, {"空白付き", "b"}, {"新案", "c"}, {"新案", "d"}}));
    // The concept is trimmed before it is used, both as the prompt and inside the instructions,
    // and the count 6 appears in the instructions as 6件.
    const QList<PlannedTopic> ideas = TopicPlanner::suggestTopics("  旅と食  ", existing, 6, model);

    const auto call = model.calls().first();
    EXPECT_EQ(call.prompt, "旅と食");
    QString expected =
        "あなたはポッドキャストの企画作家です。リスナーが思わず聞き入る、面白くて話が広がるトークテーマを"
        "6件提案してください。\n番組のコンセプト/テーマ「旅と食」に沿って。\n"
        "各テーマは短い日本語の見出し(20文字以内)と、なぜ盛り上がるか/どう切り込むかの一言を添えてください。"
        "\n次の話題とは重複しないでください:\n";
    // The listed titles are joined by newlines with none after the last one, so the instructions
    // end on ・既存30.
    for (int i = 1; i <= 30; ++i) {
        expected += QString("・既存%1").arg(i) + (i < 30 ? "\n" : "");
    }
    EXPECT_EQ(call.instructions, expected);
    // 既存33 is dropped although not listed; " 空白付き " does not match "空白付き"; repeats in one reply
    // stay.
    ASSERT_EQ(ideas.size(), 3);
    EXPECT_EQ(ideas[0].title, "空白付き");
    EXPECT_EQ(ideas[1].title, "新案");
    EXPECT_EQ(ideas[2].title, "新案");
    EXPECT_TRUE(ideas[0].isSuggested);

    // A whitespace-only concept falls back to a fixed request as the prompt and to the free-genre
    // line in the instructions. With no existing titles, the avoidance section is left out
    // entirely.
    model.enqueueReply(plan({}));
    TopicPlanner::suggestTopics(" \n", {}, 6, model);
    EXPECT_EQ(model.calls().last().prompt, "面白いトークテーマを提案して");
    EXPECT_EQ(
        model.calls().last().instructions,
        "あなたはポッドキャストの企画作家です。リスナーが思わず聞き入る、面白くて話が広がるトークテーマを"
        "6件提案してください。\nジャンルは自由。日常・カルチャー・仕事・エンタメなど幅広く。\n"
        "各テーマは短い日本語の見出し(20文字以内)と、なぜ盛り上がるか/"
        "どう切り込むかの一言を添えてください。");
}

TEST(TopicPlanner, keyPhrasesUseTheLastFifteenHundredCharactersOfContext) {
    ScriptedLanguageModel model;
    // The default reply answers every call in this test. Entries are trimmed, and the empty entry
    // and the one holding only an ideographic space are dropped, leaving two phrases.
    model.setDefaultReply(QJsonObject{{"phrases", QJsonArray{" 一つ目 ", "", "　", "二つ目"}}});

    // A whitespace-only context adds no conversation section, so the prompt is only the theme
    // line.
    EXPECT_EQ(TopicPlanner::keyPhrases("旅(国内)", "\n\n", model), (QStringList{"一つ目", "二つ目"}));
    EXPECT_EQ(model.calls().last().prompt, "トークテーマ: 旅(国内)");
    EXPECT_EQ(model.calls().last().instructions, "あなたはラジオ番組の放送作家です。パーソナリティが話に詰ま"
                                                 "らないよう、今のトークテーマを広げる「カンペ」を"
                                                 "作ります。\n切り口・具体的な問いかけ・あるある・対比・体験"
                                                 "を引き出す質問などを、その場ですぐ使える短いフレーズで"
                                                 "5〜6個。説明文ではなく、口に出せる一言で。");
    EXPECT_EQ(model.calls().last().schemaName, "KeyPhraseDraft");

    // The context is 2000 characters: 500 of 前 then 1500 of 後. Keeping the last 1500 drops every
    // 前.
    const QString context = QString(500, QChar(u'前')) + QString(1500, QChar(u'後'));
    TopicPlanner::keyPhrases("t", context, model);
    EXPECT_EQ(model.calls().last().prompt, "トークテーマ: t\n\n直近の会話:\n" + QString(1500, QChar(u'後')));
    // A short context is trimmed and sent whole.
    TopicPlanner::keyPhrases("t", "  短い  ", model);
    EXPECT_EQ(model.calls().last().prompt, "トークテーマ: t\n\n直近の会話:\n短い");
}

TEST(TopicPlanner, coverageListsTheUndoneTopicsAndKeepsKnownPositionsOnly) {
    ScriptedLanguageModel model;
    // Topics are passed in with indices 0 and 2. Of the covered indices, 1 and 7 match none of
    // them and are dropped, while 2 is kept both times it appears. Among the new topics the blank
    // one goes, " 新3 " is trimmed, and the list is cut at three, so 新4 is lost.
    model.enqueueReply(QJsonObject{{"coveredIndices", QJsonArray{2, 1, 2, 7}},
                                   {"newTopics", QJsonArray{"新1", " ", "新2", " 新3 ", "新4"}}});
    const TopicPlanner::Coverage coverage =
        TopicPlanner::assessCoverage({{0, "最初"}, {2, "三番目"}}, "A: こんにちは", model);
    // Topics are listed under the indices they were given, 0 and 2, not their positions in the
    // list.
    EXPECT_EQ(model.calls().first().prompt,
              "未消化トピック:\n[0] 最初\n[2] 三番目\n\n直近の文字起こし:\nA: こんにちは");
    EXPECT_EQ(model.calls().first().instructions,
              "あなたはポッドキャスト収録のディレクターです。未消化のトピックリストと\n直近の文字起こしを比較"
              "してください。\n"
              "- すでに十分話し終えたトピックの番号を挙げる(まだ途中・一言触れただけのものは含めない)\n"
              "- リストにない新しい話題が出ていれば短い見出しで最大3件挙げる(なければ空)");
    EXPECT_EQ(model.calls().first().schemaName, "CoverageDraft");
    EXPECT_EQ(coverage.covered, (QList<int>{2, 2}));
    EXPECT_EQ(coverage.newTopics, (QStringList{"新1", "新2", "新3"}));
}
