#pragma once

// Loads show artwork from the addresses the hosting service lists.
//
// Design note
// - Aims: a show list of many cards stays quick and an address of any size or kind cannot hurt us.
// - Only https addresses are fetched (redirects included: one to anything else ends the load). Test
//   loaders may also allow plain http to a loopback host.
// - A reply is read up to a byte cap (a larger announced length ends it before reading); the picture must
//   not be larger than a side limit and its decoding runs under an allocation limit. It is decoded scaled
//   down to the size asked for, on a worker thread.
// - Finished pictures are kept by address and size (a small cache); loads of the same address share one
//   request. A failure is not kept: the next view asks again.
// - The callback runs on the main thread with the picture, or a null image when the load failed. Views show
//   their placeholder while they wait and on failure.
//
// Threads: main thread only (decoding runs on the global thread pool).

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;

class ArtworkLoader : public QObject {
    Q_OBJECT

public:
    struct Limits {
        qint64 maximumBytes = 12 * 1024 * 1024;
        int allocationLimitMB = 96;
        int maximumSide = 6000;
        int timeoutMs = 30'000;
        bool allowLoopbackHTTP = false;
    };

    static ArtworkLoader& shared();
    explicit ArtworkLoader(Limits limits, QObject* parent = nullptr);
    ~ArtworkLoader() override;

    const Limits& limits() const { return m_limits; }
    // Whether the loader fetches `url` at all.
    bool isAllowedAddress(const QUrl& url) const;

    // Loads `address` scaled to fit `side` × `side` pixels; `done` runs on the main thread while `context`
    // lives. An address that is not allowed fails at once (still through the event loop).
    void load(const QString& address, int side, QObject* context, std::function<void(const QImage&)> done);

    // Decodes `bytes` under the limits, scaled to fit `side`; a null image when it cannot.
    static QImage decode(const QByteArray& bytes, int side, const Limits& limits);

    // The number of requests sent (for tests).
    int requestCount() const { return m_requests; }
    void clearCache() { m_cache.clear(); }

private:
    struct Waiter {
        QPointer<QObject> context;
        std::function<void(const QImage&)> done;
    };
    void finish(const QString& key, const QImage& image);

    Limits m_limits;
    QNetworkAccessManager* m_network;
    QHash<QString, QImage> m_cache;
    QHash<QString, QList<Waiter>> m_waiting;
    int m_requests = 0;
};
