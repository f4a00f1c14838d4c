/*
 * Checks the pure editor rules: where playback starts after a seek, how jogging moves and picks a
 * current block, splitting at the playhead, numbered, clap and topic markers, placing range and
 * live-caption blocks, the transport status text, and the floating controls. Each test builds a
 * small project with the BlockFixtures helpers, where `uuid(n)` is the id of block or marker `n`.
 * It then calls one rule function and compares the result with values traced by hand. No engines,
 * files or event loop are involved, so each case is deterministic.
 */
#include "editor/EditorRules.h"

#include "blocks/BlockFixtures.h"
#include "transcription/TranscriptionService.h"

#include <gtest/gtest.h>

using namespace BlockFixtures;
using namespace EditorRules;

namespace {

// Gives "label@time" in list order, so comparisons also check the order. `arg` prints 5.0 as "5"
// and 0.5 as "0.5".
QStringList labels(const CorvaleProject& p) {
    QStringList out;
    for (const Marker& m : p.markers) {
        out << QString("%1@%2").arg(m.label).arg(m.time);
    }
    return out;
}

// Blocks: speech [0, 2), deleted speech [2, 4), silence [4, 6), sound [4.5, 5.5) (own file), speech [6, 8).
CorvaleProject navigationProject() {
    // The last argument marks block 2 deleted. Sound block 4 lies over silence block 3, so times
    // from 4.5 to 5.5 fall in both.
    CorvaleProject p;
    p.blocks = {block(1, 0, 2, "a"), block(2, 2, 4, "b", BlockKind::speech, true),
                block(3, 4, 6, "", BlockKind::silence), block(4, 4.5, 5.5, "ポン", BlockKind::sound),
                block(5, 6, 8, "c")};
    return p;
}

} // namespace

