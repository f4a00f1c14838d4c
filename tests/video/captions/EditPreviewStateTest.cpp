#include "video/captions/EditPreviewState.h"

#include <gtest/gtest.h>

namespace {

TranscriptBlock block(double start, double end, const QString& text, const QString& speaker = {},
                      BlockKind kind = BlockKind::speech) {
    TranscriptBlock b;
    b.start = start;
    b.end = end;
    b.text = text;
    b.kind = kind;
    if (!speaker.isEmpty()) {
        b.speaker = speaker;
    }
    return b;
}

VideoTrack track(const QString& name, double offset = 0) {
    VideoTrack t;
    t.name = name;
    t.fileName = name + ".mp4";
    t.offset = offset;
    return t;
}

// A project of three speech blocks (the second deleted), a silence, three cameras, two focus regions and two
// topic groups.
struct Project {
    CorvaleProject p;
    Project() {
        p.blocks = {block(0, 4, QStringLiteral("  おはようございます\n"), QStringLiteral("ミナ")),
                    block(4, 6, QStringLiteral("消した部分"), QStringLiteral("ケン")),
                    block(6, 10, QStringLiteral("今日の話題です"), QStringLiteral("ケン")),
                    block(10, 12, QString(), QString(), BlockKind::silence)};
        p.blocks[1].isDeleted = true;
        p.blocks[0].words = {WordTimestamp{QStringLiteral("おはよう"), 0.5, 1.5},
                             WordTimestamp{QStringLiteral("ございます"), 1.5, 3.0}};
        p.videoTracks = {track(QStringLiteral("A")), track(QStringLiteral("B"), -1.5),
                         track(QStringLiteral("C"))};
        FocusRegion mina;
        mina.name = QStringLiteral("ミナ");
        mina.speaker = QStringLiteral("ミナ");
        mina.rect = NormRect{0.1, 0.1, 0.4, 0.4};
        mina.videoTrackID = p.videoTracks[1].id;
        FocusRegion wide;
        wide.name = QStringLiteral("全体");
        wide.rect = NormRect{0.2, 0.2, 0.6, 0.6};
        wide.videoTrackID = QUuid::createUuid(); // a camera the project does not have
        FocusRegion ken;
        ken.name = QStringLiteral("ケン");
        ken.speaker = QStringLiteral("ケン");
        ken.rect = NormRect{0.5, 0.5, 0.4, 0.4};
        p.videoDesign.focusRegions = {mina, wide, ken};
        p.videoDesign.video.crop = NormRect{0.05, 0.05, 0.9, 0.9};
        p.groups = {BlockGroup{QUuid::createUuid(), QStringLiteral("はじめに"), {p.blocks[0].id}},
                    BlockGroup{QUuid::createUuid(), QStringLiteral("本題"), {p.blocks[2].id}}};
    }
    QUuid id(int i) const { return p.blocks[i].id; }
};

} // namespace

TEST(EditPreviewState, cameraAndCropFollowTheFocusRegionInAutomaticMode) {
    Project f;
    // Focus off: the chosen camera with the design's crop, whatever the blocks hold.
    auto s = EditPreviewState::derive(f.p, f.id(0), 1.0, 2);
    EXPECT_EQ(s.video->name, QStringLiteral("C"));
    EXPECT_EQ(s.videoCrop, f.p.videoDesign.video.crop);
    EXPECT_FALSE(s.currentFocusRegion.has_value());

    f.p.videoDesign.focusMode = FocusMode::automatic;
    // The speaker's region names camera B: shown, with the region's crop.
    s = EditPreviewState::derive(f.p, f.id(0), 1.0, 2);
    EXPECT_EQ(s.video->name, QStringLiteral("B"));
    EXPECT_EQ(s.videoCrop, (NormRect{0.1, 0.1, 0.4, 0.4}));
    // The block's own region wins over its speaker's; its camera is missing, so the chosen one shows.
    f.p.blocks[0].focusRegionID = f.p.videoDesign.focusRegions[1].id;
    s = EditPreviewState::derive(f.p, f.id(0), 1.0, 2);
    EXPECT_EQ(s.currentFocusRegion->name, QStringLiteral("全体"));
    EXPECT_EQ(s.video->name, QStringLiteral("C"));
    EXPECT_EQ(s.videoCrop, (NormRect{0.2, 0.2, 0.6, 0.6}));
    // No played block: focus follows the kept block under the playhead (the deleted one is skipped), while
    // the speaker, the caption and karaoke follow nothing.
    s = EditPreviewState::derive(f.p, QUuid(), 7.0, 0);
    EXPECT_EQ(s.currentBlock->id, f.id(2));
    EXPECT_EQ(s.currentFocusRegion->name, QStringLiteral("ケン"));
    EXPECT_EQ(s.video->name, QStringLiteral("A"));
    EXPECT_FALSE(s.currentSpeaker.has_value());
    EXPECT_EQ(s.currentTelopText, QString()); // empty: the project has speech text
    s = EditPreviewState::derive(f.p, QUuid(), 5.0, 0);
    EXPECT_FALSE(s.currentBlock.has_value());
    // A choice past the last camera shows the last one.
    s = EditPreviewState::derive(f.p, QUuid(), 5.0, 7);
    EXPECT_EQ(s.video->name, QStringLiteral("C"));
    // No cameras at all.
    f.p.videoTracks.clear();
    s = EditPreviewState::derive(f.p, f.id(0), 1.0, 0);
    EXPECT_FALSE(s.video.has_value());
}

