/*
 * Tests BlockListModel's static helpers and the rows a constructed model hands out, using small
 * projects built in each test. displayItems is checked through shape, which turns each item into a
 * letter plus the number that BlockFixtures::uuid packed into its id. Other tests cover item ids,
 * the deleted count, the first speech block, focus-region options and names, mic channel counts
 * and names, and the per-row inputs that come from the project, the view state and the context.
 */
#include "editor/blocks/BlockListModel.h"

#include "BlockFixtures.h"

#include <gtest/gtest.h>

using namespace BlockFixtures;
using Kind = BlockListModel::DisplayItem::Kind;

namespace {

// The display items as short text: "H<group>" for a header, "B<block>" for a row.
QStringList shape(const CorvaleProject& p, bool showDeleted) {
    QStringList out;
    for (const auto& item : BlockListModel::displayItems(p, showDeleted)) {
        // Takes the last 12 characters of the braceless UUID and parses them as a decimal, undoing
        // uuid(n); uuid(101) gives 101, so the header of group 101 prints as H101.
        const QString n = QString::number(item.uuid.toString(QUuid::WithoutBraces).right(12).toInt());
        out << (item.kind == Kind::header ? "H" : "B") + n;
    }
    return out;
}

// Block i spans i to i + 1 seconds and sits at index i - 1, which the deleted-block loop below
// relies on.
CorvaleProject fiveBlocks() {
    CorvaleProject p;
    for (int i = 1; i <= 5; ++i) {
        p.blocks << block(i, i, i + 1, "t");
    }
    return p;
}

} // namespace

TEST(BlockListModel, displayItemsPlaceHeadersBeforeTheGroupsFirstListedBlock) {
    struct Case {
        const char* name;
        QList<BlockGroup> groups;
        QList<int> deleted;
        bool showDeleted;
        QStringList expected;
    };
    // A header goes before blockIDs[0] only, not before the group's earliest block. When two
    // groups share a first id, only the earlier group gets a header. An empty id list or an id not
    // in the project gives no header. A hidden deleted first block still places its header before
    // the next visible row.
    const QList<Case> cases = {
        {"plain",
         {group(101, "a", {1, 2}), group(102, "b", {4, 5})},
         {},
         false,
         {"H101", "B1", "B2", "B3", "H102", "B4", "B5"}},
        {"same first id: the earlier group wins",
         {group(101, "a", {2}), group(102, "b", {2, 3})},
         {},
         false,
         {"B1", "H101", "B2", "B3", "B4", "B5"}},
        {"empty group and unknown first id give no header",
         {group(101, "a", {}), group(102, "b", {99, 3})},
         {},
         false,
         {"B1", "B2", "B3", "B4", "B5"}},
        {"hidden deleted first block keeps its header before the next row",
         {group(101, "a", {3, 4})},
         {3},
         false,
         {"B1", "B2", "H101", "B4", "B5"}},
        {"deleted rows listed when shown",
         {group(101, "a", {3, 4})},
         {3},
         true,
         {"B1", "B2", "H101", "B3", "B4", "B5"}},
        {"out of order group: header before blockIDs[0]",
         {group(101, "a", {4, 2})},
         {},
         false,
         {"B1", "B2", "B3", "H101", "B4", "B5"}},
    };
    for (const Case& c : cases) {
        CorvaleProject p = fiveBlocks();
        p.groups = c.groups;
        for (int d : c.deleted) {
            // Case numbers are block ids; fiveBlocks puts block d at index d - 1.
            p.blocks[d - 1].isDeleted = true;
        }
        EXPECT_EQ(shape(p, c.showDeleted), c.expected) << c.name;
    }
}