// A PlayStart pairs a block id with the offset into that block; nothing is returned past the last
// kept block.
TEST(PlaybackNavigation, seekStartSkipsDeletedAndSoundBlocks) {
    const CorvaleProject p = navigationProject();
    struct Case {
        double t;
        std::optional<PlayStart> expected;
    };
    const QList<Case> cases = {
        {1.25, PlayStart{uuid(1), 1.25}},
        {2.0, PlayStart{uuid(3), 0.0}}, // the end of block 1 belongs to the next; block 2 is deleted
        {3.0, PlayStart{uuid(3), 0.0}}, // inside a deleted block: the next kept block from its start
        {5.0, PlayStart{uuid(3), 1.0}}, // silence counts; the sound block does not
        {7.5, PlayStart{uuid(5), 1.5}},
        {8.0, std::nullopt},
        {-1.0, PlayStart{uuid(1), 0.0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(seekStart(p.blocks, SourceTime(c.t)), c.expected) << c.t;
    }
}

TEST(PlaybackNavigation, jogClampsCatchesMarkersAndPicksTheCurrentBlock) {
    CorvaleProject p = navigationProject();
    // A deleted block at the end pushes the end of the timeline to 9 s, so jogs can reach it but
    // never make it current.
    p.blocks << block(6, 8, 9, "deleted last", BlockKind::speech, true);
    p.markers = {marker(11, 1.30), marker(12, 6.95), marker(13, 7.05)};
    struct Case {
        double from;
        double by;
        double target;
        std::optional<QUuid> current;
    };
    const QList<Case> cases = {
        {1.00, 0.2, 1.30, uuid(1)},     // 0.10 from the marker: caught
        {1.30, 0.2, 1.50, uuid(1)},     // 0.20 away: not caught
        {0.10, -0.2, 0.0, uuid(1)},     // not below 0
        {8.50, 2.0, 9.0, std::nullopt}, // up to the end of the deleted last block; current unchanged
        {4.80, 0.2, 5.0, uuid(4)},      // sound over silence
        {5.60, 0.0, 5.6, uuid(3)},      // only silence
        {2.50, 0.5, 3.0, std::nullopt}, // only a deleted block
        {7.00, 0.0, 6.95, uuid(5)},     // equally near two markers: the first listed wins
        {1.90, 0.1, 2.0, std::nullopt}, // at a block's end: the deleted block starting there is not current
    };
    for (const Case& c : cases) {
        const JogResult r = jog(p, SourceTime(c.from), c.by);
        EXPECT_NEAR(r.target.seconds(), c.target, 1e-9) << c.from << " + " << c.by;
        EXPECT_EQ(r.currentBlock, c.current) << c.from << " + " << c.by;
    }
    // With no blocks, the timeline ends at 0, so any jog lands there.
    EXPECT_EQ(jog(CorvaleProject(), SourceTime(3), 2).target, SourceTime(0)) << "no blocks: 0";
}

TEST(PlayheadSplit, eligibilityAndAlerts) {
    CorvaleProject p = navigationProject();
    TranscriptBlock worded = block(7, 10, 11, "w1w2w3");
    // Words cover 10.0–10.4, 10.4–10.6 and 10.6–11.0.
    worded.words = {word("w1", 10.0, 10.4), word("w2", 10.4, 10.6), word("w3", 10.6, 11.0)};
    p.blocks << worded;

    const auto none = splitAtPlayhead(p.blocks, SourceTime(0.05));
    ASSERT_TRUE(std::holds_alternative<EditorAlert>(none));
    EXPECT_EQ(std::get<EditorAlert>(none),
              (EditorAlert{"分割できませんでした", "再生位置に分割できるブロックがありません。",
                           "ブロックの途中で再生を止めてからお試しください。"}));
    // A time inside deleted block 2 is refused with an alert.
    EXPECT_TRUE(std::holds_alternative<EditorAlert>(splitAtPlayhead(p.blocks, SourceTime(3.0)))) << "deleted";
    // At 5.0 the index of silence block 3 is returned, not that of sound block 4.
    EXPECT_EQ(splittableBlockAt(p.blocks, SourceTime(5.0)), 2) << "silence under a sound block is eligible";

    // 10.5 lies in w2 (10.4–10.6); the first half ends at w2's end, 10.6, so the word under the
    // playhead goes to the first half.
    const auto halves = splitAtPlayhead(p.blocks, SourceTime(10.5));
    ASSERT_TRUE(std::holds_alternative<BlockEdits::SplitHalves>(halves));
    EXPECT_DOUBLE_EQ(std::get<BlockEdits::SplitHalves>(halves).first.end, 10.6);
    EXPECT_EQ(std::get<BlockEdits::SplitHalves>(halves).first.text, "w1 w2"); // Latin words keep their space

    TranscriptBlock late = block(8, 20, 21, "ab");
    late.words = {word("a", 20.0, 20.5), word("b", 20.97, 21.0)};
    // The playhead sits on the boundary after "a", yet this split is refused with its own cause
    // and next step, not the general alert.
    const auto tooClose = splitAtPlayhead({late}, SourceTime(20.5));
    ASSERT_TRUE(std::holds_alternative<EditorAlert>(tooClose));
    EXPECT_EQ(std::get<EditorAlert>(tooClose).cause, "この位置では分割できません(単語境界が近すぎます)。");
    EXPECT_EQ(std::get<EditorAlert>(tooClose).nextStep, "少し離れた位置で分割してください。");
}

TEST(Markers, playheadNumberedAndClapMarkers) {
    CorvaleProject p;
    p.markers = {marker(1, 5.0, MarkerKind::manual, "M1"), marker(2, 1.0, MarkerKind::clap, "Clap 1"),
                 marker(3, 9.0, MarkerKind::manual, "M2")};
    // With two manual markers the new one is "M3". The list stays ordered by time, and a marker at
    // an equal time goes after the ones already there.
    addNumberedMarker(p, SourceTime(5.0));
    EXPECT_EQ(labels(p), (QStringList{"Clap 1@1", "M1@5", "M3@5", "M2@9"}));
    p.markers.removeAt(1); // M1 gone: the next one is M3 again beside the existing M3 (a count, not a search)
    addNumberedMarker(p, SourceTime(0.5));
    EXPECT_EQ(labels(p), (QStringList{"M3@0.5", "Clap 1@1", "M3@5", "M2@9"}));

    // Playhead markers all share one fixed label, so duplicates at one time are allowed.
    addPlayheadMarker(p, SourceTime(5.0));
    addPlayheadMarker(p, SourceTime(5.0));
    EXPECT_EQ(labels(p), (QStringList{"M3@0.5", "Clap 1@1", "M3@5", "マーカー@5", "マーカー@5", "M2@9"}));

    // The old clap marker is removed, and the new ones are numbered from 1 and added at the end of
    // the list, not in time order.
    replaceClapMarkers(p, {SourceTime(7.0), SourceTime(8.0)});
    EXPECT_EQ(labels(p),
              (QStringList{"M3@0.5", "M3@5", "マーカー@5", "マーカー@5", "M2@9", "Clap 1@7", "Clap 2@8"}));
}

TEST(TopicMarkers, regeneratedFromTheGroupsFirstListedBlocks) {
    CorvaleProject p;
    p.blocks = {block(1, 0, 12, "a"), block(2, 12, 20, "b", BlockKind::speech, true), block(3, 20, 30, "c")};
    p.markers = {marker(31, 25.0, MarkerKind::cue, "cue"), marker(32, 12.0, MarkerKind::manual, "m"),
                 marker(33, 3.0, MarkerKind::topic, "old")};
    p.groups = {group(21, "二つ目", {2, 3}), group(22, "空", {}), group(23, "消えた", {99, 1}),
                group(24, "同時", {2})};
    // The old topic marker goes and the other kinds stay. Group 21's first listed block is 2, at
    // 12 s, even though it is deleted. The empty group gets no marker, and neither does group 23,
    // whose first listed id 99 is missing, even though block 1 exists. The new topic markers
    // follow the manual marker at the same time.
    regenerateTopicMarkers(p);
    EXPECT_EQ(labels(p), (QStringList{"m@12", "二つ目@12", "同時@12", "cue@25"}));
    const QUuid firstId = p.markers[1].id;
    regenerateTopicMarkers(p);
    EXPECT_EQ(labels(p), (QStringList{"m@12", "二つ目@12", "同時@12", "cue@25"}));
    EXPECT_NE(p.markers[1].id, firstId) << "topic markers are new each time";
}

// A topic extraction used to replace the groups without their markers, and an empty result wiped the user's
// groups while reporting a failure.
TEST(TopicMarkers, extractionResultCarriesItsMarkersAndAnEmptyResultKeepsTheGroups) {
    CorvaleProject p;
    p.blocks = {block(1, 0, 5, "a"), block(2, 5, 9, "b")};
    p.groups = {group(21, "ユーザーの", {1})};
    regenerateTopicMarkers(p);

    const CorvaleProject before = p;
    // An empty result leaves the project equal to before: groups, markers and all.
    const TopicOutcome empty = applyTopicGroups(p, {});
    EXPECT_FALSE(empty.changed);
    EXPECT_EQ(empty.message, "トピックを抽出できませんでした。");
    EXPECT_EQ(p, before);

    const TopicOutcome found = applyTopicGroups(p, {group(41, "前半", {1}), group(42, "後半", {2})});
    EXPECT_TRUE(found.changed);
    EXPECT_EQ(found.message, "2 件のトピックにまとめました。");
    // The user's group and its marker at 0 are replaced; each new group gets a topic marker at its
    // first block.
    EXPECT_EQ(labels(p), (QStringList{"前半@0", "後半@5"}));
}

TEST(TranscriptPlacement, rangeReplacesTheSilenceBlockInPlaceAndInItsGroups) {
    TranscriptBlock speech = block(50, 14.1, 15.0, "こんにちは");
    speech.words = {word("こんにちは", 14.1, 15.0)};
    TranscriptBlock early = block(51, 11.0, 12.5, "前");
    // Traced: the speech 14.1–15.0 becomes 13.8–15.6 with its words' times unchanged, and silence
    // fills 12–13.8 and 15.6–20.
    const QList<TranscriptBlock> placed = placeRangeBlocks({speech}, SourceTime(12.0), SourceTime(20.0));
    ASSERT_EQ(placed.size(), 3);
    EXPECT_EQ(placed[0].kind, BlockKind::silence);
    EXPECT_NEAR(placed[0].start, 12.0, 1e-9);
    EXPECT_NEAR(placed[0].end, 13.8, 1e-9);
    EXPECT_NEAR(placed[1].start, 13.8, 1e-9);
    EXPECT_NEAR(placed[1].end, 15.6, 1e-9);
    EXPECT_NEAR(placed[1].words[0].start, 14.1, 1e-9);
    EXPECT_NEAR(placed[2].start, 15.6, 1e-9);
    EXPECT_NEAR(placed[2].end, 20.0, 1e-9);
    EXPECT_NEAR(placeRangeBlocks({early}, SourceTime(12.0), SourceTime(20.0))[0].start, 12.0, 1e-9)
        << "cut to the range's start";

    CorvaleProject p;
    p.blocks = {block(1, 0, 12, "a"), block(2, 12, 20, "", BlockKind::silence), block(3, 20, 30, "c")};
    p.groups = {group(21, "topic", {1, 2, 3}), group(22, "starts at the silence", {2})};
    // Block 2 is replaced by the three placed blocks at its place in the list and in each group.
    // Group 22 starts with placed[0], so it still has a first block.
    ASSERT_TRUE(replaceBlock(p, uuid(2), placed));
    ASSERT_EQ(p.blocks.size(), 5);
    EXPECT_EQ(p.blocks[1].id, placed[0].id);
    EXPECT_EQ(p.blocks[4].id, uuid(3));
    EXPECT_EQ(p.groups[0].blockIDs,
              (QList<QUuid>{uuid(1), placed[0].id, placed[1].id, placed[2].id, uuid(3)}));
    EXPECT_EQ(p.groups[1].blockIDs.first(), placed[0].id) << "the topic still has a first block";
    // The id no longer exists, so false is returned and nothing changes.
    EXPECT_FALSE(replaceBlock(p, uuid(2), placed)) << "gone meanwhile: nothing replaced";
}

// Adopted live lines used to overlap when a line came less than 0.3 s before the next one, and the padding
// then moved the next line's start past its first words.
TEST(TranscriptPlacement, liveLinesNeverOverlap) {
    // The service's first phrase, with a full stop after it, must still be dropped as invented
    // text.
    const QString invented = *TranscriptionService::hallucinationPhrases().begin();
    const QList<LiveLine> lines = {{0.1, QString("Mic 2"), "二つ目"},
                                   {0.0, QString("Mic 1"), " 一つ目 "},
                                   {3.0, std::nullopt, "  "},
                                   {4.0, std::nullopt, invented + "。"},
                                   {100.0, std::nullopt, "最後"}};
    // Lines are ordered by time, so the 0.0 line comes first; text is trimmed. The blank line and
    // the invented one leave no speech, giving three speech blocks.
    const QList<TranscriptBlock> blocks = adoptLiveLines(lines, 120.0);
    QList<const TranscriptBlock*> speech;
    for (const TranscriptBlock& b : blocks) {
        if (b.kind == BlockKind::speech) {
            speech << &b;
        }
    }
    ASSERT_EQ(speech.size(), 3);
    EXPECT_EQ(speech[0]->text, "一つ目");
    EXPECT_EQ(speech[0]->speaker, "Mic 1");
    EXPECT_EQ(speech[1]->text, "二つ目");
    EXPECT_NEAR(speech[0]->end, 0.1, 1e-9) << "capped at the next line's start";
    EXPECT_NEAR(speech[1]->start, 0.1, 1e-9) << "the next line keeps its own start";
    // Traced: the line at 100 with a length of 120 ends at 106.6, and the rest up to 120 is
    // filled.
    EXPECT_NEAR(speech[2]->end, 106.6, 1e-9);
    for (qsizetype i = 1; i < blocks.size(); ++i) {
        EXPECT_LE(blocks[i - 1].end, blocks[i].start + 1e-9) << "block " << i;
    }
    EXPECT_NEAR(blocks.last().end, 120.0, 1e-9);

    // With a length of 103 the last block is cut to 103.
    const QList<TranscriptBlock> shortTake = adoptLiveLines({{100.0, std::nullopt, "最後"}}, 103.0);
    EXPECT_NEAR(shortTake.last().end, 103.0, 1e-9);
    const QList<TranscriptBlock> unknown = adoptLiveLines({{10.0, std::nullopt, "長さ不明"}}, std::nullopt);
    EXPECT_NEAR(unknown.last().end, 16.0, 1e-9) << "the last line's end stands in for the length";
}

TEST(TransportStatus, firstRunningJobWins) {
    const QList<TranscriptBlock> blocks = {block(1, 0, 3600, "a"), block(2, 0, 125.9, "b"),
                                           block(3, 0, 50, "c", BlockKind::speech, true)};
    struct Case {
        StatusInputs in;
        Status expected;
    };
    // The seven positional inputs are all set here, and the first of them wins.
    StatusInputs all{true, "文字起こし中…", true, true, true, 0.5, true};
    const QList<Case> cases = {
        {all, {Status::Kind::spinner, "文字起こし中…", 0}},
        {{false, {}, true, true, false, 0, true}, {Status::Kind::spinner, "トピックを抽出中…", 0}},
        {{false, {}, false, true, true, 0.0005, false}, {Status::Kind::spinner, "動画を準備中…", 0}},
        {{false, {}, false, true, true, 0.372, false}, {Status::Kind::progress, "書き出し中 37%", 0.372}},
        {{false, {}, false, true, true, 0.999, false}, {Status::Kind::progress, "書き出し中 99%", 0.999}},
        {{false, {}, false, true, true, 1.0, false}, {Status::Kind::progress, "書き出し中 100%", 1.0}},
        {{false, {}, false, true, false, 0.7, false}, {Status::Kind::spinner, "書き出し中…", 0}},
        {{false, {}, false, false, false, 0, true}, {Status::Kind::spinner, "ノイズ除去中…", 0}},
        {{}, {Status::Kind::idle, "01:02:05", 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transportStatus(c.in, blocks), c.expected) << c.expected.text.toStdString();
    }
    // Hours are not capped at two digits: 360000 s is 100 hours.
    EXPECT_EQ(formatTime(360000), "100:00:00");
    EXPECT_EQ(formatTime(0), "00:00:00");
}

TEST(FloatingControls, clampAndJogWheel) {
    // Traced: in 500×400 the offset is clamped to x 0…404 and y −180…20. In 90×200, (30, −30)
    // gives (0, 0), and a zero width leaves the offset as it is.
    EXPECT_EQ(clampFabOffset({1000, -1000}, {500, 400}), QPointF(404, -180));
    EXPECT_EQ(clampFabOffset({-5, 50}, {500, 400}), QPointF(0, 20));
    EXPECT_EQ(clampFabOffset({30, -30}, {90, 200}), QPointF(0, 0));
    EXPECT_EQ(clampFabOffset({30, -30}, {0, 200}), QPointF(30, -30));

    JogWheel wheel;
    // 0.03 per unit of drag; each call gives the change since the previous call in the same drag.
    EXPECT_NEAR(wheel.dragChanged(10), 0.3, 1e-12);
    wheel.dragEnded();
    double total = 0;
    for (int x = 1; x <= 10; ++x) {
        const double step = wheel.dragChanged(x);
        EXPECT_NEAR(step, 0.03, 1e-12);
        total += step;
    }
    EXPECT_NEAR(total, 0.3, 1e-12);
    wheel.dragEnded();
    // dragEnded resets the drag position, so the next call measures from 0.
    EXPECT_NEAR(wheel.dragChanged(2), 0.06, 1e-12) << "a new drag starts from 0";
    // scroll adds up every drag's distance: 10 + 10 + 2 = 22.
    EXPECT_DOUBLE_EQ(wheel.scroll(), 22);
}
