#pragma once

// The records in which the hosting service's replies reach us, and the chapter record we send.
//
// JSON keys equal the field names. Reading is strict (see HostingJson.h): a missing or ill-typed required
// field fails the whole record and any list holding it; optional fields may be missing or null, and are left
// out when written. Keys a record does not define are ignored.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

struct RemoteShowSummary {
    QString slug;
    QString title;
    qint64 episodeCount = 0;
    bool radioVelmarOptIn = false;
    QString feedURL;
    std::optional<QString> role;
    std::optional<QString> artworkURL;

    // Identity: the slug.
    const QString& id() const { return slug; }
    // Any role other than "member" (an absent one included) is a show of the user's own.
    bool isOwn() const { return role != QStringLiteral("member"); }

    static RemoteShowSummary fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    static QList<RemoteShowSummary> listFromJson(const QJsonArray& a);
    static QJsonArray listToJson(const QList<RemoteShowSummary>& list);
    bool operator==(const RemoteShowSummary&) const = default;
};

struct RemoteShowDetail {
    QString slug;
    QString title;
    QString description;
    QString author;
    QString category;
    QString language;
    bool explicit_ = false; // JSON key "explicit" (the bare word is a C++ keyword)
    std::optional<QString> artworkURL;
    std::optional<QString> ownerEmail;

    static RemoteShowDetail fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
};

struct RemoteEpisode {
    QString id;
    QString title;
    QString pubDate;
    double durationSec = 0;
    qint64 bytes = 0;
    std::optional<bool> external;

    static RemoteEpisode fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
    static QList<RemoteEpisode> listFromJson(const QJsonArray& a);
    bool operator==(const RemoteEpisode&) const = default;
};

struct HostingChapter {
    double start = 0;
    QString title;

    static HostingChapter fromJson(const QJsonObject& o);
    // Fails (HostingErrors::json) when start is not a finite number.
    QJsonObject toJson() const;
    bool operator==(const HostingChapter&) const = default;
};

struct RemoteUserInfo {
    QString sub;
    qint64 storageUsed = 0;
    qint64 storageLimit = 0;

    static RemoteUserInfo fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
};

struct CloudTranscription {
    struct Segment {
        double start = 0;
        double end = 0;
        QString text;
        static Segment fromJson(const QJsonObject& o);
        QJsonObject toJson() const;
    };
    struct Word {
        QString word;
        double start = 0;
        double end = 0;
        static Word fromJson(const QJsonObject& o);
        QJsonObject toJson() const;
    };
    struct Usage {
        double usedSeconds = 0;
        double limitSeconds = 0;
        double remainingSeconds = 0;
        static Usage fromJson(const QJsonObject& o);
        QJsonObject toJson() const;
    };

    QString text;
    std::optional<QList<Segment>> segments;
    std::optional<QList<Word>> words;
    Usage usage;

    static CloudTranscription fromJson(const QJsonObject& o);
    QJsonObject toJson() const;
};

template <> struct std::hash<RemoteShowSummary> {
    size_t operator()(const RemoteShowSummary& s) const noexcept;
};
template <> struct std::hash<RemoteEpisode> { size_t operator()(const RemoteEpisode& e) const noexcept; };
template <> struct std::hash<HostingChapter> { size_t operator()(const HostingChapter& c) const noexcept; };
