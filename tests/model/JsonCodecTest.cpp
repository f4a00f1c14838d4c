/*
 * Exercises the JSON codec through Sample, a local record that uses every coded kind of value: a
 * required UUID, a defaulted int, double and enum, a nested list of ChannelStrip records and an
 * optional string. Sample::fromJson reads through JsonObjectReader and toJson writes through
 * JsonObjectWriter, with JsonCodec::decode and encode driving both; other cases call
 * JsonValue::parse and serialize directly. Failures are checked as JsonDecodingError or
 * JsonEncodingError, each carrying a kind, a key path made of dots and [i] indices, and a
 * localized description. Envelope starts a second decode while an outer decode is still reading.
 */
#include "model/JsonCodec.h"

#include "ModelTestSupport.h"
#include "model/ChannelStrip.h"
#include "model/MixerMemory.h"

#include <QSet>
#include <cmath>
#include <limits>

using namespace ModelTest;

namespace {

// A small record exercising every coded type, including nesting.
enum class Flavour { plain, spicy };

} // namespace

// Maps Flavour to its JSON names by position, so Flavour::plain is written as "plain"; reading
// must match a name exactly, which is why "Spicy" fails as invalidValue.
template <> struct JsonEnumCases<Flavour> { static constexpr std::array names{"plain", "spicy"}; };

namespace {

struct Sample {
    QUuid id;
    int count = 0;
    double level = 0;
    Flavour flavour = Flavour::plain;
    QList<ChannelStrip> strips;
    std::optional<QString> note;

    // Each accessor treats absence differently: required fails on a missing or null key, value
    // substitutes its default for a missing or null key, and optional gives an empty optional. So
    // {"id": ...} alone reads as count 7, level 0.5 and flavour plain.
    static Sample fromJson(const JsonObjectReader& r) {
        Sample s;
        s.id = r.required<QUuid>(u"id");
        s.count = r.value<int>(u"count", 7);
        s.level = r.value<double>(u"level", 0.5);
        s.flavour = r.value<Flavour>(u"flavour", Flavour::plain);
        s.strips = r.value<QList<ChannelStrip>>(u"strips", {});
        s.note = r.optional<QString>(u"note");
        return s;
    }
    // Every field is written unconditionally except note, which setIfPresent omits when empty, so
    // a note-less Sample has no note key at all.
    void toJson(JsonObjectWriter& w) const {
        w.set(u"id", id);
        w.set(u"count", count);
        w.set(u"level", level);
        w.set(u"flavour", flavour);
        w.set(u"strips", strips);
        w.setIfPresent(u"note", note);
    }
    // Defaulted equality compares all six fields, which the round-trip checks rely on.
    friend bool operator==(const Sample&, const Sample&) = default;
};

// The lower-case text of the UUID used throughout; the cases read it back in both letter cases.
const char* const someId = "0f8e1c2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b";

} // namespace

