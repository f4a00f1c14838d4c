/*
 * Checks that the hosting and live record types read JSON strictly. A required field that is
 * missing, null or of the wrong type makes `fromJson` throw a DomainError in the json domain,
 * while unknown extra keys and nulls in optional fields are accepted. Writing a record back leaves
 * absent optionals out, so a round trip gives an equal value. Equality compares every field while
 * the id stays the key, and one bad element fails a whole list. Two helpers turn a JSON literal
 * into an object and a decode into a pass or fail flag.
 */
#include "hosting/HostingRecords.h"

#include "hosting/HostingErrors.h"
#include "hosting/LiveRecords.h"

#include <QJsonDocument>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Text that is not a JSON object gives an empty QJsonObject rather than an error, so a broken
// literal shows up as a failed decode of the record, not as a crash in the helper.
QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// A refusal must arrive as a DomainError in the json domain, or the EXPECT fails. Any other
// exception type is not caught here and escapes to the test.
template <class T> bool decodes(const char* json) {
    try {
        T::fromJson(object(json));
        return true;
    } catch (const DomainError& e) {
        EXPECT_EQ(e.domain(), HostingErrors::json);
        return false;
    }
}

// Fills every field of a show summary, including the optional role and artworkURL. Role is
// "owner", which later tests rely on for the round trip and for `isOwn`.
const char* fullSummary =
    R"({"slug":"s","title":"T","episodeCount":3,"radioVelmarOptIn":true,"feedURL":"https://x/feed.xml","role":"owner","artworkURL":"https://x/a.png"})";

} // namespace

TEST(HostingRecords, showSummaryDecodingIsStrict) {
    struct Case {
        const char* json;
        bool ok;
    };
    // A whole number written as 3.0 is accepted, but 3.5, the text "3", the flag 1, a null slug
    // and a numeric role are refused. Leaving out episodeCount or radioVelmarOptIn fails, while
    // leaving out role and artworkURL does not. An unknown key such as description is ignored.
    const Case cases[] = {
        {fullSummary, true},
        {R"({"slug":"s","title":"T","episodeCount":3,"radioVelmarOptIn":false,"feedURL":"f"})", true},
        {R"({"slug":"s","title":"T","episodeCount":3,"radioVelmarOptIn":false,"feedURL":"f","role":null})",
         true},
        {R"({"slug":"s","title":"T","episodeCount":3.0,"radioVelmarOptIn":false,"feedURL":"f"})", true},
        {R"({"slug":"s","title":"T","episodeCount":3,"radioVelmarOptIn":false,"feedURL":"f","description":"extra"})",
         true},
        {R"({"slug":"s","title":"T","radioVelmarOptIn":false,"feedURL":"f"})", false},
        {R"({"slug":"s","title":"T","episodeCount":3,"feedURL":"f"})", false},
        {R"({"slug":"s","title":"T","episodeCount":"3","radioVelmarOptIn":false,"feedURL":"f"})", false},
        {R"({"slug":"s","title":"T","episodeCount":3,"radioVelmarOptIn":1,"feedURL":"f"})", false},
        {R"({"slug":"s","title":"T","episodeCount":3.5,"radioVelmarOptIn":true,"feedURL":"f"})", false},
        {R"({"slug":null,"title":"T","episodeCount":3,"radioVelmarOptIn":true,"feedURL":"f"})", false},
        {R"({"slug":"s","title":"T","episodeCount":3,"radioVelmarOptIn":true,"feedURL":"f","role":7})",
         false},
    };
    for (const auto& c : cases) {
        // The JSON text is printed with a failure, so the case that broke can be found in the
        // table.
        EXPECT_EQ(decodes<RemoteShowSummary>(c.json), c.ok) << c.json;
    }
}

TEST(HostingRecords, absentOptionalFieldsAreLeftOutWhenWritten) {
    const auto show = RemoteShowSummary::fromJson(object(
        R"({"slug":"s","title":"T","episodeCount":0,"radioVelmarOptIn":true,"feedURL":"f","role":null})"));
    EXPECT_FALSE(show.role.has_value());
    EXPECT_FALSE(show.artworkURL.has_value());
    // The null role decoded to an empty optional, and `toJson` drops empty optionals instead of
    // writing null. Because of that, decoding the written object gives back a value equal to
    // `show`.
    const QJsonObject written = show.toJson();
    EXPECT_FALSE(written.contains("role"));
    EXPECT_FALSE(written.contains("artworkURL"));
    EXPECT_EQ(RemoteShowSummary::fromJson(written), show);

    const auto full = RemoteShowSummary::fromJson(object(fullSummary));
    EXPECT_EQ(RemoteShowSummary::fromJson(full.toJson()), full);
    EXPECT_TRUE(full.isOwn());
}

