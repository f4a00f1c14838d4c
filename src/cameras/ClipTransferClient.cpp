/*
 * Streams one phone clip per Fetch over TLS on the client's worker thread and hands the file path
 * back on the main thread. fetch wraps the caller's callbacks in guards that hold the client
 * weakly, then posts the creation of a Fetch to the worker, which parents it. A Fetch connects,
 * compares the peer certificate's fingerprint with the endpoint's, sends the request line, reads
 * an 8-byte length, then copies exactly that many bytes into a new file. Every outcome goes
 * through finish, which reports once and deletes the Fetch.
 */
#include "cameras/ClipTransferClient.h"

#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStorageInfo>
#include <QTimer>
#include <QtEndian>
#include <limits>

namespace {

// The largest slice read from the socket per step; progress is posted once per slice.
const qint64 readBytes = 0x40000;

// One pull; lives on the client's thread.
class Fetch : public QObject {
public:
    Fetch(QObject* parent, QObject* app, const PeerIdentity& identity, QUuid clipID, ClipEndpoint endpoint,
          QString folder, qint64 reserve, int idleMs, std::function<void(double)> progress,
          std::function<void(std::optional<QString>)> done)
        : QObject(parent), m_app(app), m_clipID(clipID), m_endpoint(std::move(endpoint)),
          m_folder(std::move(folder)), m_reserve(reserve), m_progress(std::move(progress)),
          m_done(std::move(done)) {
        m_socket = new QSslSocket(this);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(identity.certificate);
        config.setPrivateKey(identity.privateKey);
        config.setProtocol(QSsl::TlsV1_3OrLater);
        // The phone's certificate is requested without requiring a chain, and with no CA
        // certificates trust rests on the fingerprint comparison in the encrypted handler.
        config.setPeerVerifyMode(QSslSocket::QueryPeer);
        config.setCaCertificates({});
        m_socket->setSslConfiguration(config);
        m_idle = new QTimer(this);
        m_idle->setSingleShot(true);
        m_idle->setInterval(idleMs);
        connect(m_idle, &QTimer::timeout, this, [this] { finish(false); });
        connect(m_socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
            QList<QSslError> waived;
            // Only self-signed, untrusted and host-name errors are waived; any other error is left
            // to fail the handshake.
            for (const QSslError& e : errors) {
                if (e.error() == QSslError::SelfSignedCertificate ||
                    e.error() == QSslError::HostNameMismatch ||
                    e.error() == QSslError::CertificateUntrusted) {
                    waived.append(e);
                }
            }
            m_socket->ignoreSslErrors(waived);
        });
        connect(m_socket, &QSslSocket::encrypted, this, [this] {
            // A certificate whose fingerprint differs from the endpoint's ends the pull before any
            // request is sent.
            if (PeerIdentities::fingerprint(m_socket->peerCertificate()) != m_endpoint.fingerprint) {
                finish(false);
                return;
            }
            // The idle timer restarts at each step, so it measures silence, not the length of the
            // whole pull.
            m_idle->start();
            m_socket->write(ClipTransferClient::requestLine(m_clipID));
        });
        connect(m_socket, &QSslSocket::readyRead, this, [this] { read(); });
        // The end of the stream may come with the last bytes still unread: they count first.
        connect(m_socket, &QAbstractSocket::disconnected, this, [this] {
            read();
            finish(false);
        });
        connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] {
            read();
            finish(false);
        });
    }

    ~Fetch() override {
        // A pull stopped by its client's end leaves nothing behind.
        if (!m_finished && m_file.isOpen()) {
            m_file.close();
            m_file.remove();
        }
    }

    void start() {
        m_idle->start();
        m_socket->connectToHostEncrypted(m_endpoint.address.toString(), m_endpoint.port);
    }