TEST(EditPreviewState, captionSpeakerAndKaraokeFollowThePlayedBlock) {
    Project f;
    auto s = EditPreviewState::derive(f.p, f.id(0), 1.0, 0);
    EXPECT_EQ(s.currentTelopText, QStringLiteral("おはようございます"));
    EXPECT_EQ(s.currentSpeaker, QStringLiteral("ミナ"));
    EXPECT_TRUE(s.karaokeWords.isEmpty()); // karaoke off
    EXPECT_FALSE(s.karaokeTime.has_value());

    f.p.videoDesign.telop.karaoke = true;
    s = EditPreviewState::derive(f.p, f.id(0), 1.0, 0);
    ASSERT_EQ(s.karaokeWords.size(), 9); // one per character of the two words
    EXPECT_EQ(s.karaokeWords[0].text, QStringLiteral("お"));
    EXPECT_DOUBLE_EQ(s.karaokeWords[0].start, 0.5);
    EXPECT_DOUBLE_EQ(s.karaokeWords[8].end, 3.0);
    EXPECT_DOUBLE_EQ(*s.karaokeTime, 1.0);
    // The time is not clamped to the block.
    s = EditPreviewState::derive(f.p, f.id(0), 5.5, 0);
    EXPECT_DOUBLE_EQ(*s.karaokeTime, 5.5);
    // A block without word timings: its characters share its duration.
    s = EditPreviewState::derive(f.p, f.id(2), 7.0, 0);
    ASSERT_EQ(s.karaokeWords.size(), 7);
    EXPECT_NEAR(s.karaokeWords[6].end, 4.0, 1e-9);
    EXPECT_DOUBLE_EQ(*s.karaokeTime, 1.0);

    // A silence being played: empty caption, no karaoke, no speaker.
    s = EditPreviewState::derive(f.p, f.id(3), 11.0, 0);
    EXPECT_EQ(s.currentTelopText, QString());
    EXPECT_TRUE(s.karaokeWords.isEmpty());
    EXPECT_FALSE(s.currentSpeaker.has_value());
    // A speech block of spaces only is like one without text; a project without speech text shows the
    // sample caption (absent text).
    f.p.blocks[0].text = QStringLiteral("  \n ");
    f.p.blocks[1].text.clear();
    f.p.blocks[2].text = QStringLiteral("\t");
    s = EditPreviewState::derive(f.p, f.id(0), 1.0, 0);
    EXPECT_FALSE(s.currentTelopText.has_value());
    f.p.blocks[1].text = QStringLiteral("削除済みでも数える");
    s = EditPreviewState::derive(f.p, f.id(0), 1.0, 0);
    EXPECT_EQ(s.currentTelopText, QString());
}

TEST(EditPreviewState, topicTitleOfTheLatestStartedGroupForItsHoldTime) {
    Project f;
    auto title = [&](double t) { return EditPreviewState::derive(f.p, QUuid(), t, 0).currentTopicTitle; };
    EXPECT_FALSE(title(1.0).has_value()); // titles off
    f.p.videoDesign.topicTitle.enabled = true;
    f.p.videoDesign.topicTitle.holdSeconds = 3;
    EXPECT_EQ(title(0.0), QStringLiteral("はじめに"));
    EXPECT_EQ(title(2.999), QStringLiteral("はじめに"));
    EXPECT_FALSE(title(3.0).has_value());             // gone at exactly the hold time
    EXPECT_EQ(title(5.9995), QStringLiteral("本題")); // 1 ms early still counts
    EXPECT_FALSE(title(9.0).has_value());
    f.p.videoDesign.topicTitle.alwaysOn = true;
    EXPECT_EQ(title(100.0), QStringLiteral("本題"));
    // Equal starts: the first group wins; groups without blocks or with unknown blocks are skipped.
    f.p.groups.append(BlockGroup{QUuid::createUuid(), QStringLiteral("同時"), {f.id(2)}});
    f.p.groups.prepend(BlockGroup{QUuid::createUuid(), QStringLiteral("空"), {}});
    f.p.groups.prepend(BlockGroup{QUuid::createUuid(), QStringLiteral("不明"), {QUuid::createUuid()}});
    EXPECT_EQ(title(7.0), QStringLiteral("本題"));
}

TEST(EditPreviewState, footerAndBadgeTexts) {
    EXPECT_EQ(EditPreviewState::offsetText(-1.5), QStringLiteral("-1.50s"));
    EXPECT_EQ(EditPreviewState::offsetText(0), QStringLiteral("+0.00s"));
    EXPECT_EQ(EditPreviewState::offsetText(2.5), QStringLiteral("+2.50s"));
    const auto portrait = EditPreviewState::aspectBadge(VideoExportOptions::Aspect::portrait);
    EXPECT_EQ(portrait.ratio + " · " + portrait.name, QStringLiteral("9:16 · 縦向き"));
    EXPECT_EQ(portrait.symbol, QStringLiteral("rectangle.portrait"));
}

TEST(EditPreviewState, aBlockDeletedWhileItPlaysLosesItsCaptionSpeakerAndKaraoke) {
    Project f;
    f.p.videoDesign.telop.karaoke = true;
    // The player still names block 1 (deleted): nothing of it shows, and no kept block lies under 5 s.
    const auto s = EditPreviewState::derive(f.p, f.id(1), 5.0, 0);
    EXPECT_EQ(s.currentTelopText, QString());
    EXPECT_FALSE(s.currentSpeaker.has_value());
    EXPECT_FALSE(s.telopBlock.has_value());
    EXPECT_TRUE(s.karaokeWords.isEmpty());
    EXPECT_FALSE(s.currentBlock.has_value());
    // Deleting the block being played at 1 s takes its caption away too; the focus falls back to no block.
    f.p.blocks[0].isDeleted = true;
    const auto t = EditPreviewState::derive(f.p, f.id(0), 1.0, 0);
    EXPECT_EQ(t.currentTelopText, QString());
    EXPECT_FALSE(t.currentBlock.has_value());
}
