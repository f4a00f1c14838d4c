// The phone link's forms as tables: commands both ways, the strict decoder, data units, resource names.

#include "cameras/RemoteCameraProtocol.h"

#include <gtest/gtest.h>
#include <limits>

using namespace RemoteCameraProtocol;

namespace {

// Upper-case text of the UUID that clipJson and the clipTransferred row carry; the lower-case
// decode test compares against it as a value.
const QUuid clipID = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
// The exact bytes one PhoneClip encodes to, with keys in the order id, fileName, displayName,
// createdAt, duration, transferred and the name's inner quotes escaped; it is spliced into the
// encode table and the clipList decode test.
const QByteArray clipJson =
    R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","fileName":"a.mov",)"
    R"("displayName":"Take \"1\"","createdAt":0,"duration":12.5,"transferred":false})";

// Each row must encode to exactly its bytes, which fixes key order and the leaving out of empty
// optionals, and must decode back to an equal command. Numbers keep their shortest form: hostTime
// 2 prints as 2, while 1700000000.25 keeps its fraction.
TEST(RemoteCameraProtocol, EncodesOnlyTheSenderKeysInTableOrder) {
    const PhoneClip clip{clipID, QStringLiteral("a.mov"), QStringLiteral("Take \"1\""), 0, 12.5, false};
    const struct {
        Command command;
        QByteArray json;
    } cases[] = {
        {{Kind::start, 1.5, {}, {}, {}, {}}, R"({"kind":"start","hostTime":1.5})"},
        {{Kind::ping, 1700000000.25, {}, {}, {}, {}}, R"({"kind":"ping","hostTime":1700000000.25})"},
        {{Kind::pong, 2, 3.5, {}, {}, {}}, R"({"kind":"pong","hostTime":2,"peerTime":3.5})"},
        {{Kind::clipTransferred, 4, {}, {}, {}, clipID},
         R"({"kind":"clipTransferred","hostTime":4,"clipID":"0F8FAD5B-D9CB-469F-A165-70867728950E"})"},
        {{Kind::clipList, 5, {}, QList<PhoneClip>{clip}, QStringLiteral("phone-1"), {}},
         R"({"kind":"clipList","hostTime":5,"clips":[)" + clipJson + R"(],"serviceName":"phone-1"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        const auto bytes = encode(c.command);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, c.json);
        EXPECT_EQ(decode(*bytes), c.command);
    }
    // JSON has no form for infinity or NaN, so a non-finite hostTime or peerTime makes encode
    // return nothing instead of a unit.
    EXPECT_FALSE(encode({Kind::ping, std::numeric_limits<double>::infinity(), {}, {}, {}, {}}).has_value());
    EXPECT_FALSE(encode({Kind::pong, 1, std::numeric_limits<double>::quiet_NaN(), {}, {}, {}}).has_value());
}

// Each row says whether decode yields a command. One bad field rejects the whole unit, while null
// values and unknown keys are tolerated; kind names match by case, UUIDs in either case.
TEST(RemoteCameraProtocol, DecodingIsAllOrNothing) {
    const struct {
        const char* why;
        QByteArray json;
        bool ok;
    } cases[] = {
        {"empty unit", "", false},
        {"array", "[1]", false},
        {"kind missing", R"({"hostTime":1})", false},
        {"hostTime missing", R"({"kind":"pong","peerTime":1})", false},
        {"hostTime as text", R"({"kind":"ping","hostTime":"1"})", false},
        {"unknown kind", R"({"kind":"zoom","hostTime":1})", false},
        {"kind in another case", R"({"kind":"Ping","hostTime":1})", false},
        {"peerTime of wrong type", R"({"kind":"pong","hostTime":1,"peerTime":"2"})", false},
        {"clip lacking transferred",
         R"({"kind":"clipList","hostTime":1,"clips":[{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","fileName":"a",)"
         R"("displayName":"a","createdAt":0,"duration":1}]})",
         false},
        {"clipID not a UUID", R"({"kind":"clipTransferred","hostTime":1,"clipID":"abc"})", false},
        {"trailing garbage", R"({"kind":"ping","hostTime":1}x)", false},
        {"null peerTime reads as absent", R"({"kind":"pong","hostTime":1,"peerTime":null})", true},
        {"extra keys ignored", R"({"x":[1],"hostTime":1,"kind":"stop"})", true},
        {"lower-case clipID",
         R"({"kind":"clipTransferred","hostTime":1,"clipID":"0f8fad5b-d9cb-469f-a165-70867728950e"})", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.json).has_value(), c.ok) << c.why;
    }
    // The tolerated forms must also read correctly: a null peerTime becomes an empty optional, and
    // the lower-case UUID equals the upper-case constant.
    const auto pong = decode(R"({"kind":"pong","hostTime":1,"peerTime":null})");
    EXPECT_FALSE(pong->peerTime.has_value());
    const auto transferred =
        decode(R"({"kind":"clipTransferred","hostTime":1,"clipID":"0f8fad5b-d9cb-469f-a165-70867728950e"})");
    EXPECT_EQ(transferred->clipID, clipID);
}

