// The design editor's rules without a window: what is on screen at the playhead, topics, region fit,
// keyframes, template files and the sharing merge.

#include "DesignFixture.h"
#include "video/design/DesignLookups.h"
#include "video/design/DesignPreview.h"
#include "video/design/FocusJobs.h"
#include "video/design/TemplateActions.h"
#include "video/design/TopicEdits.h"

#include <QFile>
#include <QJsonDocument>
#include <cmath>
#include <limits>

using DesignFixture::block;

namespace {

// Block i spans i to i+1 seconds, so the playhead at t lies in block floor(t). For example, a
// count of 3 gives blocks at 0–1, 1–2 and 2–3.
CorvaleProject projectWithBlocks(int count) {
    CorvaleProject p;
    for (int i = 0; i < count; ++i) {
        p.blocks.append(block(i, i + 1, QStringLiteral("b%1").arg(i)));
    }
    return p;
}

// Stores the ids of the blocks at the given indexes, in the order given. Every index must be
// inside p.blocks.
BlockGroup group(const CorvaleProject& p, const QString& title, QList<int> indexes) {
    BlockGroup g;
    g.title = title;
    for (int i : indexes) {
        g.blockIDs.append(p.blocks[i].id);
    }
    return g;
}

// (first block index, size, title) of each group.
QList<std::tuple<int, int, QString>> shape(const CorvaleProject& p) {
    QList<std::tuple<int, int, QString>> out;
    for (const BlockGroup& g : p.groups) {
        // value(0) gives a null id for an empty group, so first normally stays -1 for an empty
        // group or one whose first id names no block. The scan has no break, so a repeated id
        // would report its last index.
        int first = -1;
        for (int i = 0; i < p.blocks.size(); ++i) {
            if (p.blocks[i].id == g.blockIDs.value(0)) {
                first = i;
            }
        }
        // The size counts every stored id, including ids that name no block.
        out.append({first, int(g.blockIDs.size()), g.title});
    }
    return out;
}

} // namespace

// Blocks: 0 covers 0–1, 1 covers 1–2 and is deleted, 2 covers 2–3, and 3 ("covers") covers 1–2
// again.
TEST(DesignLookupsTest, currentBlockPrefersThePlayerAndSkipsDeletedBlocks) {
    CorvaleProject p = projectWithBlocks(3);
    p.blocks[1].isDeleted = true;
    p.blocks.append(block(1, 2, QStringLiteral("covers"))); // a kept block over the deleted one's span
    // At 1.5 the playhead is outside block 0's span, yet block 0 comes back. While the player
    // names a kept block, that block wins over the playhead.
    EXPECT_EQ(DesignLookups::currentBlock(p, p.blocks[0].id, 1.5)->id, p.blocks[0].id);
    // The player still naming a block deleted while it played: the kept block under the playhead instead.
    EXPECT_EQ(DesignLookups::currentBlock(p, p.blocks[1].id, 0.5)->id, p.blocks[0].id);
    // The deleted block 1 is named at 1.5, so the kept block 3 under the playhead is returned.
    EXPECT_EQ(DesignLookups::currentBlock(p, p.blocks[1].id, 1.5)->id, p.blocks[3].id);
    // With no block named, 1.0 is both where block 0 ends and where block 3 starts. The block that
    // starts there is expected.
    EXPECT_EQ(DesignLookups::currentBlock(p, QUuid(), 1.0)->id, p.blocks[3].id);
    // An id that names no block behaves like no id: 2.0 falls in block 2.
    EXPECT_EQ(DesignLookups::currentBlock(p, QUuid::createUuid(), 2.0)->id, p.blocks[2].id);
    // 3.0 is where block 2 ends and nothing starts, so no block is current.
    EXPECT_FALSE(DesignLookups::currentBlock(p, QUuid(), 3.0));
}