// The second element lacks feedURL. `listFromJson` therefore throws for the whole array instead of
// returning the one good show.
TEST(HostingRecords, oneBadElementFailsTheWholeList) {
    const QJsonArray list =
        QJsonDocument::fromJson(
            R"([{"slug":"a","title":"A","episodeCount":1,"radioVelmarOptIn":true,"feedURL":"f"},
                                    {"slug":"b","title":"B","episodeCount":1,"radioVelmarOptIn":true}])")
            .array();
    EXPECT_THROW(RemoteShowSummary::listFromJson(list), DomainError);
}

TEST(HostingRecords, equalityCoversEveryFieldWhileIdentityIsTheKey) {
    auto a = RemoteShowSummary::fromJson(object(fullSummary));
    auto b = a;
    // Changing only episodeCount makes the two unequal, and here their hashes differ too. `id()`
    // stays the same, so id, not equality, is what identifies a show.
    b.episodeCount += 1;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(std::hash<RemoteShowSummary>{}(a), std::hash<RemoteShowSummary>{}(b));

    // An explicit `external: false` and a missing `external` stay distinct. The decoded values are
    // unequal though their ids match, and only the one without the key writes it out without
    // `external`.
    const auto withFalse = RemoteEpisode::fromJson(
        object(R"({"id":"e","title":"T","pubDate":"2024","durationSec":12,"bytes":9,"external":false})"));
    const auto without = RemoteEpisode::fromJson(
        object(R"({"id":"e","title":"T","pubDate":"2024","durationSec":12,"bytes":9})"));
    EXPECT_NE(withFalse, without);
    EXPECT_EQ(withFalse.id, without.id);
    EXPECT_FALSE(without.toJson().contains("external"));
}

TEST(HostingRecords, detailUserInfoAndEpisodeDecoding) {
    EXPECT_TRUE(decodes<RemoteShowDetail>(
        R"({"slug":"s","title":"T","description":"d","author":"a","category":"Society & Culture","language":"ja","explicit":false,"members":["x"]})"));
    EXPECT_FALSE(decodes<RemoteShowDetail>(
        R"({"slug":"s","title":"T","description":"d","author":"a","category":"c","language":"ja","explicit":"no"})"));
    EXPECT_TRUE(decodes<RemoteUserInfo>(R"({"sub":"u","storageUsed":0,"storageLimit":0})"));
    EXPECT_FALSE(decodes<RemoteUserInfo>(R"({"sub":"u","storageUsed":0})"));
    EXPECT_FALSE(
        decodes<RemoteEpisode>(R"({"id":"e","title":"T","pubDate":"2024","durationSec":"12","bytes":9})"));
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. Matching it exactly shows
    // that storageUsed keeps full integer precision.
    EXPECT_EQ(
        RemoteUserInfo::fromJson(object(R"({"sub":"u","storageUsed":9007199254740993,"storageLimit":1})"))
            .storageUsed,
        9007199254740993LL);
}

TEST(HostingRecords, cloudTranscriptionOptionalListsAndRequiredUsage) {
    // Absent segments and words decode to empty optionals, while an empty array decodes to a
    // present but empty list. This lets callers tell "not sent" from "none".
    const auto bare = CloudTranscription::fromJson(
        object(R"({"text":"こんにちは","usage":{"usedSeconds":1,"limitSeconds":2,"remainingSeconds":1}})"));
    EXPECT_FALSE(bare.segments.has_value());
    EXPECT_FALSE(bare.words.has_value());
    const auto empty = CloudTranscription::fromJson(object(
        R"({"text":"","segments":[],"usage":{"usedSeconds":1,"limitSeconds":2,"remainingSeconds":1}})"));
    ASSERT_TRUE(empty.segments.has_value());
    EXPECT_TRUE(empty.segments->isEmpty());
    // The usage object is required, and it must carry all three seconds fields. A word entry
    // holding only word and start is refused as well.
    EXPECT_FALSE(decodes<CloudTranscription>(R"({"text":"x"})"));
    EXPECT_FALSE(decodes<CloudTranscription>(R"({"text":"x","usage":{"usedSeconds":1,"limitSeconds":2}})"));
    EXPECT_FALSE(decodes<CloudTranscription>(
        R"({"text":"x","words":[{"word":"a","start":0}],"usage":{"usedSeconds":1,"limitSeconds":2,"remainingSeconds":1}})"));
}

