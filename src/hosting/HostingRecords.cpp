/*
 * Converts the hosting records between JSON objects and their structs. Each fromJson reads
 * required fields with HostingJson's require helpers and optional ones with its optional helpers.
 * Each toJson writes an optional value only when it is set and passes every double through
 * finiteDouble. Lists are read element by element with readList. The std::hash specializations
 * fold every field of a record through combine.
 */
#include "hosting/HostingRecords.h"

#include "hosting/HostingJson.h"

using namespace HostingJson;

namespace {

// An absent value leaves the key out instead of writing null, so reading the object back with
// optionalString gives nothing again.
void putOptional(QJsonObject& o, const QString& key, const std::optional<QString>& v) {
    if (v) {
        o.insert(key, *v);
    }
}

// The seed is shifted both ways and mixed into the new value, so the same field hashes feed in a
// different order give a different result.
size_t combine(size_t seed, size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// An absent value hashes as 0; a present one is mixed with seed 1 first.
template <class T> size_t hashOptional(const std::optional<T>& v) {
    return v ? combine(1, qHash(*v)) : 0;
}

} // namespace

RemoteShowSummary RemoteShowSummary::fromJson(const QJsonObject& o) {
    // Aggregate initialization: the reads must stay in the order the fields are declared, or
    // values land in the wrong fields.
    return RemoteShowSummary{requireString(o, "slug"),          requireString(o, "title"),
                             requireInteger(o, "episodeCount"), requireBool(o, "radioVelmarOptIn"),
                             requireString(o, "feedURL"),       optionalString(o, "role"),
                             optionalString(o, "artworkURL")};
}

QJsonObject RemoteShowSummary::toJson() const {
    QJsonObject o{{"slug", slug},
                  {"title", title},
                  {"episodeCount", episodeCount},
                  {"radioVelmarOptIn", radioVelmarOptIn},
                  {"feedURL", feedURL}};
    putOptional(o, "role", role);
    putOptional(o, "artworkURL", artworkURL);
    return o;
}

QList<RemoteShowSummary> RemoteShowSummary::listFromJson(const QJsonArray& a) {
    return readList<RemoteShowSummary>(a, &RemoteShowSummary::fromJson, "shows");
}

QJsonArray RemoteShowSummary::listToJson(const QList<RemoteShowSummary>& list) {
    QJsonArray a;
    for (const auto& s : list) {
        a.append(s.toJson());
    }
    return a;
}

RemoteShowDetail RemoteShowDetail::fromJson(const QJsonObject& o) {
    return RemoteShowDetail{
        requireString(o, "slug"),   requireString(o, "title"),       requireString(o, "description"),
        requireString(o, "author"), requireString(o, "category"),    requireString(o, "language"),
        requireBool(o, "explicit"), optionalString(o, "artworkURL"), optionalString(o, "ownerEmail")};
}

QJsonObject RemoteShowDetail::toJson() const {
    QJsonObject o{{"slug", slug},         {"title", title},       {"description", description},
                  {"author", author},     {"category", category}, {"language", language},
                  {"explicit", explicit_}};
    putOptional(o, "artworkURL", artworkURL);
    putOptional(o, "ownerEmail", ownerEmail);
    return o;
}

RemoteEpisode RemoteEpisode::fromJson(const QJsonObject& o) {
    // external uses optionalBool, so a missing or null key leaves it empty rather than false.
    return RemoteEpisode{requireString(o, "id"),      requireString(o, "title"),
                         requireString(o, "pubDate"), requireDouble(o, "durationSec"),
                         requireInteger(o, "bytes"),  optionalBool(o, "external")};
}

QJsonObject RemoteEpisode::toJson() const {
    // durationSec goes through finiteDouble, the same check HostingChapter::toJson uses, so a NaN
    // or infinite duration fails instead of being written.
    QJsonObject o{{"id", id},
                  {"title", title},
                  {"pubDate", pubDate},
                  {"durationSec", finiteDouble(durationSec, "durationSec")},
                  {"bytes", bytes}};
    // Written whenever it is known, true or false alike; only an empty value leaves the key out.
    if (external) {
        o.insert("external", *external);
    }
    return o;
}

QList<RemoteEpisode> RemoteEpisode::listFromJson(const QJsonArray& a) {
    return readList<RemoteEpisode>(a, &RemoteEpisode::fromJson, "episodes");
}

HostingChapter HostingChapter::fromJson(const QJsonObject& o) {
    return HostingChapter{requireDouble(o, "start"), requireString(o, "title")};
}

QJsonObject HostingChapter::toJson() const {
    return QJsonObject{{"start", finiteDouble(start, "start")}, {"title", title}};
}

RemoteUserInfo RemoteUserInfo::fromJson(const QJsonObject& o) {
    return RemoteUserInfo{requireString(o, "sub"), requireInteger(o, "storageUsed"),
                          requireInteger(o, "storageLimit")};
}

QJsonObject RemoteUserInfo::toJson() const {
    return QJsonObject{{"sub", sub}, {"storageUsed", storageUsed}, {"storageLimit", storageLimit}};
}

CloudTranscription::Segment CloudTranscription::Segment::fromJson(const QJsonObject& o) {
    return Segment{requireDouble(o, "start"), requireDouble(o, "end"), requireString(o, "text")};
}

QJsonObject CloudTranscription::Segment::toJson() const {
    return QJsonObject{
        {"start", finiteDouble(start, "start")}, {"end", finiteDouble(end, "end")}, {"text", text}};
}

CloudTranscription::Word CloudTranscription::Word::fromJson(const QJsonObject& o) {
    return Word{requireString(o, "word"), requireDouble(o, "start"), requireDouble(o, "end")};
}

QJsonObject CloudTranscription::Word::toJson() const {
    return QJsonObject{
        {"word", word}, {"start", finiteDouble(start, "start")}, {"end", finiteDouble(end, "end")}};
}

CloudTranscription::Usage CloudTranscription::Usage::fromJson(const QJsonObject& o) {
    return Usage{requireDouble(o, "usedSeconds"), requireDouble(o, "limitSeconds"),
                 requireDouble(o, "remainingSeconds")};
}

QJsonObject CloudTranscription::Usage::toJson() const {
    return QJsonObject{{"usedSeconds", finiteDouble(usedSeconds, "usedSeconds")},
                       {"limitSeconds", finiteDouble(limitSeconds, "limitSeconds")},
                       {"remainingSeconds", finiteDouble(remainingSeconds, "remainingSeconds")}};
}

CloudTranscription CloudTranscription::fromJson(const QJsonObject& o) {
    CloudTranscription t;
    t.text = requireString(o, "text");
    // segments and words may be absent, which leaves them empty (std::nullopt) and distinct from
    // an empty list; when present, one bad element fails the whole transcription.
    if (auto a = optionalArray(o, "segments")) {
        t.segments = readList<Segment>(*a, &Segment::fromJson, "segments");
    }
    if (auto a = optionalArray(o, "words")) {
        t.words = readList<Word>(*a, &Word::fromJson, "words");
    }
    // usage is required: a reply without a usage object fails.
    t.usage = Usage::fromJson(requireObject(o, "usage"));
    return t;
}

QJsonObject CloudTranscription::toJson() const {
    QJsonObject o{{"text", text}};
    // Mirrors fromJson: an absent list leaves its key out, while an empty but present list is
    // written as [].
    if (segments) {
        QJsonArray a;
        for (const auto& s : *segments) {
            a.append(s.toJson());
        }
        o.insert("segments", a);
    }
    if (words) {
        QJsonArray a;
        for (const auto& w : *words) {
            a.append(w.toJson());
        }
        o.insert("words", a);
    }
    o.insert("usage", usage.toJson());
    return o;
}

// All seven fields that the defaulted operator== compares are hashed, so equal summaries always
// hash equal.
size_t std::hash<RemoteShowSummary>::operator()(const RemoteShowSummary& s) const noexcept {
    size_t h = qHash(s.slug);
    h = combine(h, qHash(s.title));
    h = combine(h, qHash(s.episodeCount));
    h = combine(h, qHash(s.radioVelmarOptIn));
    h = combine(h, qHash(s.feedURL));
    h = combine(h, hashOptional(s.role));
    return combine(h, hashOptional(s.artworkURL));
}

// Covers all six fields that operator== compares, the optional external included.
size_t std::hash<RemoteEpisode>::operator()(const RemoteEpisode& e) const noexcept {
    size_t h = qHash(e.id);
    h = combine(h, qHash(e.title));
    h = combine(h, qHash(e.pubDate));
    h = combine(h, qHash(e.durationSec));
    h = combine(h, qHash(e.bytes));
    return combine(h, hashOptional(e.external));
}

// start and title are the chapter's only fields, so equal chapters hash equal.
size_t std::hash<HostingChapter>::operator()(const HostingChapter& c) const noexcept {
    return combine(qHash(c.start), qHash(c.title));
}
