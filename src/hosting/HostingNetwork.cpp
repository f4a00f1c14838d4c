#include "hosting/HostingNetwork.h"

#include "hosting/HostingErrors.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QThread>
#include <cstring>
#include <memory>

namespace HostingNetwork {

namespace {

class Worker : public QObject {
public:
    QNetworkAccessManager* nam = nullptr;
};

struct Runtime {
    QThread* thread = nullptr;
    Worker* worker = nullptr;
};

QMutex runtimeMutex;
Runtime* runtime = nullptr;

void shutdown() {
    Runtime* r = nullptr;
    {
        QMutexLocker lock(&runtimeMutex);
        r = runtime;
        runtime = nullptr;
    }
    if (!r) {
        return;
    }
    r->thread->quit();
    r->thread->wait();
    delete r->thread;
    delete r;
}

Worker* worker() {
    QMutexLocker lock(&runtimeMutex);
    if (!runtime) {
        runtime = new Runtime;
        runtime->thread = new QThread;
        runtime->thread->setObjectName(QStringLiteral("HostingNetwork"));
        runtime->worker = new Worker;
        runtime->worker->moveToThread(runtime->thread);
        Worker* w = runtime->worker;
        // Made and deleted on the network thread itself.
        QObject::connect(
            runtime->thread, &QThread::started, w, [w] { w->nam = new QNetworkAccessManager; },
            Qt::DirectConnection);
        QObject::connect(
            runtime->thread, &QThread::finished, w,
            [w] {
                delete w->nam;
                w->nam = nullptr;
                delete w;
            },
            Qt::DirectConnection);
        runtime->thread->start();
        if (QCoreApplication::instance()) {
            qAddPostRoutine(shutdown);
        }
    }
    return runtime->worker;
}

using PromisePtr = std::shared_ptr<QPromise<Incoming>>;

// How much of a reply Qt's HTTP layer may read ahead of the network thread.
constexpr qint64 readAheadBytes = 1024 * 1024;

void failWith(const PromisePtr& promise, const DomainError& error) {
    promise->setException(std::make_exception_ptr(error));
    promise->finish();
}

bool isTransportError(QNetworkReply::NetworkError e) {
    return e > QNetworkReply::NoError && e < 200;
}

// Whether Qt may send the request again by itself: only a read. Qt's HTTP layer sends a request again on a
// new connection when its connection closes before any reply byte (a kept-alive connection the server had
// just closed, or a server that dropped it after reading the request). The service may well have acted on
// the first one, so a change sent again could make a show, an episode or a booking twice.
bool mayBeSentAgain(const QByteArray& verb) {
    return verb == "GET" || verb == "HEAD";
}

// The body of a request that must reach the service at most once: bytes in memory or a file streamed from
// disk, read through once. Qt rewinds a body before it sends the request again; this one refuses until the
// service has answered, so Qt fails the request instead of sending it again. (Qt also rewinds the body when
// a reply is a 307 or 308 redirect, even one it does not follow; that rewind sends nothing.) The request
// follows no redirect: Qt 6.4 sends the body after a redirect unreliably, sometimes twice.
// Lives on the network thread, where Qt reads it; QNetworkRequest::DoNotBufferUploadDataAttribute with the
// length in Content-Length makes Qt stream it instead of first copying it into a buffer of its own.
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(QByteArray bytes) : m_bytes(std::move(bytes)), m_length(m_bytes.size()) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    explicit OneShotBody(std::unique_ptr<QFile> file) : m_file(std::move(file)), m_length(m_file->size()) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    qint64 length() const { return m_length; }
    // The head of a reply to this request has arrived.
    void setAnswered() { m_answered = true; }
    // True when Qt asked to send the body again before any reply.
    bool refusedToRewind() const { return m_refused; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_length - m_position + QIODevice::bytesAvailable(); }
    bool reset() override {
        if (!m_answered || (m_file && !m_file->seek(0))) {
            m_refused = !m_answered;
            return false;
        }
        m_position = 0;
        return true;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = std::min(maxSize, m_length - m_position);
        if (n <= 0) {
            return -1; // the end: a sequential device has no other way to say so
        }
        if (m_file) {
            const qint64 got = m_file->read(data, n);
            if (got <= 0) {
                return -1;
            }
            m_position += got;
            return got;
        }
        std::memcpy(data, m_bytes.constData() + m_position, size_t(n));
        m_position += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    std::unique_ptr<QFile> m_file;
    qint64 m_length = 0;
    qint64 m_position = 0;
    bool m_answered = false;
    bool m_refused = false;
};

// Where a reply body goes: into memory, at most replyCap bytes, or into Outgoing::downloadFile, at most
// Outgoing::downloadCap bytes when that is above zero. A reply that announces or brings more is cut off
// at once, so no more of it is read.
struct ReplyBody {
    QByteArray bytes;
    QFile file;
    bool toFile = false;
    qint64 cap = 0;
    bool tooLarge = false;
    bool writeFailed = false;

    bool failed() const { return tooLarge || writeFailed; }
    qint64 size() const { return toFile ? file.size() : bytes.size(); }

    // True when a reply of `length` bytes (from its head) makes the body fail.
    bool failsOnLength(qint64 length) {
        if (failed()) {
            return false;
        }
        tooLarge = cap > 0 && length > cap;
        return failed();
    }