TEST(HostingRecords, chapterWithNonFiniteStartCannotBeWritten) {
    // JSON has no infinity, so `toJson` throws instead of writing the chapter. A finite fractional
    // start survives the round trip unchanged.
    EXPECT_THROW(HostingChapter({std::numeric_limits<double>::infinity(), "x"}).toJson(), DomainError);
    EXPECT_EQ(HostingChapter::fromJson(HostingChapter{12.5, "始まり"}.toJson()),
              (HostingChapter{12.5, "始まり"}));
}

TEST(LiveRecords, readingFollowsTheStrictRules) {
    struct Case {
        const char* name;
        std::function<void()> read;
        bool ok;
    };
    const char* reservation =
        R"({"id":"r","slotStart":"2026-12-17T12:00:00Z","labelJst":"12/17 21:00","durationMin":30,"status":"approved"})";
    // Each case wraps a single read in a closure, so accepted and refused inputs share one loop.
    // An unknown extra key is accepted, and a text duration is refused. weeklyLimit is required,
    // and one slot lacking `available` fails the whole response. A streamer needs a password and a
    // connection needs a port. Go-live info may be empty or hold a null connection.
    const Case cases[] = {
        {"slot with extra id",
         [] {
             LiveSlot::fromJson(
                 object(R"({"startUTC":"t","labelJst":"l","durationMin":30,"available":true,"id":"x"})"));
         },
         true},
        {"slot duration as text",
         [] {
             LiveSlot::fromJson(
                 object(R"({"startUTC":"t","labelJst":"l","durationMin":"30","available":true})"));
         },
         false},
        {"slots without weeklyLimit",
         [] {
             LiveSlotsResponse::fromJson(
                 object(R"({"broadcaster":{"status":"none"},"slotMinutes":30,"slots":[]})"));
         },
         false},
        {"slot list with a bad slot",
         [] {
             LiveSlotsResponse::fromJson(object(
                 R"({"broadcaster":{"status":"none"},"slotMinutes":30,"weeklyLimit":2,"slots":[{"startUTC":"t","labelJst":"l","durationMin":30}]})"));
         },
         false},
        {"reservation", [reservation] { LiveReservation::fromJson(object(reservation)); }, true},
        {"streamer without password",
         [] {
             LiveReservation::fromJson(object(
                 R"({"id":"r","slotStart":"s","labelJst":"l","durationMin":30,"status":"approved","streamer":{"username":"u"}})"));
         },
         false},
        {"go-live empty", [] { LiveGoLiveInfo::fromJson(object("{}")); }, true},
        {"go-live null connection", [] { LiveGoLiveInfo::fromJson(object(R"({"connection":null})")); }, true},
        {"connection without port",
         [] {
             LiveGoLiveInfo::fromJson(object(
                 R"({"connection":{"mount":"/m","username":"u","password":"p","tls":true,"format":"mp3"}})"));
         },
         false},
    };
    for (const auto& c : cases) {
        bool ok = true;
        // Only a DomainError counts as a refusal here. Any other exception leaves the loop and
        // fails the test.
        try {
            c.read();
        } catch (const DomainError&) {
            ok = false;
        }
        EXPECT_EQ(ok, c.ok) << c.name;
    }
}

TEST(LiveRecords, optionalFieldsAndEquality) {
    // An empty title is kept as a value while a null title becomes an empty optional, so the two
    // reservations differ. A missing note is also empty, and status "done" is not upcoming.
    const auto titled = LiveReservation::fromJson(
        object(R"({"id":"r","slotStart":"s","labelJst":"l","durationMin":30,"status":"done","title":""})"));
    const auto untitled = LiveReservation::fromJson(
        object(R"({"id":"r","slotStart":"s","labelJst":"l","durationMin":30,"status":"done","title":null})"));
    EXPECT_FALSE(untitled.title.has_value());
    EXPECT_FALSE(untitled.note.has_value());
    EXPECT_NE(titled, untitled);
    EXPECT_FALSE(untitled.isUpcoming());

    // A null host decodes to an empty optional rather than failing, while the port is still read
    // as a number.
    const auto connection = LiveConnection::fromJson(object(
        R"({"host":null,"port":8000,"mount":"/live","username":"u","password":"p","tls":false,"format":"mp3"})"));
    EXPECT_FALSE(connection.host.has_value());
    EXPECT_EQ(connection.port, 8000);
}