// Blocks: a silence with blank text and speaker A, then "x" by B, "y" by A, "z" with no speaker,
// and an empty text with an empty speaker.
TEST(DesignLookupsTest, speakersCaptionTextAndCameras) {
    CorvaleProject p;
    p.blocks = {block(0, 1, "  ", "A"), block(1, 2, "x", "B"), block(2, 3, "y", "A"), block(3, 4, "z"),
                block(4, 5, "", "")};
    p.blocks[0].kind = BlockKind::silence;
    // Speakers come once each, in order of first appearance. A missing speaker and an empty
    // speaker are both left out.
    EXPECT_EQ(DesignLookups::detectedSpeakers(p), (QStringList{"A", "B"}));
    EXPECT_EQ(DesignLookups::currentTelopText(p, p.blocks[1]), QString("x"));
    // The silence block's blank text gives an empty string, which is a value, not no value.
    EXPECT_EQ(DesignLookups::currentTelopText(p, p.blocks[0]), QString(""));
    CorvaleProject silent;
    silent.blocks = {block(0, 1, " \n ")};
    // A spoken block whose text is only whitespace gives no caption at all, unlike the silence
    // case above.
    EXPECT_FALSE(DesignLookups::currentTelopText(silent, silent.blocks[0]));

    // With no video tracks there is no main camera.
    EXPECT_FALSE(DesignLookups::primaryVideo(p));
    p.videoTracks = {VideoTrack{}, VideoTrack{}};
    // The main camera is the first track, and the overlay candidates are the remaining one.
    EXPECT_EQ(DesignLookups::primaryVideo(p)->id, p.videoTracks[0].id);
    EXPECT_EQ(DesignLookups::overlayCandidateVideos(p).size(), 1);
    // A region's camera that is gone falls back to the main camera.
    EXPECT_EQ(DesignLookups::cameraFor(p, QUuid::createUuid())->id, p.videoTracks[0].id);
    // A region's camera that still exists is returned as itself.
    EXPECT_EQ(DesignLookups::cameraFor(p, p.videoTracks[1].id)->id, p.videoTracks[1].id);
}

// There are 20 one-second blocks. Topics start at block 0 and at block 10. A second topic also
// starts at block 10, and a fourth topic's only id names no block.
TEST(DesignLookupsTest, topicTitleIsHeldForItsSecondsOrTheWholeTopic) {
    CorvaleProject p = projectWithBlocks(20);
    p.blocks[10].start = 10.0;
    p.groups = {group(p, "一", {0}), group(p, "二", {10}), group(p, "同時", {10})};
    p.groups.append(BlockGroup{QUuid::createUuid(), "消えた", {QUuid::createUuid()}});
    p.videoDesign.topicTitle.enabled = true;
    p.videoDesign.topicTitle.holdSeconds = 3;
    p.videoDesign.topicTitle.alwaysOn = false;
    const struct {
        double t;
        std::optional<QString> title;
    } cases[] = {{9.9995, "二"}, {10.0, "二"}, {12.99, "二"}, {13.0, std::nullopt}, {0.5, "一"}};
    for (const auto& c : cases) {
        EXPECT_EQ(DesignLookups::currentTopicTitle(p, c.t), c.title) << c.t;
    }
    p.videoDesign.topicTitle.alwaysOn = true;
    // When the title is always on, it is held across the whole topic: 19.0 is still inside the
    // topic that starts at block 10.
    EXPECT_EQ(DesignLookups::currentTopicTitle(p, 19.0), QString("二"));
    p.videoDesign.topicTitle.enabled = false;
    // When the title is disabled, no title is shown even at a topic's start.
    EXPECT_FALSE(DesignLookups::currentTopicTitle(p, 10.0));
}

TEST(DesignLookupsTest, timestampAndPercentTakeAnyNumber) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        const char* text;
    } times[] = {{-1, "0:00"}, {nan, "0:00"}, {-0.0, "0:00"}, {59.99, "0:59"}, {60, "1:00"}, {3725, "62:05"}};
    for (const auto& c : times) {
        EXPECT_EQ(DesignLookups::timestamp(c.seconds), QString(c.text)) << c.seconds;
    }
    EXPECT_FALSE(DesignLookups::timestamp(1e300).isEmpty()); // no overflow into a negative number
    const struct {
        double fraction;
        int percent;
    } fractions[] = {{0.987, 98}, {nan, 0}, {inf, 0}, {1e300, 100}, {-3, 0}, {1, 100}};
    for (const auto& c : fractions) {
        EXPECT_EQ(DesignLookups::percent(c.fraction), c.percent) << c.fraction;
    }
    const struct {
        double rotation;
        const char* text;
    } rotations[] = {{-45.7, "-45°"}, {179.9, "179°"}, {-0.4, "0°"}, {180, "180°"}, {nan, "0°"}, {inf, "0°"}};
    for (const auto& c : rotations) {
        EXPECT_EQ(DesignLookups::degrees(c.rotation), QString::fromUtf8(c.text)) << c.rotation;
    }
}