TEST(BlockListModel, itemIdsNeverCollideBetweenHeaderAndBlock) {
    CorvaleProject p = fiveBlocks();
    // Group 1 and block 1 get the same UUID, so only the group- and block- prefixes keep their
    // item ids apart; the header still comes first because blockIDs[0] is block 1.
    BlockGroup g = group(1, "same uuid as block 1", {1});
    p.groups = {g};
    const auto items = BlockListModel::displayItems(p, false);
    ASSERT_GE(items.size(), 2);
    EXPECT_EQ(items[0].id(), "group-" + uuid(1).toString(QUuid::WithoutBraces));
    EXPECT_EQ(items[1].id(), "block-" + uuid(1).toString(QUuid::WithoutBraces));
}

TEST(BlockListModel, countsAndTourAnchor) {
    CorvaleProject p;
    // Block 1 is silence and blocks 2 and 4 are deleted, so block 3 is the first speech block;
    // deleting it leaves none.
    p.blocks = {block(1, 0, 1, "", BlockKind::silence), block(2, 1, 2, "a", BlockKind::speech, true),
                block(3, 2, 3, "b"), block(4, 3, 4, "c", BlockKind::speech, true)};
    EXPECT_EQ(BlockListModel::deletedCount(p.blocks), 2);
    EXPECT_EQ(BlockListModel::firstSpeechBlockID(p.blocks), uuid(3));
    p.blocks[2].isDeleted = true;
    EXPECT_FALSE(BlockListModel::firstSpeechBlockID(p.blocks));

    // With no undeleted speech block, no row is marked as the tour anchor.
    BlockListModel model(p, {}, {});
    for (qsizetype i = 0; i < p.blocks.size(); ++i) {
        EXPECT_FALSE(model.row(i).isTourAnchor);
    }
}

TEST(BlockListModel, focusNamesAndOptions) {
    CorvaleProject p;
    // With no focus regions the option list is empty, not just the entry without a region.
    EXPECT_TRUE(BlockListModel::focusOptions(p).isEmpty());
    FocusRegion a;
    a.name = "Aさん";
    FocusRegion b;
    b.name = "Bさん";
    p.videoDesign.focusRegions = {a, b};
    // Two regions give three options: the entry with no region id first, then one per region in
    // project order.
    const auto options = BlockListModel::focusOptions(p);
    ASSERT_EQ(options.size(), 3);
    EXPECT_EQ(options[0], (BlockListModel::FocusOption{std::nullopt, "自動/全体"}));
    EXPECT_EQ(options[2], (BlockListModel::FocusOption{b.id, "Bさん"}));

    TranscriptBlock chosen = block(1, 0, 1);
    chosen.focusRegionID = b.id;
    EXPECT_EQ(BlockListModel::focusName(p, chosen), "Bさん");
    // An id that matches no region gives no name at all rather than an empty string.
    chosen.focusRegionID = QUuid::createUuid(); // a removed region
    EXPECT_FALSE(BlockListModel::focusName(p, chosen));
}

TEST(BlockListModel, micChannelsFollowNamesOrChannelCount) {
    struct Case {
        const char* name;
        std::optional<int> channels;
        std::optional<QStringList> micNames;
        std::optional<QList<ChannelStrip>> strips;
        bool noTrack;
        int expectedCount;
        QStringList expectedNames;
    };
    QList<ChannelStrip> two = ChannelStrip::defaultStrips(2);
    two[0].name = "Host";
    two[1].name = "Guest";
    // Without a track or a channel count, the count falls back to 2. Mic names are used only when
    // there is one per channel. Stereo without names lists none. Eight channels with default
    // strips read CH n, while twelve read Mic n, and only the first four are named. Two custom
    // strips over three channels are followed by CH 3.
    const QList<Case> cases = {
        {"no track", std::nullopt, std::nullopt, std::nullopt, true, 2, {}},
        {"no channel count", std::nullopt, std::nullopt, std::nullopt, false, 2, {}},
        {"stereo", 2, std::nullopt, std::nullopt, false, 2, {}},
        {"mic names", 2, QStringList{"田中", "鈴木"}, std::nullopt, false, 2, {"田中", "鈴木"}},
        {"one mic name: count rule", 2, QStringList{"田中"}, std::nullopt, false, 2, {}},
        {"8 channels, default strips",
         8,
         std::nullopt,
         std::nullopt,
         false,
         8,
         {"CH 1", "CH 2", "CH 3", "CH 4"}},
        {"12 channels: first four",
         12,
         std::nullopt,
         std::nullopt,
         false,
         12,
         {"Mic 1", "Mic 2", "Mic 3", "Mic 4"}},
        {"3 channels, two strips", 3, std::nullopt, two, false, 3, {"Host", "Guest", "CH 3"}},
    };
    for (const Case& c : cases) {
        CorvaleProject p;
        if (!c.noTrack) {
            Track t;
            t.channelCount = c.channels;
            t.micNames = c.micNames;
            p.tracks = {t};
        }
        p.mixerStrips = c.strips;
        EXPECT_EQ(BlockListModel::trackChannelCount(p), c.expectedCount) << c.name;
        QStringList names;
        for (const auto& m : BlockListModel::micChannelInfo(p)) {
            // Each entry's index must equal its position, so channels are numbered from 0 without
            // gaps.
            EXPECT_EQ(m.index, names.size()) << c.name;
            names << m.name;
        }
        EXPECT_EQ(names, c.expectedNames) << c.name;
    }
}

