#pragma once

// A stand-in of the hosting service that speaks HTTP/1.1 on loopback, for tests.
//
// It serves the REST interface under "/api/v1" (accounts, shows, members, invites, episodes, voice
// profiles, templates, the blob client token, AI topics and sound generation, live slots), the blob store's
// upload ("/api/blob/?pathname=…") with the blobs it keeps ("/blobs/…"), and generated audio ("/files/…").
// Everything lives in memory. Every request is captured (method, raw target, headers, body); replies can be
// scripted per method and path (status and body, or a dropped connection) to test failures.
//
// Path segments are percent-decoded one by one, so "shows/a%2Fb" names the show "a/b", as a real service
// would read it. The server lives on the thread that made it; tests spin the event loop while they wait.

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

class FakeHostingServer : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QByteArray target;                    // raw, as sent: path and query, percent escapes kept
        QByteArray rawPath;                   // target without the query
        QStringList segments;                 // rawPath split at "/" and each segment percent-decoded
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        QJsonObject json() const;
        bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    };

    struct Show {
        QString slug;
        QString title;
        QString description;
        QString author;
        QString category = QStringLiteral("Society & Culture");
        QString language = QStringLiteral("ja");
        bool explicitContent = false;
        bool radioVelmarOptIn = true;
        QString ownerSub;
        QStringList memberSubs;
        QString artworkURL;
        QJsonArray episodes;
        QJsonArray templates;
    };

    explicit FakeHostingServer(QObject* parent = nullptr);
    ~FakeHostingServer() override;

    // Listens on 127.0.0.1 with a free port.
    bool start();
    // "http://127.0.0.1:<port>"
    QString baseURL() const;
    // Points the client's preferences (service and blob store) at this server.
    void installAsService() const;

    // ---- Accounts ----
    // Adds an account that signs in with `identityToken`; returns its session token.
    QString addAccount(const QString& identityToken, const QString& sub);
    void setStorage(const QString& sub, qint64 used, qint64 limit);
    void setVoices(const QString& sub, const QJsonArray& voices);
    QJsonArray voices(const QString& sub) const;

    // ---- Shows ----
    void addShow(const Show& show);
    Show* show(const QString& slug);
    QStringList showSlugs() const;
    // An invite code that joins `slug`.
    QString addInvite(const QString& slug);

    // ---- Blob store ----
    QByteArray blob(const QString& pathname) const;
    QString blobContentType(const QString& pathname) const;
    QStringList blobPathnames() const;

    // ---- AI ----
    // The "groups" of the topics reply (default: one group holding every index sent).
    void setTopicsReply(const QJsonValue& groups);
    // The audio served for a generation, and what the generation reply says.
    void setGeneratedAudio(const QByteArray& audio);
    void setGenerationUsage(const QJsonValue& usage);
    // Overrides the "audioURL" of the generation reply.
    void setGeneratedAudioURL(const QString& url);
    // Serves `bytes` at "/files/<name>".
    void addFile(const QString& name, const QByteArray& bytes);

    // ---- Live ----
    void setBroadcaster(const QJsonObject& profile);
    void setLiveSlots(const QJsonArray& list);
    void setReservations(const QJsonArray& reservations);
    void setGoLiveInfo(const QString& id, const QJsonObject& info);

    // ---- Scripting and capture ----
    // The next `times` requests with this method and raw path (without the query) get this reply.
    void scriptReply(const QByteArray& method, const QByteArray& rawPath, int status, const QByteArray& body,
                     int times = 1, const QByteArray& contentType = "application/json");
    // The next `times` such requests get their connection closed without a reply.
    void scriptDrop(const QByteArray& method, const QByteArray& rawPath, int times = 1);
    const QList<Request>& requests() const { return m_requests; }
    QList<Request> requestsTo(const QByteArray& method, const QByteArray& rawPathPrefix) const;
    void clearRequests() { m_requests.clear(); }

private:
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        bool drop = false;
    };
    struct Scripted {
        QByteArray method;
        QByteArray rawPath;
        Reply reply;
        int times = 1;
    };
    struct Account {
        QString sub;
        QString token;
        qint64 storageUsed = 0;
        qint64 storageLimit = 10LL * 1024 * 1024 * 1024;
        QJsonArray voices;
    };

    void onReadyRead(QTcpSocket* socket);
    Reply route(const Request& request);
    Reply routeAPI(const Request& request, const QStringList& path);
    Reply routeShow(const Request& request, const QStringList& path, Account& account);
    Reply routeLive(const Request& request, const QStringList& path, Account& account);
    Account* accountForToken(const QByteArray& authorization);
    QJsonObject summaryOf(const Show& show, const QString& sub) const;
    static Reply json(int status, const QJsonObject& object);
    static Reply error(int status, const QString& code, const QString& message);
    void send(QTcpSocket* socket, const Reply& reply);

    QTcpServer* m_server = nullptr;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<Request> m_requests;
    QList<Scripted> m_scripted;

    QHash<QString, Account> m_accounts; // by identity token
    QMap<QString, Show> m_shows;
    QHash<QString, QString> m_invites;
    QHash<QString, QString> m_clientTokens; // client token -> pathname
    QHash<QString, QByteArray> m_blobs;
    QHash<QString, QString> m_blobTypes;
    QHash<QString, QByteArray> m_files;
    int m_counter = 0;

    QJsonValue m_topicsGroups = QJsonValue(QJsonValue::Undefined);
    QByteArray m_generatedAudio = QByteArray("ID3-fake-audio");
    QJsonValue m_generationUsage = QJsonObject{{"remainingThisMonth", 9}};
    QString m_generatedAudioURL;

    QJsonObject m_broadcaster{{"status", "approved"}, {"displayName", "テスト放送局"}};
    QJsonArray m_liveSlots;
    QJsonArray m_reservations;
    QHash<QString, QJsonObject> m_goLive;
};