TEST(DesignLookupsTest, emphasisWordsCompareAsTypedButCanonically) {
    const QString precomposed = QString::fromUtf8("が");      // U+304C
    const QString decomposed = QString::fromUtf8("か\u3099"); // か + combining voiced mark
    // The two spellings really differ as code units, so their match below can only come from
    // canonical equivalence, not from plain equality.
    ASSERT_NE(precomposed, decomposed);
    const struct {
        QString a, b;
        bool same;
    } cases[] = {
        {"話題", "話題", true},       {precomposed, decomposed, true}, {"Go", "go", false}, // case counts
        {"新 番組", "新番組", false}, // inner spaces count
        {"話題", "話題 ", false},     // trimming is the field's job, not the comparison's
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DesignLookups::sameEmphasisWord(c.a, c.b), c.same)
            << c.a.toStdString() << "|" << c.b.toStdString();
    }
    // A decomposed entry in the list matches a precomposed query. An empty list matches nothing.
    EXPECT_TRUE(DesignLookups::hasEmphasisWord({"A", decomposed}, precomposed));
    EXPECT_FALSE(DesignLookups::hasEmphasisWord({}, "A"));
}

// There are 20 one-second blocks and, at first, no topics.
TEST(TopicEditsTest, addAndDeleteRebuildEveryTopicAndItsMarkers) {
    CorvaleProject p = projectWithBlocks(20);
    // No topics: the first one starts at block 0 whatever the block.
    TopicEdits::addTopicAt(p, p.blocks[7].id);
    // The single new topic starts at block 0 even though block 7 was chosen, and it covers all 20
    // blocks.
    EXPECT_EQ(shape(p), (QList<std::tuple<int, int, QString>>{{0, 20, "新しい章"}}));

    // The second topic is built over block 10 alone.
    p.groups = {group(p, "前半", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), group(p, "後半", {10})};
    TopicEdits::addTopicAt(p, p.blocks[5].id);
    // Every topic is rebuilt to run until the next topic's start, so the last topic grows from 1
    // block to blocks 10–19. The first topic is cut at the new start, block 5.
    EXPECT_EQ(shape(p),
              (QList<std::tuple<int, int, QString>>{{0, 5, "前半"}, {5, 5, "新しい章"}, {10, 10, "後半"}}));
    int topicMarkers = 0;
    for (const Marker& m : p.markers) {
        topicMarkers += m.kind == MarkerKind::topic;
    }
    // Each of the three topics gets one topic marker.
    EXPECT_EQ(topicMarkers, 3);

    TopicEdits::deleteTopic(p, p.groups[0].id); // the next one is stretched back to block 0
    EXPECT_EQ(shape(p), (QList<std::tuple<int, int, QString>>{{0, 10, "新しい章"}, {10, 10, "後半"}}));
    TopicEdits::deleteTopic(p, p.groups[1].id); // merged into the one before
    EXPECT_EQ(shape(p), (QList<std::tuple<int, int, QString>>{{0, 20, "新しい章"}}));
    // Deleting the last remaining topic leaves no topics and no topic markers.
    TopicEdits::deleteTopic(p, p.groups[0].id);
    EXPECT_TRUE(p.groups.isEmpty());
    EXPECT_TRUE(std::none_of(p.markers.begin(), p.markers.end(),
                             [](const Marker& m) { return m.kind == MarkerKind::topic; }));
}

