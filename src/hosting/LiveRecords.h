#pragma once

// The records of the live-slot interface: the user's standing as a broadcaster, bookable slots,
// reservations, guidelines, the stream connection of a reservation, and the outcome of a booking.
//
// Read strictly like the other hosting records (HostingJson.h): a required key missing or null, a value of
// the wrong type or one bad element of a list fails the whole reply; a malformed optional nested record
// fails it too. Times stay the text the service sent.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

struct BroadcasterProfile {
    QString status; // "none" (our own, before the first reply), "pending", "approved", "rejected", …
    std::optional<QString> displayName;
    std::optional<QString> reviewNote;

    static BroadcasterProfile fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const BroadcasterProfile&) const = default;
};

struct LiveSlot {
    QString startUTC; // ISO 8601 text, kept as received; the identity
    QString labelJst;
    qint64 durationMin = 0;
    bool available = false;

    const QString& id() const { return startUTC; }
    static LiveSlot fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const LiveSlot&) const = default;
};

struct LiveSlotsResponse {
    BroadcasterProfile broadcaster;
    qint64 slotMinutes = 0;
    qint64 weeklyLimit = 0;
    QList<LiveSlot> slots_; // JSON key "slots" (the bare word is a Qt keyword)

    static LiveSlotsResponse fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
};

struct LiveOnboardingResponse {
    BroadcasterProfile broadcaster;
    QString guidelines;

    static LiveOnboardingResponse fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
};

struct StreamerCred {
    QString username;
    QString password;

    static StreamerCred fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const StreamerCred&) const = default;
};

struct LiveReservation {
    QString id;
    QString slotStart;
    QString labelJst;
    qint64 durationMin = 0;
    QString status;
    std::optional<QString> showSlug;
    std::optional<QString> title;
    std::optional<QString> note;
    std::optional<StreamerCred> streamer;

    // "approved" and "live" are upcoming; any other status is carried unchanged.
    bool isUpcoming() const {
        return status == QStringLiteral("approved") || status == QStringLiteral("live");
    }
    static LiveReservation fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const LiveReservation&) const = default;
};

struct LiveReservationsResponse {
    BroadcasterProfile broadcaster;
    QList<LiveReservation> reservations;

    static LiveReservationsResponse fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
};

struct LiveConnection {
    std::optional<QString> host;
    qint64 port = 0;
    QString mount;
    QString username;
    QString password;
    bool tls = false;
    QString format;

    static LiveConnection fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    bool operator==(const LiveConnection&) const = default;
};

struct LiveGoLiveInfo {
    std::optional<LiveConnection> connection;
    std::optional<QString> openingJingleURL;

    static LiveGoLiveInfo fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
};

// The outcome of a booking attempt; never read from JSON.
struct LiveBookResult {
    enum class Kind { created, needsOnboarding, rejected };
    Kind kind = Kind::rejected;
    std::optional<LiveReservation> reservation; // created
    bool pending = false;                       // needsOnboarding: an application already waits
    QString reason;                             // rejected

    static LiveBookResult created(LiveReservation r) { return {Kind::created, std::move(r), false, {}}; }
    static LiveBookResult needsOnboarding(bool pending) {
        return {Kind::needsOnboarding, std::nullopt, pending, {}};
    }
    static LiveBookResult rejected(QString reason) {
        return {Kind::rejected, std::nullopt, false, std::move(reason)};
    }
};
