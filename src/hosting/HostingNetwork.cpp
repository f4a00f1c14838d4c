#include "hosting/HostingNetwork.h"

#include "hosting/HostingErrors.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QThread>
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

void failWith(const PromisePtr& promise, const DomainError& error) {
    promise->setException(std::make_exception_ptr(error));
    promise->finish();
}

bool isTransportError(QNetworkReply::NetworkError e) {
    return e > QNetworkReply::NoError && e < 200;
}

// A reply body written into a file, at most `cap` bytes when the cap is above zero.
struct Download {
    QFile file;
    qint64 cap = 0;
    bool tooLarge = false;
    bool writeFailed = false;

    bool failed() const { return tooLarge || writeFailed; }

    // Writes `chunk` unless the download has already failed; true when this chunk makes it fail.
    bool failsOn(const QByteArray& chunk) {
        if (failed()) {
            return false;
        }
        if (cap > 0 && file.size() + chunk.size() > cap) {
            tooLarge = true;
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
    std::shared_ptr<Download> sink;
    if (!out.downloadFile.isEmpty()) {
        sink = std::make_shared<Download>();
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
    if (upload) {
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
    if (sink) {
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, sink] {
            if (sink->failsOn(reply->readAll())) {
                reply->abort();
            }
        });
    }
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, promise, sink] {
        reply->deleteLater();
        if (sink) {
            sink->failsOn(reply->isOpen() ? reply->readAll() : QByteArray());
            sink->file.close();
            if (sink->failed()) {
                sink->file.remove();
            }
        }
        if (sink && sink->tooLarge) {
            failWith(promise, DomainError(HostingErrors::download, 1,
                                          QStringLiteral("ダウンロードするファイルが大きすぎます(上限 %1 MB)")
                                              .arg(sink->cap / (1024 * 1024))));
            return;
        }
        if (sink && sink->writeFailed) {
            failWith(promise, DomainError(HostingErrors::download, 2,
                                          QStringLiteral("ダウンロードしたファイルを保存できませんでした")));
            return;
        }
        const QNetworkReply::NetworkError error = reply->error();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (isTransportError(error) || (!status.isValid() && error != QNetworkReply::NoError)) {
            if (sink) {
                sink->file.remove();
            }
            failWith(promise, HostingErrors::transportError(error, reply->errorString()));
            return;
        }
        Incoming in;
        in.body = sink || !reply->isOpen() ? QByteArray() : reply->readAll();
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