// Topics start at block 3 and block 8, so blocks 0–2 belong to no topic.
TEST(TopicEditsTest, startsNotAtZeroAndSharedStarts) {
    CorvaleProject p = projectWithBlocks(10);
    p.groups = {group(p, "三", {3}), group(p, "八", {8})};
    CorvaleProject added = p;
    TopicEdits::addTopicAt(added, added.blocks[1].id);
    // Adding at block 1, before the first start, makes the new topic start at block 0, not block
    // 1. It runs up to block 3.
    EXPECT_EQ(shape(added),
              (QList<std::tuple<int, int, QString>>{{0, 3, "新しい章"}, {3, 5, "三"}, {8, 2, "八"}}));
    TopicEdits::deleteTopic(p, p.groups[1].id);
    // With the later topic deleted, the remaining topic is stretched back to block 0 and forward
    // to the end: 10 blocks.
    EXPECT_EQ(shape(p), (QList<std::tuple<int, int, QString>>{{0, 10, "三"}}));

    CorvaleProject same = projectWithBlocks(4);
    same.groups = {group(same, "先", {0}), group(same, "後", {0})};
    TopicEdits::addTopicAt(same, same.blocks[0].id);
    // Two topics share block 0, and adding at that start creates nothing new. One topic remains
    // over all four blocks, with the second title.
    EXPECT_EQ(shape(same), (QList<std::tuple<int, int, QString>>{{0, 4, "後"}}));
}

TEST(TopicEditsTest, firstBlockSkipsDeletedAndARetitledMarkerFollowsAtTheNextRebuild) {
    CorvaleProject p = projectWithBlocks(4);
    p.blocks[0].isDeleted = true;
    // The topic is added at the deleted block 0 and still stores that id.
    TopicEdits::addTopicAt(p, p.blocks[0].id);
    // firstBlock skips the deleted block, giving block 1.
    EXPECT_EQ(TopicEdits::firstBlock(p, p.groups[0])->id, p.blocks[1].id);

    ASSERT_TRUE(TopicEdits::setTitle(p, p.groups[0].id, "オープニング"));
    // A title change for an id that names no topic reports false.
    EXPECT_FALSE(TopicEdits::setTitle(p, QUuid::createUuid(), "x"));
    EXPECT_EQ(p.groups[0].title, "オープニング");
    ASSERT_EQ(p.markers.size(), 1);
    // The marker keeps the new-topic title after the rename. Only the next add or delete rebuilds
    // the markers from the topic titles.
    EXPECT_EQ(p.markers[0].label, "新しい章"); // the title edit touches the group only
    TopicEdits::addTopicAt(p, p.blocks[2].id);
    ASSERT_EQ(p.markers.size(), 2);
    EXPECT_EQ(p.markers[0].label, "オープニング");
    EXPECT_EQ(p.markers[1].label, "新しい章");
}

