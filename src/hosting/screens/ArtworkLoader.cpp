/*
 * Fetches, checks, decodes and caches artwork pictures for the hosting screens. load gates the
 * address with isAllowedAddress and answers from m_cache when it can. Otherwise it queues the
 * caller in m_waiting under a key of size and address, and only the first waiter sends a request.
 * Reply handlers cap the bytes and vet each redirect, and a worker thread runs decode. finish,
 * back on the loader's thread, caches a good picture and calls every waiter whose context still
 * lives.
 */
#include "hosting/screens/ArtworkLoader.h"

#include "platform/BoundedImageRead.h"
#include "platform/LocalServer.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>
#include <QTimer>

namespace {

// When the cache holds this many pictures it is emptied entirely before the next insert.
constexpr int cacheCapacity = 96;

} // namespace

ArtworkLoader& ArtworkLoader::shared() {
    // Made on first call with the default Limits and never deleted.
    static ArtworkLoader* loader = new ArtworkLoader(Limits{});
    return *loader;
}

ArtworkLoader::ArtworkLoader(Limits limits, QObject* parent)
    : QObject(parent), m_limits(limits), m_network(new QNetworkAccessManager(this)) {}

ArtworkLoader::~ArtworkLoader() = default;

bool ArtworkLoader::isAllowedAddress(const QUrl& url) const {
    // An address carrying user info (a name or password before the host) is refused, as are
    // invalid or host-less ones.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https")) {
        return true;
    }
    // Plain http passes only when the limits allow it and the host is a loopback one.
    return m_limits.allowLoopbackHTTP && scheme == QStringLiteral("http") &&
           LocalServer::isLoopbackHost(url.host());
}

QImage ArtworkLoader::decode(const QByteArray& bytes, int side, const Limits& limits) {
    if (bytes.isEmpty() || bytes.size() > limits.maximumBytes) {
        return {};
    }
    // QBuffer needs a modifiable array, hence the copy.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // size() reads only the header, so an oversized picture is refused before any pixel memory is
    // allocated.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > limits.maximumSide || size.height() > limits.maximumSide) {
        return {};
    }
    if (side > 0 && (size.width() > side || size.height() > side)) {
        // Expanding keeps the aspect ratio and makes the shorter edge equal side: 4000×2000 with
        // side 400 decodes at 800×400.
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatioByExpanding));
    }
    QImage image = BoundedImageRead::read(reader, limits.allocationLimitMB);
    return image;
}

void ArtworkLoader::load(const QString& address, int side, QObject* context,
                         std::function<void(const QImage&)> done) {
    const QUrl url(address, QUrl::StrictMode);
    // Keying on side as well keeps each requested size of one address as its own cache entry.
    const QString key = QString::number(side) + QLatin1Char(' ') + url.toString(QUrl::FullyEncoded);
    if (!isAllowedAddress(url)) {
        // Even a refusal answers through the event loop, and the timer is dropped if context is
        // destroyed first.
        QTimer::singleShot(0, context, [done] { done(QImage()); });
        return;
    }
    if (const auto it = m_cache.constFind(key); it != m_cache.constEnd()) {
        const QImage image = *it;
        QTimer::singleShot(0, context, [done, image] { done(image); });
        return;
    }
    auto& waiters = m_waiting[key];
    waiters.append(Waiter{context, std::move(done)});
    // Later callers for a key already in flight only wait; finish answers them all.
    if (waiters.size() > 1) {
        return; // one request for them all
    }
    ++m_requests;
    QNetworkRequest request(url);
    // With this policy each redirect waits until redirectAllowed is emitted, which happens only
    // for an allowed target.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(m_limits.timeoutMs);
    QNetworkReply* reply = m_network->get(request);
    // Shared so the handlers below, which outlive this call, see one buffer and one failure flag.
    auto received = std::make_shared<QByteArray>();
    auto failed = std::make_shared<bool>(false);
    const qint64 cap = m_limits.maximumBytes;
    connect(reply, &QNetworkReply::redirected, reply, [this, reply, failed](const QUrl& target) {
        if (isAllowedAddress(target)) {
            emit reply->redirectAllowed();
        } else {
            *failed = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, failed, cap] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // An announced length over the cap ends the reply before the body is read.
        if (length.isValid() && length.toLongLong() > cap) {
            *failed = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, received, failed, cap] {
        received->append(reply->readAll());
        if (received->size() > cap) {
            *failed = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, received, failed, key, side] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // failed marks the loader's own aborts; any other network error or a status outside
        // 200–299 also yields a null image.
        if (*failed || reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
            finish(key, QImage());
            return;
        }
        // Picks up bytes that arrived after the last readyRead.
        received->append(reply->readAll());
        if (received->size() > m_limits.maximumBytes) {
            finish(key, QImage());
            return;
        }
        const Limits limits = m_limits;
        // The worker gets copies of the limits and a guarded pointer; its result comes back queued
        // to the loader's thread and is dropped if the loader is gone.
        QPointer<ArtworkLoader> self(this);
        QThreadPool::globalInstance()->start([self, received, side, limits, key] {
            const QImage image = decode(*received, side, limits);
            QMetaObject::invokeMethod(
                self.data(),
                [self, key, image] {
                    if (self) {
                        self->finish(key, image);
                    }
                },
                Qt::QueuedConnection);
        });
    });
}

void ArtworkLoader::finish(const QString& key, const QImage& image) {
    // Null images are never cached, so a failed address is fetched again by the next load.
    if (!image.isNull()) {
        if (m_cache.size() >= cacheCapacity) {
            m_cache.clear();
        }
        m_cache.insert(key, image);
    }
    // take clears the key, so a later load starts a new request.
    const QList<Waiter> waiters = m_waiting.take(key);
    for (const auto& w : waiters) {
        if (w.context) {
            w.done(image);
        }
    }
}