// The clip's createdAt of 0 is counted from the protocol's reference date, so createdAtSince1970
// adds the fixed offset and yields 978307200. A clipList without serviceName or without clips
// leaves those optionals empty; a missing clips key is not an empty list.
TEST(RemoteCameraProtocol, ClipCreatedAtCountsFrom2001) {
    const auto list = decode(R"({"kind":"clipList","hostTime":1,"clips":[)" + clipJson + "]}");
    ASSERT_TRUE(list && list->clips);
    EXPECT_DOUBLE_EQ(list->clips->at(0).createdAtSince1970(), 978307200.0);
    EXPECT_FALSE(list->serviceName.has_value());
    const auto empty = decode(R"({"kind":"clipList","hostTime":1})");
    EXPECT_FALSE(empty->clips.has_value());
}

// Only the first byte decides. A 0xFF byte, as a JPEG begins, marks a preview frame even when it
// is the whole unit; anything else, including an empty unit or JSON text, is a command.
TEST(RemoteCameraProtocol, UnitsStartingWith0xFFArePreviewFrames) {
    EXPECT_EQ(classify(QByteArray("\xFF\xD8\xFF", 3)), UnitKind::previewFrame);
    EXPECT_EQ(classify(QByteArray("\xFF", 1)), UnitKind::previewFrame);
    EXPECT_EQ(classify(QByteArray()), UnitKind::command);
    EXPECT_EQ(classify("{}"), UnitKind::command);
}

// The form read from the table: the lower-case prefix zscam, then a plain decimal time, then a
// non-empty name. Empty fields before the time are skipped, and everything after the time's
// separator is the name. One trailing lower-case .mov is cut. Hex, inf, nan, spaces, commas and
// overflowing numbers fail.
TEST(RemoteCameraProtocol, ResourceNamesParseStrictly) {
    const struct {
        QString name;
        std::optional<ResourceName> result;
    } cases[] = {
        {"zscam|1700000000.5|Take 1.mov", ResourceName{1700000000.5, "Take 1"}},
        {"zscam|12|a|b.mov", ResourceName{12, "a|b"}},
        {"|zscam|12|a", ResourceName{12, "a"}},
        {"zscam||12|a", ResourceName{12, "a"}},
        {"zscam|12||a", ResourceName{12, "|a"}},
        {"zscam|-1.5e3|x.MOV", ResourceName{-1500, "x.MOV"}},
        {"zscam|.5|x.mov.mov", ResourceName{0.5, "x.mov"}},
        {"zscam|12|", std::nullopt},
        {"zscam|12", std::nullopt},
        {"ZSCAM|12|a", std::nullopt},
        {"zscam|0x10|a", std::nullopt},
        {"zscam|inf|a", std::nullopt},
        {"zscam|nan|a", std::nullopt},
        {"zscam| 12|a", std::nullopt},
        {"zscam|12 |a", std::nullopt},
        {"zscam|1e999|a", std::nullopt},
        {"zscam|1,5|a", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseResourceName(c.name), c.result) << c.name.toStdString();
    }
}

} // namespace
