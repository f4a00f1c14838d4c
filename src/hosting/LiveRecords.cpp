/*
 * Converts the live-slot records to and from JSON objects. Each fromJson reads required keys with
 * the HostingJson require helpers and optional ones with the optional helpers, and decodes nested
 * records (broadcaster, streamer, connection, slot and reservation lists) through their own
 * fromJson. Each toJson writes the keys fromJson reads and leaves out unset optional values.
 */
#include "hosting/LiveRecords.h"

#include "hosting/HostingJson.h"

#include <QJsonArray>

using namespace HostingJson;

namespace {

// Leaves the key out entirely when the value is unset, so an optional field never appears as JSON
// null in the output.
void putOptional(QJsonObject& o, const QString& key, const std::optional<QString>& v) {
    if (v) {
        o.insert(key, *v);
    }
}

} // namespace

BroadcasterProfile BroadcasterProfile::fromJson(const QJsonObject& o) {
    // Braced initialization fills members in declaration order (status, displayName, reviewNote);
    // displayName and reviewNote share a type, so reordering the struct would silently swap them.
    return {requireString(o, "status"), optionalString(o, "displayName"), optionalString(o, "reviewNote")};
}

QJsonObject BroadcasterProfile::toJson() const {
    QJsonObject o{{"status", status}};
    putOptional(o, "displayName", displayName);
    putOptional(o, "reviewNote", reviewNote);
    return o;
}

LiveSlot LiveSlot::fromJson(const QJsonObject& o) {
    // The values must stay in the order the struct declares them: startUTC, labelJst, durationMin,
    // available.
    return {requireString(o, "startUTC"), requireString(o, "labelJst"), requireInteger(o, "durationMin"),
            requireBool(o, "available")};
}

QJsonObject LiveSlot::toJson() const {
    return {{"startUTC", startUTC},
            {"labelJst", labelJst},
            {"durationMin", durationMin},
            {"available", available}};
}

LiveSlotsResponse LiveSlotsResponse::fromJson(const QJsonObject& o) {
    return {BroadcasterProfile::fromJson(requireObject(o, "broadcaster")), requireInteger(o, "slotMinutes"),
            requireInteger(o, "weeklyLimit"),
            readList<LiveSlot>(requireArray(o, "slots"), &LiveSlot::fromJson, "slots")};
}

QJsonObject LiveSlotsResponse::toJson() const {
    QJsonArray a;
    // Elements are appended in list order, so the "slots" array keeps the order in which fromJson
    // read it.
    for (const auto& s : slots_) {
        a.append(s.toJson());
    }
    return {{"broadcaster", broadcaster.toJson()},
            {"slotMinutes", slotMinutes},
            {"weeklyLimit", weeklyLimit},
            {"slots", a}};
}

LiveOnboardingResponse LiveOnboardingResponse::fromJson(const QJsonObject& o) {
    return {BroadcasterProfile::fromJson(requireObject(o, "broadcaster")), requireString(o, "guidelines")};
}

QJsonObject LiveOnboardingResponse::toJson() const {
    return {{"broadcaster", broadcaster.toJson()}, {"guidelines", guidelines}};
}

StreamerCred StreamerCred::fromJson(const QJsonObject& o) {
    return {requireString(o, "username"), requireString(o, "password")};
}

QJsonObject StreamerCred::toJson() const {
    return {{"username", username}, {"password", password}};
}

LiveReservation LiveReservation::fromJson(const QJsonObject& o) {
    LiveReservation r;
    r.id = requireString(o, "id");
    r.slotStart = requireString(o, "slotStart");
    r.labelJst = requireString(o, "labelJst");
    r.durationMin = requireInteger(o, "durationMin");
    r.status = requireString(o, "status");
    r.showSlug = optionalString(o, "showSlug");
    r.title = optionalString(o, "title");
    r.note = optionalString(o, "note");
    // The streamer field stays nullopt unless the key holds an object; a present object must still
    // satisfy StreamerCred's required username and password.
    if (auto s = optionalObject(o, "streamer")) {
        r.streamer = StreamerCred::fromJson(*s);
    }
    return r;
}

QJsonObject LiveReservation::toJson() const {
    QJsonObject o{{"id", id},
                  {"slotStart", slotStart},
                  {"labelJst", labelJst},
                  {"durationMin", durationMin},
                  {"status", status}};
    putOptional(o, "showSlug", showSlug);
    putOptional(o, "title", title);
    putOptional(o, "note", note);
    if (streamer) {
        o.insert("streamer", streamer->toJson());
    }
    return o;
}

LiveReservationsResponse LiveReservationsResponse::fromJson(const QJsonObject& o) {
    return {BroadcasterProfile::fromJson(requireObject(o, "broadcaster")),
            readList<LiveReservation>(requireArray(o, "reservations"), &LiveReservation::fromJson,
                                      "reservations")};
}

QJsonObject LiveReservationsResponse::toJson() const {
    QJsonArray a;
    for (const auto& r : reservations) {
        a.append(r.toJson());
    }
    return {{"broadcaster", broadcaster.toJson()}, {"reservations", a}};
}

LiveConnection LiveConnection::fromJson(const QJsonObject& o) {
    // The host is the only optional field here; when it is missing, the record keeps nullopt and
    // toJson omits the key.
    return {optionalString(o, "host"),    requireInteger(o, "port"),    requireString(o, "mount"),
            requireString(o, "username"), requireString(o, "password"), requireBool(o, "tls"),
            requireString(o, "format")};
}

QJsonObject LiveConnection::toJson() const {
    QJsonObject o{{"port", port},         {"mount", mount}, {"username", username},
                  {"password", password}, {"tls", tls},     {"format", format}};
    // QJsonObject keeps its keys sorted, so adding host after the required keys does not change
    // the serialized order.
    putOptional(o, "host", host);
    return o;
}

LiveGoLiveInfo LiveGoLiveInfo::fromJson(const QJsonObject& o) {
    LiveGoLiveInfo info;
    // Both fields are optional, so an empty object reads as a record with no connection and no
    // jingle URL, and toJson turns that record back into an empty object.
    if (auto c = optionalObject(o, "connection")) {
        info.connection = LiveConnection::fromJson(*c);
    }
    info.openingJingleURL = optionalString(o, "openingJingleURL");
    return info;
}

QJsonObject LiveGoLiveInfo::toJson() const {
    QJsonObject o;
    if (connection) {
        o.insert("connection", connection->toJson());
    }
    putOptional(o, "openingJingleURL", openingJingleURL);
    return o;
}