// The start rectangle is centred at 0.5, 0.5, with x 0.28, y 0.24, w 0.44 and h 0.52.
TEST(FocusFitTest, reshapesToTheOutputAspectInCameraPixels) {
    const NormRect start{0.28, 0.24, 0.44, 0.52};
    const struct {
        NormRect rect;
        double ratio;
        FocusShape shape;
        NormRect expected;
    } cases[] = {
        {start, 16.0 / 9, FocusShape::wide, {0.28, 0.28, 0.44, 0.44}},
        {start, 16.0 / 9, FocusShape::tall, {0.341796875, 0, 0.31640625, 1}},
        {start, 9.0 / 16, FocusShape::wide, {0.28, 0.430390625, 0.44, 0.13921875}},
        {start, 9.0 / 16, FocusShape::tall, {0.28, 0.28, 0.44, 0.44}},
        {start, 4.0 / 3, FocusShape::wide, {0.28, 0.335, 0.44, 0.33}},
        {{0.6, 0, 0.4, 0.1}, 16.0 / 9, FocusShape::wide, {0.6, 0, 0.4, 0.4}},
        {{0, 0, 1, 1}, 4.0 / 3, FocusShape::wide, {0, 0.125, 1, 0.75}},
    };
    for (const auto& c : cases) {
        const NormRect r = FocusFit::fit(c.rect, c.shape, c.ratio);
        EXPECT_NEAR(r.x, c.expected.x, 1e-9);
        EXPECT_NEAR(r.y, c.expected.y, 1e-9);
        EXPECT_NEAR(r.w, c.expected.w, 1e-9);
        EXPECT_NEAR(r.h, c.expected.h, 1e-9);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN ratio returns the rectangle unchanged.
    EXPECT_EQ(FocusFit::fit(start, FocusShape::wide, nan), start);
    const NormRect fromNaN = FocusFit::fit(NormRect{nan, 0, 1, 1}, FocusShape::wide, 4.0 / 3);
    // A NaN x still gives a result inside the unit square, allowing 1e-12 of slack at the bottom.
    EXPECT_TRUE(fromNaN.x >= 0 && fromNaN.y >= 0 && fromNaN.x + fromNaN.w <= 1 &&
                fromNaN.y + fromNaN.h <= 1 + 1e-12);
}

TEST(FocusTrackingTest, keyframesMoveToSourceTimeAndNeverShareATime) {
    using FaceTracker::Point;
    QList<Point> points;
    // Nine face points, every 0.5 s from 0 to 4 s.
    for (int i = 0; i <= 8; ++i) {
        points.append(Point{SourceTime(i * 0.5), 0.5, 0.4});
    }
    // Each keyframe time is the point time minus the offset, and points that land before 0 are
    // dropped. An offset of 2 drops 0–1.5 and keeps 2–4 as 0–2, which is 5 keyframes.
    const QList<FocusKeyframe> later = FocusTracking::keyframes(points, 2.0);
    ASSERT_EQ(later.size(), 5);
    EXPECT_EQ(later.first().t, 0.0);
    // A negative offset moves every point later: all 9 are kept, and the first lands at 1.0.
    const QList<FocusKeyframe> earlier = FocusTracking::keyframes(points, -1.0);
    ASSERT_EQ(earlier.size(), 9);
    EXPECT_EQ(earlier.first().t, 1.0);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Two points share time 0, one has a NaN time and one a NaN x.
    const QList<FocusKeyframe> odd = FocusTracking::keyframes(
        {Point{SourceTime(0), 0.1, 0.1}, Point{SourceTime(0), 0.9, 0.9}, Point{SourceTime(nan), 0.5, 0.5},
         Point{SourceTime(1), nan, 0.5}, Point{SourceTime(2), 0.3, 0.3}},
        0);
    // The shared time collapses to one keyframe, and both NaN points are dropped, leaving times 0
    // and 2.
    ASSERT_EQ(odd.size(), 2);
    EXPECT_EQ(odd[1].t, 2.0);
    FocusRegion region;
    region.faceTrack = odd;
    // A region built from that cleaned track gives finite coordinates at time 0.
    const NormRect at = region.rectAt(0);
    EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y));
}

// Each test gets the fixture's private application root and its own temporary folder.
class TemplateFilesTest : public DesignFixture::Project {};

TEST_F(TemplateFilesTest, importRefusesOversizedMalformedAndUndecodableFilesAndGivesANewId) {
    ShowTemplate t;
    t.name = "番組A";
    t.backgroundImage = DesignFixture::png(Qt::blue);
    const QString good = folder + "/a.zstemplate";
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(t.toJson());
    f.close();
    // Importing a well-formed template file gives it a new id but keeps its name.
    const ShowTemplate imported = TemplateActions::importFile(good);
    EXPECT_NE(imported.id, t.id);
    EXPECT_EQ(imported.name, t.name);

    // Returns the DomainError's text, or a null QString when the import throws nothing.
    auto failureOf = [](const QString& path) {
        try {
            TemplateActions::importFile(path);
        } catch (const DomainError& e) {
            return e.localizedDescription();
        }
        return QString();
    };
    const QString big = folder + "/big.json";
    QFile b(big);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    // The file is one byte over the import limit.
    ASSERT_TRUE(b.resize(TemplateActions::maxTemplateBytes + 1));
    b.close();
    const QString text = folder + "/text.json";
    QFile tx(text);
    ASSERT_TRUE(tx.open(QIODevice::WriteOnly));
    QJsonObject o = QJsonDocument::fromJson(t.toJson()).object();
    o["createdAt"] = "2024-01-01T00:00:00Z"; // not the local file form
    tx.write(QJsonDocument(o).toJson());
    tx.close();
    ShowTemplate broken = t;
    // The bytes start like a PNG signature but cannot be decoded as a picture.
    broken.backgroundImage = QByteArray("\x89PNG not really", 16);
    const QString bad = folder + "/bad.zstemplate";
    QFile bi(bad);
    ASSERT_TRUE(bi.open(QIODevice::WriteOnly));
    bi.write(broken.toJson());
    bi.close();
    // All four files must fail with the read prefix: too large, wrong date form, undecodable
    // image, and absent.
    for (const QString& path : {big, text, bad, folder + "/missing.json"}) {
        EXPECT_TRUE(failureOf(path).startsWith(TemplateActions::readFailedPrefix)) << path.toStdString();
    }
}