TEST(BlockListModel, rowInputs) {
    CorvaleProject p;
    p.blocks = {block(1, 0, 2, "a"), block(2, 2, 4, "b")};
    TranscriptBlock sound = block(3, 0, 1, "ポン", BlockKind::sound);
    sound.sourceFileName = "sound-ポン.wav";
    TranscriptBlock evil = block(4, 0, 1, "x", BlockKind::sound);
    evil.sourceFileName = "../../etc/passwd";
    p.blocks << sound << evil;
    // Out of time order on purpose; the row lists them in project order.
    p.markers = {marker(11, 3.0), marker(12, 2.0, MarkerKind::clap), marker(13, 2.5, MarkerKind::topic),
                 marker(14, 4.0), marker(15, 1.0, MarkerKind::cue)};

    // The context carries the primary audio path, the current block and the blocks being
    // transcribed; the view state carries the selection.
    BlockListModel::Context context;
    context.primaryAudioPath = "/pkg/Audio/take.wav";
    context.currentBlockID = uuid(2);
    context.transcribingBlockIDs = {uuid(1)};
    BlockListModel::ViewState view;
    view.selectedID = uuid(1);
    BlockListModel model(p, view, context);

    const auto first = model.row(0);
    EXPECT_TRUE(first.isSelected);
    EXPECT_FALSE(first.isCurrent);
    EXPECT_TRUE(first.isTranscribing);
    // Block 1 is the first undeleted speech block, so its row is the tour anchor.
    EXPECT_TRUE(first.isTourAnchor);
    EXPECT_EQ(first.audioPath, "/pkg/Audio/take.wav");
    // A block takes markers with start ≤ time < end, but not topic markers; in 0 to 2 only the cue
    // at 1.0 falls, while 2.0 goes to block 2.
    ASSERT_EQ(first.markers.size(), 1);
    EXPECT_EQ(first.markers[0].id, uuid(15));

    const auto second = model.row(1);
    EXPECT_TRUE(second.isCurrent);
    ASSERT_EQ(second.markers.size(), 2); // 2.0 and 3.0, not the topic, not 4.0 (the end)
    // The order is project order, not time order: marker 11 at 3.0 comes before marker 12 at 2.0.
    EXPECT_EQ(second.markers[0].id, uuid(11));
    EXPECT_EQ(second.markers[1].id, uuid(12));

    // A sound block's audio is its stored file name inside the primary audio's folder.
    EXPECT_EQ(model.row(2).audioPath, "/pkg/Audio/sound-ポン.wav");
    EXPECT_FALSE(model.row(3).audioPath) << "a stored name never leaves the audio folder";

    // Without a primary audio path there is no folder to resolve a sound file against, so there is
    // no audio path.
    BlockListModel unsaved(p, {}, {});
    EXPECT_FALSE(unsaved.row(2).audioPath);
}