TEST(JsonCodec, failedReadsNameTheKindAndTheKeyPath) {
    struct Case {
        const char* json;
        JsonDecodingError::Kind kind;
        const char* path;
    };
    // An empty path marks a failure at the top level: text that is not JSON (syntax) or a root
    // that is not an object. Null counts as keyNotFound; dash-less and braced UUIDs are
    // invalidValue; count 2.5 and 3000000000 are invalidValue as not whole or outside int, while
    // "3" is typeMismatch. 1e999, NaN, a leading zero, a raw tab inside a string, trailing text
    // and empty input are all syntax errors. Nested failures name the element, as in
    // strips[1].name.
    const Case cases[] = {
        {"[]", JsonDecodingError::typeMismatch, ""},
        {"{}", JsonDecodingError::keyNotFound, "id"},
        {R"({"id": null})", JsonDecodingError::keyNotFound, "id"},
        {R"({"id": 5})", JsonDecodingError::typeMismatch, "id"},
        {R"({"id": "0f8e1c2a3b4d4e5f8a9b0c1d2e3f4a5b"})", JsonDecodingError::invalidValue, "id"},
        {R"({"id": "{0f8e1c2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b}"})", JsonDecodingError::invalidValue, "id"},
        {R"({"id": "0f8e1c2a-3b4d-4e5f-8a9b-0c1d2e3f4a5g"})", JsonDecodingError::invalidValue, "id"},
        {R"({"id": "0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B", "count": 2.5})", JsonDecodingError::invalidValue,
         "count"},
        {R"({"id": "0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B", "count": 3000000000})",
         JsonDecodingError::invalidValue, "count"},
        {R"({"id": "0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B", "count": "3"})", JsonDecodingError::typeMismatch,
         "count"},
        {R"({"id": "0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B", "level": true})", JsonDecodingError::typeMismatch,
         "level"},
        {R"({"id": "0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B", "flavour": "Spicy"})",
         JsonDecodingError::invalidValue, "flavour"},
        {R"({"id": "0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B", "strips": {}})", JsonDecodingError::typeMismatch,
         "strips"},
        {R"({"id": "0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B", "strips": [{"index": 0, "name": "a"}, {"index": 1}]})",
         JsonDecodingError::keyNotFound, "strips[1].name"},
        {R"({"id": "0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B", "strips": [{"index": 0, "name": "a", "pan": "L"}]})",
         JsonDecodingError::typeMismatch, "strips[0].pan"},
        {R"({"id": "0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B",)", JsonDecodingError::syntax, ""},
        {R"({"id": "0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B"} x)", JsonDecodingError::syntax, ""},
        {R"({"id": "0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B", "level": 1e999})", JsonDecodingError::syntax, ""},
        {R"({"id": "0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B", "level": NaN})", JsonDecodingError::syntax, ""},
        {R"({"id": "0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B", "level": 01})", JsonDecodingError::syntax, ""},
        {"{\"id\": \"a\tb\"}", JsonDecodingError::syntax, ""},
        {"", JsonDecodingError::syntax, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto error = readFailure<Sample>(c.json);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(error->path(), QString::fromUtf8(c.path));
        EXPECT_EQ(error->domain(), JsonDecodingError::errorDomain);
        // Every description must end with the full stop character shown, and whenever a path
        // exists it must appear in the text.
        EXPECT_TRUE(error->localizedDescription().endsWith(QStringLiteral("。")));
        // *c.path is false only for the empty path, where there is nothing to look for.
        if (*c.path) {
            EXPECT_TRUE(error->localizedDescription().contains(QString::fromUtf8(c.path)));
        }
    }
}

TEST(JsonCodec, missingAndNullKeysTakeTheDefaultAndUnknownKeysAreDropped) {
    // Null count and flavour fall back to the value() defaults, a null note becomes an empty
    // optional, and the unknown extra key with its nested contents is skipped on reading and so
    // never appears on writing.
    const auto s = read<Sample>(R"({"id": "0f8e1c2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b", "count": null,
                                   "flavour": null, "note": null, "extra": {"deep": [1, 2]}})");
    EXPECT_EQ(s.count, 7);
    EXPECT_EQ(s.level, 0.5);
    EXPECT_EQ(s.flavour, Flavour::plain);
    EXPECT_FALSE(s.note);
    const QByteArray written = JsonCodec::encode(s);
    EXPECT_FALSE(written.contains("extra"));
    EXPECT_FALSE(written.contains("note"));
}

// Reading accepts either case of hex digits; writing always uses upper case without braces, and
// jsonUuidText must agree with QUuid's brace-less text upper-cased for a freshly created id.
TEST(JsonCodec, uuidsAreReadInEitherCaseAndWrittenInUpperCase) {
    const auto lower = read<Sample>(R"({"id": "0f8e1c2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b"})");
    const auto upper = read<Sample>(R"({"id": "0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B"})");
    EXPECT_EQ(lower.id, upper.id);
    EXPECT_EQ(lower.id, QUuid::fromString(QLatin1StringView(someId)));
    EXPECT_TRUE(JsonCodec::encode(lower).contains("\"0F8E1C2A-3B4D-4E5F-8A9B-0C1D2E3F4A5B\""));
    const QUuid fresh = QUuid::createUuid();
    EXPECT_EQ(jsonUuidText(fresh), fresh.toString(QUuid::WithoutBraces).toUpper());
}