private:
    void read() {
        // Once finished, later signals read nothing.
        if (m_finished || m_socket->bytesAvailable() <= 0) {
            return;
        }
        m_idle->start();
        if (!m_file.isOpen()) {
            // The header may arrive split: with 3 bytes first, the next call reads only the
            // missing 5 before the length is decoded.
            m_header += m_socket->read(8 - m_header.size());
            if (m_header.size() < 8) {
                return;
            }
            const quint64 length = qFromBigEndian<quint64>(m_header.constData());
            const QStorageInfo disk(m_folder);
            // Example: 1 GiB free with the default 256 MiB reserve allows at most 768 MiB; a zero
            // length or one beyond qint64 is refused as well.
            if (length == 0 || length > quint64(std::numeric_limits<qint64>::max()) ||
                qint64(length) > disk.bytesAvailable() - m_reserve) {
                finish(false);
                return;
            }
            m_total = qint64(length);
            m_remaining = m_total;
            m_file.setFileName(QDir(m_folder).filePath(
                QStringLiteral("remote-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                QStringLiteral(".mov")));
            // NewOnly refuses to write into a file that already exists.
            if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                finish(false);
                return;
            }
        }
        while (m_remaining > 0 && m_socket->bytesAvailable() > 0) {
            // Reads never go past the announced remainder, so bytes after the clip stay unread.
            const QByteArray chunk = m_socket->read(std::min(m_remaining, readBytes));
            if (m_file.write(chunk) != chunk.size()) {
                finish(false);
                return;
            }
            m_remaining -= chunk.size();
            // Example: total 1000, 250 written, remaining 750: progress 0.25.
            const double fraction = double(m_total - m_remaining) / double(m_total);
            // The callback is copied so the posted call does not touch this object, which may be
            // deleted before it runs.
            auto progress = m_progress;
            QMetaObject::invokeMethod(
                m_app, [progress, fraction] { progress(fraction); }, Qt::QueuedConnection);
        }
        // The pull completes as soon as the last announced byte is written, without waiting for
        // the phone to close.
        if (m_remaining == 0) {
            finish(true);
        }
    }

    void finish(bool ok) {
        // Timeout, errors, disconnect and completion can each reach this; only the first counts.
        if (m_finished) {
            return;
        }
        m_finished = true;
        m_idle->stop();
        std::optional<QString> path;
        if (m_file.isOpen()) {
            const bool flushed = m_file.flush();
            m_file.close();
            // The file is kept only for a successful pull whose flush succeeded; otherwise it is
            // deleted.
            if (ok && flushed) {
                path = m_file.fileName();
            } else {
                m_file.remove();
            }
        }
        // Disconnecting first keeps the signals abort may raise from reaching this object again.
        m_socket->disconnect(this);
        m_socket->abort();
        auto done = m_done;
        QMetaObject::invokeMethod(
            m_app, [done, path] { done(path); }, Qt::QueuedConnection);
        // Deleted on its own thread once control returns to its event loop.
        deleteLater();
    }

    // The application object the callbacks go through, taken on the main thread when the pull was asked
    // for: this thread must not read it while the application ends.
    QObject* m_app;
    QUuid m_clipID;
    ClipEndpoint m_endpoint;
    QString m_folder;
    qint64 m_reserve;
    std::function<void(double)> m_progress;
    std::function<void(std::optional<QString>)> m_done;
    QSslSocket* m_socket = nullptr;
    QTimer* m_idle = nullptr;
    QByteArray m_header;
    QFile m_file;
    qint64 m_total = 0;
    qint64 m_remaining = 0;
    bool m_finished = false;
};

} // namespace

ClipTransferClient::ClipTransferClient(PeerIdentity identity, QObject* parent)
    : QObject(parent), m_identity(std::move(identity)) {
    m_thread.setObjectName(QStringLiteral("zs-cliptransfer-client"));
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

ClipTransferClient::~ClipTransferClient() {
    // The worker and every running pull are deleted on their thread, before it ends.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
    // The thread is stopped only after the worker, and with it every Fetch, has been deleted on
    // it.
    m_thread.quit();
    m_thread.wait();
}

QByteArray ClipTransferClient::requestLine(const QUuid& clipID) {
    // Example: a UUID's 36-character upper-case text plus the line feed gives 37 bytes.
    return clipID.toString(QUuid::WithoutBraces).toUpper().toUtf8() + '\n';
}

void ClipTransferClient::fetch(const QUuid& clipID, const ClipEndpoint& endpoint,
                               std::function<void(double)> progress,
                               std::function<void(std::optional<QString>)> completion) {
    // The callbacks come back through the application object; they hold this client weakly, so that none
    // runs once it is gone.
    QPointer<ClipTransferClient> self(this);
    auto onProgress = [self, progress = std::move(progress)](double f) {
        if (self && progress) {
            progress(f);
        }
    };
    auto onDone = [self, completion = std::move(completion)](std::optional<QString> path) {
        if (!self) {
            // A file that arrives after the client is gone has no owner and is deleted.
            if (path) {
                QFile::remove(*path);
            }
            return;
        }
        if (completion) {
            completion(path);
        }
    };
    // folder is read here on the main thread, and the target folder is made before the worker
    // starts.
    const QString target = folder.isEmpty() ? AppPaths::temporaryFolder() : folder;
    AppPaths::ensureFolder(target, true);
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, app = QCoreApplication::instance(), identity = m_identity, clipID, endpoint,
         target, reserve = diskReserveBytes, idle = idleTimeoutMs, onProgress, onDone] {
            auto* fetch =
                new Fetch(worker, app, identity, clipID, endpoint, target, reserve, idle, onProgress, onDone);
            fetch->start();
        },
        Qt::QueuedConnection);
}