TEST_F(TemplateFilesTest, wireEntriesNeedAUuidAndAreStoredUnderItsCanonicalName) {
    ShowTemplate t;
    t.name = "共有";
    QJsonObject wire = TemplateActions::toWire(t);
    // On the wire, createdAt is written as a string, and it reads back equal to the original, as
    // does the id.
    EXPECT_TRUE(wire["createdAt"].isString());
    const auto back = TemplateActions::fromWire(wire);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, t.id);
    EXPECT_EQ(back->createdAt, t.createdAt);

    QJsonObject traversal = wire;
    // This id is not a UUID at all.
    traversal["id"] = "../../evil";
    QJsonObject braces = wire;
    const QUuid id = QUuid::createUuid();
    braces["id"] = id.toString().toLower(); // "{…}" in lower case is still this UUID
    // Three entries: a non-UUID id, a brace-form UUID, and a value that is not an object.
    const TemplateActions::FetchResult r = TemplateActions::storeFetched(QJsonArray{traversal, braces, 42});
    EXPECT_EQ(r.fetched, 1);
    EXPECT_EQ(r.failed, 2);
    // showCount counts every entry on the show, including the ones that failed.
    EXPECT_EQ(r.showCount, 3);
    // Exactly one file is stored, under the UUID's canonical file name, not under the raw brace
    // text.
    EXPECT_EQ(QDir(TemplateStore::directory()).entryList(QDir::Files),
              (QStringList{TemplateStore::fileName(id)}));
    // Already local: not written again, not counted.
    EXPECT_EQ(TemplateActions::storeFetched(QJsonArray{braces}).fetched, 0);
}

TEST_F(TemplateFilesTest, fetchCountsOnlyWhatWasWritten) {
    ShowTemplate t;
    const QString place = TemplateStore::directory();
    // Removes the template folder so that a plain file can take its path.
    ASSERT_TRUE(QDir(place).removeRecursively());
    // The folder's place taken by a file: nothing can be written.
    QFile blocker(place);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const TemplateActions::FetchResult r =
        TemplateActions::storeFetched(QJsonArray{TemplateActions::toWire(t)});
    EXPECT_EQ(r.fetched, 0);
    // The write failure is counted as failed, never as fetched.
    EXPECT_EQ(r.failed, 1);
}

TEST(TemplateSharingTest, publishAddsOnlyChosenTemplatesNotOnTheShow) {
    ShowTemplate held, chosen, other;
    // The show already holds `held`.
    const QJsonArray show{TemplateActions::toWire(held)};
    int additions = -1;
    // `additions` starts at -1, which proves publishList writes it. Only `chosen` is new, so it is
    // 1.
    const QJsonArray list = TemplateActions::publishList(show, {held, chosen}, additions);
    EXPECT_EQ(additions, 1);
    // The show's own entry stays first, and the one addition is appended after it.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(QUuid::fromString(list[1].toObject()["id"].toString()), chosen.id);
    // `other` was never offered, so it never appears in the list.
    for (const QJsonValue& v : list) {
        EXPECT_NE(QUuid::fromString(v.toObject()["id"].toString()), other.id);
    }
}