TEST(JsonCodec, integersAcceptWholeNumbersInAnyForm) {
    struct Case {
        const char* count;
        int expected;
    };
    // Any JSON number without a fractional value counts as an integer: 3.0 reads as 3, 1e2 as 100
    // and -0 as 0, and the int minimum -2147483648 still fits, unlike 3000000000 in the error
    // cases.
    const Case cases[] = {{"3", 3}, {"3.0", 3}, {"1e2", 100}, {"-0", 0}, {"-2147483648", -2147483648}};
    for (const Case& c : cases) {
        const QByteArray json = QByteArray(R"({"id": ")") + someId + R"(", "count": )" + c.count + "}";
        EXPECT_EQ(JsonCodec::decode<Sample>(json).count, c.expected) << c.count;
    }
    // Written without a fraction.
    Sample s;
    s.count = 42;
    s.level = 48000;
    const QByteArray written = JsonCodec::encode(s);
    // The trailing commas hold because keys are written sorted, so count is followed by flavour
    // and level by strips; level is a double, yet 48000 is written without a fraction.
    EXPECT_TRUE(written.contains("\"count\":42,")) << written.toStdString();
    EXPECT_TRUE(written.contains("\"level\":48000,")) << written.toStdString();
}

TEST(JsonCodec, doublesReadBackExactly) {
    // Values that stress shortest round-trip output: repeating fractions, negative zero, the
    // smallest subnormal, the largest finite double, 1e21 and a 17-digit literal that rounds to a
    // neighbouring double.
    const double values[] = {0.1,
                             1.0 / 3.0,
                             -0.0,
                             5e-324,
                             1e-300,
                             2.0 / 3.0,
                             std::numeric_limits<double>::max(),
                             -123456789.125,
                             1e21,
                             9007199254740993.0};
    for (double d : values) {
        const JsonValue v(d);
        const JsonValue back = JsonValue::parse(v.serialize());
        // Bit patterns are compared instead of values so that -0.0 must come back as -0.0; ==
        // would accept 0.0.
        EXPECT_EQ(std::bit_cast<quint64>(back.toDouble()), std::bit_cast<quint64>(d))
            << v.serialize().toStdString();
    }
    // Too small to hold rounds to zero rather than failing.
    EXPECT_EQ(JsonValue::parse("1e-400").toDouble(), 0.0);
    // Integers beyond a double's exact range keep every digit.
    EXPECT_EQ(JsonValue::parse("9007199254740993").toInteger(), 9007199254740993LL);
    // A qint64 is serialized from the integer itself, so the last digit that the double literal
    // above loses is kept here.
    EXPECT_EQ(JsonValue(qint64(9007199254740993LL)).serialize(), "9007199254740993");
}

TEST(JsonCodec, aNonFiniteDoubleFailsTheWholeWriteNamingItsPath) {
    MixerMemory m;
    m.strips = ChannelStrip::defaultStrips(2);
    // NaN and both infinities each make encoding a one-element list throw; the path starts with
    // [0] for the list element, then the nested strip and field.
    for (double bad :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        m.strips[1].gain = bad;
        try {
            (void)JsonCodec::encode(QList<MixerMemory>{m});
            // Reached only when encode returned normally, which counts as a failure.
            ADD_FAILURE() << "write succeeded";
        } catch (const JsonEncodingError& e) {
            EXPECT_EQ(e.path(), "[0].strips[1].gain");
            EXPECT_TRUE(e.localizedDescription().contains("[0].strips[1].gain"));
        }
    }
    // Also in an optional field.
    ChannelStrip s;
    // Assigning NaN makes the optional denoiseAmount present, and a present non-finite value
    // throws just like a plain field.
    s.denoiseAmount = std::nan("");
    EXPECT_THROW((void)JsonCodec::encode(s), JsonEncodingError);
}

TEST(JsonCodec, stringsEscapeSlashesQuotesAndControlCharacters) {
    const JsonValue v(QString::fromUtf8("a/b \"q\" \\ \n\t\r\b\f \x01 収録 😀"));
    const QByteArray text = v.serialize();
    EXPECT_EQ(text, QByteArray("\"a\\/b \\\"q\\\" \\\\ \\n\\t\\r\\b\\f \\u0001 ") + "収録 😀\"");
    EXPECT_EQ(JsonValue::parse(text), v);
    // Escaped forms read, surrogate pairs included.
    EXPECT_EQ(JsonValue::parse(R"("\u00e9\/\ud83d\ude00\u3042")").toString(), QString::fromUtf8("é/😀あ"));
    EXPECT_THROW(JsonValue::parse(R"("\x")"), JsonDecodingError);
    EXPECT_THROW(JsonValue::parse(R"("\u12")"), JsonDecodingError);
}

TEST(JsonCodec, loneSurrogatesReadFromEscapesWriteBackAsTheSameEscapes) {
    // A surrogate without its partner has no UTF-8 form; written as U+FFFD, the value would change on every
    // save. Written as an escape, it reads back unchanged.
    struct Case {
        const char* text;
        const char16_t* units;
    };
    const Case cases[] = {
        {R"("\ud83d^x")", u"\xD83D^x"},         // a high one followed by another character
        {R"("a\ude00")", u"a\xDE00"},           // a low one alone
        {R"("\ude00\ud83d")", u"\xDE00\xD83D"}, // the two in the wrong order
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const JsonValue read = JsonValue::parse(c.text);
        EXPECT_EQ(read.toString(), QString::fromUtf16(c.units));
        const QByteArray written = read.serialize();
        EXPECT_EQ(written, QByteArray(c.text).toLower());
        EXPECT_EQ(JsonValue::parse(written), read);
        // Reading the written text through JsonTape and JsonNode must yield the same string as
        // JsonValue does.
        EXPECT_EQ(JsonNode(JsonTape::parse(written)).toString(), read.toString());
    }
}

TEST(JsonCodec, keysAreSortedByCodePoint) {
    // UTF-16 order would put the emoji (a surrogate pair) before the full-width letter.
    JsonObject members;
    for (const char* key : {"b", "\xF0\x9F\x98\x80", "a", "\xEF\xBC\xA1", "B", "\xC3\xA9", "ab", ""}) {
        members.push_back(JsonMember{QString::fromUtf8(key), JsonValue(qint64(1))});
    }
    const JsonValue object(members);
    // The empty key sorts first and upper-case B before lower-case a; the multi-byte keys come
    // after ASCII, ordered by code point rather than by UTF-16 unit.
    EXPECT_EQ(object.serialize(),
              QByteArray("{\"\":1,\"B\":1,\"a\":1,\"ab\":1,\"b\":1,\"\xC3\xA9\":1,\"\xEF\xBC\xA1\":1,"
                         "\"\xF0\x9F\x98\x80\":1}"));
    // asWritten keeps insertion order, so the output starts with the first two keys pushed: b,
    // then the four-byte key.
    EXPECT_EQ(object.serialize(JsonFormatting::compact, JsonKeyOrder::asWritten).left(10),
              "{\"b\":1,\"\xF0\x9F");
}

TEST(JsonCodec, prettyAndCompactFormsReadAlike) {
    Sample s;
    s.id = QUuid::fromString(QLatin1StringView(someId));
    s.count = 1;
    s.level = 0.25;
    s.strips = ChannelStrip::defaultStrips(1);
    s.note = QStringLiteral("x");
    const QByteArray compact = JsonCodec::encode(s);
    const QByteArray pretty = JsonCodec::encode(s, JsonFormatting::pretty);
    EXPECT_FALSE(compact.contains('\n'));
    EXPECT_FALSE(compact.contains(" : "));
    EXPECT_FALSE(compact.contains(", "));
    // Pretty output indents by two spaces, separates with " : " and keeps the sorted order count,
    // flavour, id.
    EXPECT_TRUE(pretty.startsWith("{\n  \"count\" : 1,\n  \"flavour\" : \"plain\",\n  \"id\" : \"0F8E1C2A"))
        << pretty.toStdString();
    // Nested strip objects are indented one level further, and their keys are sorted too, so
    // eqBass comes first.
    EXPECT_TRUE(pretty.contains("\"strips\" : [\n    {\n      \"eqBass\" : 0,")) << pretty.toStdString();
    EXPECT_EQ(JsonCodec::decode<Sample>(compact), s);
    EXPECT_EQ(JsonCodec::decode<Sample>(pretty), s);
    // An empty array stays [] even in pretty form, with no line break inside.
    EXPECT_EQ(JsonValue(JsonArray{}).serialize(JsonFormatting::pretty), "[]");
}

TEST(JsonCodec, deepNestingFailsInsteadOfOverflowingTheStack) {
    // Nesting 100000 arrays deep must raise JsonDecodingError rather than exhaust the stack, while
    // 200 levels still parse, so any depth limit lies between the two.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    EXPECT_THROW(JsonValue::parse(deep), JsonDecodingError);
    const QByteArray fine = QByteArray(200, '[') + QByteArray(200, ']');
    EXPECT_NO_THROW(JsonValue::parse(fine));
}

TEST(JsonCodec, newRecordIdsAreDistinctVersionFourUuids) {
    QSet<QUuid> seen;
    // All 2000 ids must be random (version 4), DCE-variant UUIDs, and the QSet size proves them
    // pairwise distinct.
    for (int i = 0; i < 2000; ++i) {
        const QUuid id = newRecordID();
        EXPECT_EQ(id.version(), QUuid::Random);
        EXPECT_EQ(id.variant(), QUuid::DCE);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000);
}

namespace {

// A record holding another document as text, read while the outer one is being read.
struct Envelope {
    QString label;
    QList<ChannelStrip> inner;

    // The inner string is decoded as a second document while the outer read is still running; an
    // error inside it propagates out as the outer decode's JsonDecodingError.
    static Envelope fromJson(const JsonObjectReader& r) {
        Envelope e;
        e.label = r.required<QString>(u"label");
        e.inner = JsonCodec::decode<QList<ChannelStrip>>(r.required<QString>(u"inner").toUtf8());
        return e;
    }
    // Only label is written, so encoding an Envelope drops its strips and does not round-trip.
    void toJson(JsonObjectWriter& w) const { w.set(u"label", label); }
};

} // namespace

TEST(JsonCodec, escapedAndRepeatedKeysAndNestedReads) {
    // Escaped keys and values, a repeated key (the last one counts), a non-ASCII key that is skipped.
    const auto s = read<Sample>(R"({"\u0069d": "0f8e1c2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b", "count": 1, "count": 2,
        "cöunt": 9, "note": "a\/b\n\u00e9", "strips": [{"index": 0, "name": "\u30de\u30a4\u30af"}]})");
    EXPECT_EQ(s.id, QUuid::fromString(QLatin1StringView(someId)));
    EXPECT_EQ(s.count, 2);
    EXPECT_EQ(s.note, QString::fromUtf8("a/b\né"));
    EXPECT_EQ(s.strips.value(0).name, QString::fromUtf8("マイク"));
    EXPECT_EQ(
        read<Sample>(R"({"id": "0f8e1c2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b", "flavour": "sp\u0069cy"})").flavour,
        Flavour::spicy);
    // find matches é exactly and does not fold it into e.
    EXPECT_EQ(JsonValue::parse(R"({"é": 1, "e": 2})").find(u"é")->toInteger(), 1);

    // A read inside a read, then more reads on the same thread.
    const QByteArray inner = JsonCodec::encode(ChannelStrip::defaultStrips(3));
    const JsonValue outer(JsonObject{{"label", JsonValue(QStringLiteral("x"))},
                                     {"inner", JsonValue(QString::fromUtf8(inner))}});
    // Three repeated nested decodes, a failing one and then a plain read check that nothing left
    // over from an earlier read leaks into a later one on the same thread.
    for (int i = 0; i < 3; ++i) {
        const auto e = JsonCodec::decode<Envelope>(outer.serialize());
        EXPECT_EQ(e.label, "x");
        EXPECT_EQ(e.inner, ChannelStrip::defaultStrips(3));
    }
    EXPECT_THROW(JsonCodec::decode<Envelope>(R"({"label": "x", "inner": "[{]"})"), JsonDecodingError);
    EXPECT_EQ(read<Sample>(R"({"id": "0f8e1c2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b"})").count, 7);
}
