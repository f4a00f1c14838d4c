/*
 * Checks the transcript and programme records: TranscriptBlock time clamping on reading, its
 * defaults, failures and keys, the padded and fillingSilences list transforms, and the required
 * keys of BlockGroup, Marker, PlannedTopic, BGMClip and VideoTrack. The block and spans helpers
 * build blocks from times and text and reduce lists back to time pairs, so whole lists compare as
 * plain numbers. The transcription case runs padded and then fillingSilences with the record's own
 * margins and threshold, and it expects a cover of the duration with no gaps.
 */
#include "ModelTestSupport.h"
#include "model/BGMClip.h"
#include "model/BlockGroup.h"
#include "model/JsonCodec.h"
#include "model/Marker.h"
#include "model/PlannedTopic.h"
#include "model/TranscriptBlock.h"
#include "model/VideoTrack.h"

#include <cmath>
#include <limits>

using namespace ModelTest;

namespace {

// Sets only start, end and text; every other field keeps its TranscriptBlock default.
TranscriptBlock block(double start, double end, const char* text = "") {
    TranscriptBlock b;
    b.start = start;
    b.end = end;
    b.text = QString::fromUtf8(text);
    return b;
}

// Reduces blocks to (start, end) pairs so that a whole list compares in one EXPECT_EQ.
QList<std::pair<double, double>> spans(const QList<TranscriptBlock>& blocks) {
    QList<std::pair<double, double>> out;
    for (const auto& b : blocks) {
        out.append({b.start, b.end});
    }
    return out;
}

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(TranscriptBlock, timesAreClampedOnReading) {
    struct Case {
        const char* json;
        double start, end;
    };
    // Start is raised to 0 and capped at 86400, and end is held between start and 86400: {5, 4}
    // gives end 5, {90000, 90010} gives 86400 for both, and end 1e300 gives 86400.
    const Case cases[] = {
        {R"({"start": -3, "end": 2})", 0, 2},
        {R"({"start": 5, "end": 4})", 5, 5},
        {R"({"start": 90000, "end": 90010})", 86400, 86400},
        {R"({"start": 0, "end": 0})", 0, 0},
        {R"({"start": 1.5, "end": 1e300})", 1.5, 86400},
        {R"({"start": 1, "end": -1})", 1, 1},
    };
    for (const Case& c : cases) {
        const auto b = read<TranscriptBlock>(c.json);
        EXPECT_EQ(b.start, c.start) << c.json;
        EXPECT_EQ(b.end, c.end) << c.json;
    }
    // Values JSON text cannot hold still clamp (the same rule serves other readers).
    EXPECT_EQ(TranscriptBlock::clampedTimes(notANumber, notANumber), std::make_pair(0.0, 0.0));
    EXPECT_EQ(TranscriptBlock::clampedTimes(2, inf), std::make_pair(2.0, 2.0));
    EXPECT_EQ(TranscriptBlock::clampedTimes(inf, 3), std::make_pair(0.0, 3.0));
    // Writing does not clamp.
    EXPECT_TRUE(JsonCodec::encode(block(-1, 90000)).contains("\"start\":-1,"));
}

TEST(TranscriptBlock, readingDefaultsFailuresAndWrittenKeys) {
    // Reading without an id generates a fresh non-null one, so two reads of the same text differ.
    const auto a = read<TranscriptBlock>(R"({"start": 1, "end": 2})");
    const auto b = read<TranscriptBlock>(R"({"start": 1, "end": 2})");
    EXPECT_NE(a.id, b.id);
    EXPECT_FALSE(a.id.isNull());
    EXPECT_EQ(a.kind, BlockKind::speech);
    EXPECT_EQ(a.text, "");
    EXPECT_TRUE(a.words.isEmpty());
    EXPECT_FALSE(a.isDeleted);
    // With the optional fields empty, seven keys are written.
    EXPECT_EQ(writtenKeys(a), QStringList({"end", "id", "isDeleted", "kind", "start", "text", "words"}));

    // A missing start or end, a string start, the unknown kind music, a word missing end or text,
    // malformed UUIDs in id and focusRegionID, a string in channelGains and a string isDeleted
    // each fail.
    const char* failing[] = {
        R"({"end": 2})",
        R"({"start": 1})",
        R"({"start": "1", "end": 2})",
        R"({"start": 1, "end": 2, "kind": "music"})",
        R"({"start": 1, "end": 2, "words": [{"text": "a", "start": 1}]})",
        R"({"start": 1, "end": 2, "words": [{"start": 1, "end": 2}]})",
        R"({"start": 1, "end": 2, "id": "nope"})",
        R"({"start": 1, "end": 2, "focusRegionID": "12345678-1234-1234-1234-1234567890ab-"})",
        R"({"start": 1, "end": 2, "channelGains": [1, "2"]})",
        R"({"start": 1, "end": 2, "isDeleted": "false"})",
    };
    for (const char* json : failing) {
        EXPECT_TRUE(readFailure<TranscriptBlock>(json));
    }
    const auto error = readFailure<QList<TranscriptBlock>>(
        R"([{"start": 1, "end": 2}, {"start": 1, "end": 2, "words": [{"text": "a", "start": 1, "end": true}]}])");
    ASSERT_TRUE(error);
    // The path names the list index first, then the word index and the key.
    EXPECT_EQ(error->path(), "[1].words[0].end");

    TranscriptBlock full = block(1.25, 3.5, "こんにちは/世界");
    full.words = {{"こんにちは", 1.25, 2}, {"世界", 2.1, 3.4}};
    full.isDeleted = true;
    full.speaker = "田中";
    full.kind = BlockKind::sound;
    full.sourceFileName = "se.m4a";
    full.channelGains = QList<double>{1, 0.5, 0};
    full.focusRegionID = QUuid::createUuid();
    EXPECT_EQ(roundTrip(full), full);
    // Eleven keys: the seven plus speaker, sourceFileName, channelGains and focusRegionID.
    EXPECT_EQ(writtenKeys(full).size(), 11);
}

TEST(TranscriptBlock, paddedWidensBlocksWithinNeighboursAndDuration) {
    struct Case {
        const char* what;
        QList<std::pair<double, double>> input;
        double leading, trailing, duration;
        QList<std::pair<double, double>> expected;
    };
    // Leading margin moves starts earlier and trailing margin moves ends later, within 0 and the
    // duration. In the narrow gap the first end stops at the second block's padded start 2.5 −
    // 0.25 = 2.25. With overlap, the first end stays at 3 and the second start is pushed up to 3.
    // 0.1 − 0.3 clamps to 0, and 9.75 + 0.5 is cut to 10.
    const Case cases[] = {
        {"narrow gap", {{1, 2}, {2.5, 3}}, 0.25, 0.5, 10, {{0.75, 2.25}, {2.25, 3.5}}},
        {"wide gap", {{1, 2}, {3, 4}}, 0.25, 0.5, 10, {{0.75, 2.5}, {2.75, 4.5}}},
        {"single block near the end", {{9.5, 9.75}}, 0.25, 0.5, 10, {{9.25, 10}}},
        {"start at zero", {{0.1, 1}}, 0.3, 0.6, 10, {{0, 1.6}}},
        {"overlapping neighbours", {{1, 3}, {2, 4}}, 0.25, 0.5, 10, {{0.75, 3}, {3, 4.5}}},
        {"end beyond duration is cut", {{1, 12}}, 0.25, 0.5, 10, {{0.75, 10}}},
        {"negative trailing shrinks", {{1, 2}}, 0, -0.5, 10, {{1, 1.5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QList<TranscriptBlock> in;
        for (auto [s, e] : c.input) {
            in.append(block(s, e, "x"));
        }
        const auto out = padded(in, c.leading, c.trailing, c.duration);
        EXPECT_EQ(spans(out), c.expected);
        ASSERT_EQ(out.size(), in.size());
        for (qsizetype i = 0; i < in.size(); ++i) {
            // Ids and text are carried over, so padding changes only times.
            EXPECT_EQ(out[i].id, in[i].id);
            EXPECT_EQ(out[i].text, "x");
        }
        EXPECT_EQ(spans(in), c.input); // the input is untouched
    }
    // An empty list pads to an empty list.
    EXPECT_TRUE(padded({}, 0.3, 0.6, 10).isEmpty());
}

TEST(TranscriptBlock, fillingSilencesInsertsSilenceBlocksAndClosesShortGaps) {
    QList<TranscriptBlock> in{block(0.25, 1, "a"), block(1.5, 3, "b")};
    in[1].isDeleted = true;
    // With threshold 0.375 and duration 10, the 0.25 lead-in is too short for a silence block, so
    // the first block stretches to 0. The 0.5 gap and the 7-second tail each get a silence block,
    // and the deleted block keeps its flag.
    const auto out = fillingSilences(in, 0.375, 10);
    EXPECT_EQ(spans(out), (QList<std::pair<double, double>>{{0, 1}, {1, 1.5}, {1.5, 3}, {3, 10}}));
    EXPECT_EQ(out[0].id, in[0].id);
    EXPECT_EQ(out[2].id, in[1].id);
    EXPECT_TRUE(out[2].isDeleted);
    for (int i : {1, 3}) {
        const TranscriptBlock& s = out[i];
        EXPECT_EQ(s.kind, BlockKind::silence);
        EXPECT_EQ(s.text, "");
        EXPECT_TRUE(s.words.isEmpty());
        // Silence blocks carry no optional fields, and each gets its own id distinct from the real
        // blocks.
        EXPECT_FALSE(s.isDeleted || s.speaker || s.sourceFileName || s.channelGains || s.focusRegionID);
        EXPECT_NE(s.id, out[0].id);
    }
    EXPECT_NE(out[1].id, out[3].id);

    // Empty input.
    EXPECT_TRUE(fillingSilences({}, 10, 10).isEmpty());
    // Empty input yields one silence block only when the whole duration exceeds the threshold: a
    // threshold of exactly 10 gives nothing, one just below 10 gives 0 to 10. A non-finite
    // duration gives nothing.
    EXPECT_EQ(spans(fillingSilences({}, std::nextafter(10.0, 0.0), 10)),
              (QList<std::pair<double, double>>{{0, 10}}));
    EXPECT_TRUE(fillingSilences({}, 0.35, inf).isEmpty());
    EXPECT_TRUE(fillingSilences({}, 0.35, notANumber).isEmpty());

    // A short tail stretches the last block; an infinite duration adds no tail.
    EXPECT_EQ(spans(fillingSilences({block(0, 9.8)}, 0.35, 10)), (QList<std::pair<double, double>>{{0, 10}}));
    EXPECT_EQ(spans(fillingSilences({block(0, 9.8)}, 0.35, inf)),
              (QList<std::pair<double, double>>{{0, 9.8}}));
    // Overlapping blocks stay as they are; the cursor keeps the furthest end.
    EXPECT_EQ(spans(fillingSilences({block(0, 5), block(2, 3), block(4, 6)}, 0.35, 6)),
              (QList<std::pair<double, double>>{{0, 5}, {2, 3}, {4, 6}}));
}

TEST(TranscriptBlock, transcriptionMarginsPadThenFill) {
    const QList<TranscriptBlock> recognised{block(1, 2), block(2.2, 3), block(6, 7)};
    const auto out = fillingSilences(
        padded(recognised, TranscriptBlock::leadingMargin, TranscriptBlock::trailingMargin, 8),
        TranscriptBlock::silenceThreshold, 8);
    // Contiguous cover of 0…8 with no gaps.
    double cursor = 0;
    // Each block must start where the previous one ended; EXPECT_DOUBLE_EQ allows for rounding in
    // the computed margins.
    for (const auto& b : out) {
        EXPECT_DOUBLE_EQ(b.start, cursor);
        cursor = b.end;
    }
    EXPECT_EQ(cursor, 8);
}

TEST(ProgrammeRecords, groupsMarkersAndTopicsRequireTheirKeys) {
    const char* id = R"("id": "5D2C1B0A-1111-4222-8333-944455556666")";
    // Wraps the given members after the fixed id into one object.
    auto with = [&](const char* rest) { return (QByteArray("{") + id + rest + "}"); };

    const auto g = JsonCodec::decode<BlockGroup>(
        with(R"(, "title": "導入", "blockIDs": ["5d2c1b0a-1111-4222-8333-944455556666"])"));
    EXPECT_EQ(g.blockIDs.size(), 1);
    EXPECT_EQ(roundTrip(g), g);
    // Both blockIDs and id are required for a group.
    EXPECT_THROW(JsonCodec::decode<BlockGroup>(with(R"(, "title": "x")")), JsonDecodingError);
    EXPECT_THROW(JsonCodec::decode<BlockGroup>(QByteArray(R"({"title": "x", "blockIDs": []})")),
                 JsonDecodingError);

    const auto m = JsonCodec::decode<Marker>(with(R"(, "time": 12.5, "label": "拍手", "kind": "clap")"));
    EXPECT_EQ(m.kind, MarkerKind::clap);
    EXPECT_EQ(writtenKeys(m), QStringList({"id", "kind", "label", "time"}));
    // A missing label fails, and so does "Cue", since kind names match case-sensitively.
    EXPECT_THROW(JsonCodec::decode<Marker>(with(R"(, "time": 1, "kind": "cue")")), JsonDecodingError);
    EXPECT_THROW(JsonCodec::decode<Marker>(with(R"(, "time": 1, "label": "a", "kind": "Cue")")),
                 JsonDecodingError);
    for (const char* kind : {"clap", "manual", "cue", "topic"}) {
        // jsonCase and jsonCaseName convert each marker kind name both ways unchanged.
        EXPECT_EQ(jsonCaseName(*jsonCase<MarkerKind>(QString::fromLatin1(kind))), kind);
    }

    // Only title is required; each read generates a fresh id, and all six keys are written even
    // with their defaults.
    const auto t1 = read<PlannedTopic>(R"({"title": "近況"})");
    const auto t2 = read<PlannedTopic>(R"({"title": "近況"})");
    EXPECT_NE(t1.id, t2.id);
    EXPECT_EQ(t1.note, "");
    EXPECT_FALSE(t1.isDone || t1.isSuggested);
    EXPECT_TRUE(t1.keyPhrases.isEmpty());
    EXPECT_EQ(writtenKeys(t1).size(), 6);
    EXPECT_TRUE(readFailure<PlannedTopic>(R"({"note": "x"})"));
    PlannedTopic full = t1;
    full.note = "メモ";
    full.isDone = true;
    full.isSuggested = true;
    full.keyPhrases = {"a", "b"};
    EXPECT_EQ(roundTrip(full), full);
}

TEST(ProgrammeRecords, musicClipsAndVideoTracks) {
    const char* clip = R"({"id": "5D2C1B0A-1111-4222-8333-944455556666", "name": "BGM", "fileName": "bgm.m4a",
        "startTime": 0, "duration": -5, "sourceDuration": 30, "gain": 0.4, "fadeIn": 1, "fadeOut": 2,
        "isMuted": false, "loops": true})";
    const auto c = read<BGMClip>(clip);
    EXPECT_EQ(c.duckAmount, 0);
    // Reading applies no range check to the negative duration.
    EXPECT_EQ(c.duration, -5); // no range checks
    EXPECT_EQ(writtenKeys(c).size(), 12);
    EXPECT_EQ(roundTrip(c), c);
    // Each of these eleven keys is required; duckAmount is not among them, reads as 0 when absent
    // and brings the written count to 12.
    for (const char* key :
         {"\"id\"", "\"name\"", "\"fileName\"", "\"startTime\"", "\"duration\"", "\"sourceDuration\"",
          "\"gain\"", "\"fadeIn\"", "\"fadeOut\"", "\"isMuted\"", "\"loops\""}) {
        EXPECT_THROW(JsonCodec::decode<BGMClip>(QByteArray(clip).replace(key, "\"x\"")), JsonDecodingError)
            << key;
    }

    const char* video =
        R"({"id": "5D2C1B0A-1111-4222-8333-944455556666", "name": "cam", "fileName": "cam.mov",
        "offset": -1.5, "width": 1920, "height": 1080})";
    const auto v = read<VideoTrack>(video);
    EXPECT_FALSE(v.micChannel);
    EXPECT_EQ(writtenKeys(v).size(), 6);
    // width must be a whole number, so 1920.5 fails.
    EXPECT_THROW(JsonCodec::decode<VideoTrack>(QByteArray(video).replace("1920", "1920.5")),
                 JsonDecodingError);
    for (const char* key : {"\"id\"", "\"name\"", "\"fileName\"", "\"offset\"", "\"width\"", "\"height\""}) {
        EXPECT_THROW(JsonCodec::decode<VideoTrack>(QByteArray(video).replace(key, "\"x\"")),
                     JsonDecodingError)
            << key;
    }
    VideoTrack paired = v;
    paired.micChannel = 2;
    EXPECT_EQ(roundTrip(paired), paired);
    // Setting micChannel adds it as the seventh written key.
    EXPECT_EQ(writtenKeys(paired).size(), 7);
}