TEST(TemplateSummaryTest, summaryAndNames) {
    ShowTemplate t;
    t.videoDesign.frameImageName = "frame.png";
    t.videoDesign.telop.enabled = true;
    t.videoDesign.topicTitle.enabled = false;
    // The summary joins parts with " · ". It starts with the default 16:9 aspect, adds the frame
    // and the caption, and leaves out the disabled topic title.
    EXPECT_EQ(TemplateActions::summary(t), QString("16:9 · フレーム · テロップ"));
    CorvaleProject p;
    // An unnamed project gets the default template name, and a named one gets its own name.
    EXPECT_EQ(TemplateActions::suggestedName(p), QString("番組テンプレート"));
    p.name = "朝の番組";
    EXPECT_EQ(TemplateActions::suggestedName(p), QString("朝の番組"));
    // A name that is only whitespace falls back to the default name.
    EXPECT_EQ(TemplateActions::savedName("  \n"), QString("番組テンプレート"));
}

TEST(OutsideNamesTest, cameraFilesAndTemplateImageNamesStayInsideThePackage) {
    VideoTrack track;
    // Camera names with a parent step, a slash, nothing at all, or only ".." give no path.
    for (const char* name : {"../outside.mp4", "a/b.mp4", "", ".."}) {
        track.fileName = name;
        EXPECT_FALSE(FocusTracking::cameraFile("/some/Show.corvale", track)) << name;
    }
    track.fileName = "cam.mp4";
    EXPECT_EQ(FocusTracking::cameraFile("/some/Show.corvale", track),
              QString("/some/Show.corvale/Video/cam.mp4"));
    // An empty package path gives no camera path even for a plain name.
    EXPECT_FALSE(FocusTracking::cameraFile("", track));

    ShowTemplate t;
    t.videoDesign.backgroundImageName = "../../../etc/passwd";
    t.videoDesign.frameImageName = "frame.png";
    // After a wire round trip, a background name that climbs out of the package is dropped, and a
    // plain frame name is kept.
    const auto back = TemplateActions::fromWire(TemplateActions::toWire(t));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->videoDesign.backgroundImageName);
    EXPECT_EQ(back->videoDesign.frameImageName, QString("frame.png"));
}

TEST_F(TemplateFilesTest, aTemplateWithABrokenImageChangesNothing) {
    // A saved project with no cameras.
    makeProject(0);
    ShowTemplate t;
    t.videoExport.aspect = VideoExportOptions::Aspect::square;
    // A valid PNG signature followed by bytes that do not decode.
    t.backgroundImage = QByteArray("\x89PNG\r\n\x1a\n broken");
    const CorvaleProject before = document->project();
    QString message;
    try {
        TemplateActions::apply(*document, t, &undo);
    } catch (const DomainError& e) {
        message = e.localizedDescription();
    }
    EXPECT_TRUE(message.startsWith(TemplateActions::applyFailedPrefix));
    // Applying the template throws, and afterwards the project, including its aspect, is
    // unchanged. There is no undo step and no design file is written.
    EXPECT_EQ(document->project(), before);
    EXPECT_EQ(undo.count(), 0);
    EXPECT_TRUE(document->designFiles().isEmpty());
}

TEST_F(TemplateFilesTest, previewPicturesAreReadAgainOnlyWhenTheirFileChanged) {
    const QString path = folder + "/bg.png";
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(path));
    DesignPreview::ImageCache cache;
    const QImage first = cache.load(path);
    // An equal cacheKey shows the second load returned the cached picture rather than a fresh
    // read.
    EXPECT_EQ(cache.load(path).cacheKey(), first.cacheKey());
    QImage blue(12, 12, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(path));
    // Overwriting the file with a 12×12 picture makes the next load return the new size.
    EXPECT_EQ(cache.load(path).size(), QSize(12, 12));
    QFile::remove(path);
    // A removed file and no path both give a null image.
    EXPECT_TRUE(cache.load(path).isNull());
    EXPECT_TRUE(cache.load(std::nullopt).isNull());
}