    // Keeps `chunk` unless the body has already failed; true when this chunk makes it fail.
    bool failsOn(const QByteArray& chunk) {
        if (failed()) {
            return false;
        }
        if (cap > 0 && size() + chunk.size() > cap) {
            tooLarge = true;
        } else if (!toFile) {
            bytes += chunk;
        } else if (file.write(chunk) != chunk.size()) {
            writeFailed = true;
        }
        return failed();
    }
};

void start(QNetworkAccessManager* nam, Outgoing out, const PromisePtr& promise) {
    std::unique_ptr<QFile> upload;
    if (!out.uploadFile.isEmpty()) {
        upload = std::make_unique<QFile>(out.uploadFile);
        if (!upload->open(QIODevice::ReadOnly)) {
            failWith(promise,
                     DomainError(HostingErrors::file, 1, QStringLiteral("送信するファイルを開けませんでした"),
                                 QVariantMap{{QStringLiteral("detail"), upload->errorString()}}));
            return;
        }
        out.request.setHeader(QNetworkRequest::ContentLengthHeader, upload->size());
    }
    auto sink = std::make_shared<ReplyBody>();
    sink->cap = replyCap;
    if (!out.downloadFile.isEmpty()) {
        sink->toFile = true;
        sink->file.setFileName(out.downloadFile);
        sink->cap = out.downloadCap;
        if (!sink->file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            failWith(promise, DomainError(HostingErrors::download, 2,
                                          QStringLiteral("ダウンロードしたファイルを保存できませんでした"),
                                          QVariantMap{{QStringLiteral("detail"), sink->file.errorString()}}));
            return;
        }
    }

    QNetworkReply* reply = nullptr;
    OneShotBody* oneShot = nullptr;
    if (!mayBeSentAgain(out.verb)) {
        oneShot = upload ? new OneShotBody(std::move(upload)) : new OneShotBody(out.body);
        out.request.setHeader(QNetworkRequest::ContentLengthHeader, oneShot->length());
        out.request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        out.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::ManualRedirectPolicy);
        reply = nam->sendCustomRequest(out.request, out.verb, oneShot);
        oneShot->setParent(reply);
        // A reply's head reaches this thread before Qt rewinds the body for a redirect reply.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, oneShot, &OneShotBody::setAnswered);
    } else if (upload) {
        reply = nam->sendCustomRequest(out.request, out.verb, upload.get());
        upload.release()->setParent(reply);
    } else if (out.hasBody) {
        reply = nam->sendCustomRequest(out.request, out.verb, out.body);
    } else {
        reply = nam->sendCustomRequest(out.request, out.verb);
    }

    if (out.onUploadProgress) {
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                         [cb = out.onUploadProgress](qint64 sent, qint64 total) { cb(sent, total); });
    }
    // Qt's HTTP layer then reads no further ahead than this, so a reply cut off at its cap is not pulled
    // in whole behind it. Set once the reply has started (a body is sent from a queued start): Qt's HTTP
    // thread applies the limit only to a request it is already working on.
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(readAheadBytes); }, Qt::QueuedConnection);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, sink] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && sink->failsOnLength(length.toLongLong())) {
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, sink] {
        if (sink->failsOn(reply->readAll())) {
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, promise, sink, oneShot] {
        reply->deleteLater();
        sink->failsOn(reply->isOpen() ? reply->readAll() : QByteArray());
        if (sink->toFile) {
            sink->file.close();
            if (sink->failed()) {
                sink->file.remove();
            }
        }
        if (sink->tooLarge && sink->toFile) {
            failWith(promise, DomainError(HostingErrors::download, 1,
                                          QStringLiteral("ダウンロードするファイルが大きすぎます(上限 %1 MB)")
                                              .arg(sink->cap / (1024 * 1024))));
            return;
        }
        if (sink->tooLarge) {
            failWith(promise, HostingAPIError::invalidResponse());
            return;
        }
        if (sink->writeFailed) {
            failWith(promise, DomainError(HostingErrors::download, 2,
                                          QStringLiteral("ダウンロードしたファイルを保存できませんでした")));
            return;
        }
        QNetworkReply::NetworkError error = reply->error();
        if (oneShot && oneShot->refusedToRewind() && error == QNetworkReply::ContentReSendError) {
            // What the caller needs to know is that the connection closed before the reply.
            error = QNetworkReply::RemoteHostClosedError;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (isTransportError(error) || (!status.isValid() && error != QNetworkReply::NoError)) {
            if (sink->toFile) {
                sink->file.remove();
            }
            failWith(promise, HostingErrors::transportError(error, reply->errorString()));
            return;
        }
        Incoming in;
        in.body = std::move(sink->bytes);
        in.isHTTP = status.isValid();
        in.status = status.isValid() ? status.toInt() : 0;
        in.finalURL = reply->url();
        promise->addResult(std::move(in));
        promise->finish();
    });
}

} // namespace

QFuture<Incoming> send(Outgoing out) {
    auto promise = std::make_shared<QPromise<Incoming>>();
    promise->start();
    QFuture<Incoming> future = promise->future();
    out.request.setTransferTimeout(idleTimeoutMs);
    out.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    out.request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    Worker* w = worker();
    QMetaObject::invokeMethod(
        w, [w, out = std::move(out), promise]() mutable { start(w->nam, std::move(out), promise); },
        Qt::QueuedConnection);
    return future;
}

} // namespace HostingNetwork
