// The blob upload streams the file from disk: this uploads a 256 MiB file to a loopback sink and reports the
// throughput and how much the process's peak memory grew while it ran (it should stay far below the file).

#include "hosting/HostingAPI.h"
#include "platform/AppPaths.h"
#include "platform/Preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Answers the token request and swallows the PUT body without keeping it.
class SinkServer : public QObject {
public:
    // Port 0 lets the system choose a free loopback port, and url() reads back the chosen port.
    SinkServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Every pending connection is taken, and each socket's data goes to read(). A socket
            // deletes itself once it disconnects.
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    // While remaining is -1 the headers are still being collected in head, and once they are
    // complete, remaining counts the body bytes still to come.
    struct Pending {
        QByteArray head;
        qint64 remaining = -1;
        bool put = false;
    };
    void read(QTcpSocket* s) {
        Pending& p = m_pending[s];
        while (s->bytesAvailable() > 0) {
            // Headers are read in 4 KiB pieces, so a piece may already hold body bytes. The
            // subtraction below counts those. Example: Content-Length 268435456, with the header
            // end at 300 in a 4096-byte head, leaves 268435456 − 3792 bytes.
            if (p.remaining < 0) {
                p.head += s->read(4096);
                const qsizetype end = p.head.indexOf("\r\n\r\n");
                if (end < 0) {
                    continue;
                }
                p.put = p.head.startsWith("PUT");
                // The header name is matched case-insensitively, and 15 is the length of
                // "content-length:". A request without it is treated as having no body.
                const qsizetype at = p.head.toLower().indexOf("content-length:");
                p.remaining =
                    at < 0 ? 0
                           : p.head.mid(at + 15, p.head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
                p.remaining -= p.head.size() - end - 4;
            } else {
                // Body bytes are read in pieces of at most 1 MiB and dropped; only their count is
                // kept.
                p.remaining -= s->read(std::min<qint64>(p.remaining, 1 << 20)).size();
            }
            // A PUT is answered with a blob URL and any other request with a client token. Pending
            // is then reset so a further request on the same connection starts over with headers.
            if (p.remaining == 0) {
                const QByteArray body =
                    p.put ? QByteArray(R"({"url":"https://blob/x"})") : QByteArray(R"({"clientToken":"t"})");
                s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n\r\n" + body);
                p = Pending();
            }
        }
    }
    QTcpServer m_server;
    QHash<QTcpSocket*, Pending> m_pending;
};

// VmHWM is the process's peak resident size in kB. Where /proc cannot be read, the result is 0.
qint64 peakResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return 0;
}

} // namespace

static void BM_UploadBlob256MiB(benchmark::State& state) {
    QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
    AppPaths::setRoot(dir.path());
    Preferences::resetShared();
    SinkServer sink;
    Preferences::shared().setString(HostingAPI::baseURLKey, sink.url());
    Preferences::shared().setString(HostingAPI::blobURLKey, sink.url());
    const qint64 size = 256LL * 1024 * 1024;
    const QString path = dir.filePath("episode.wav");
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        const QByteArray chunk(1 << 20, 'a');
        for (qint64 i = 0; i < size / chunk.size(); ++i) {
            file.write(chunk);
        }
    }
    // The baseline is taken after the file and server exist, so the counter shows only how much
    // the high-water mark grew during the uploads.
    const qint64 before = peakResidentKiB();
    for (auto _ : state) {
        auto future = HostingAPI::uploadBlob("token", path, "audio/wav", "audio/episode.wav");
        // The sink runs on this same thread, so events must be pumped, in 5 ms slices, or neither
        // side of the upload would make progress.
        while (!future.isFinished()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        benchmark::DoNotOptimize(future.result());
    }
    // Reporting iterations × 256 MiB lets the framework show throughput.
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["peakGrowthMiB"] = double(peakResidentKiB() - before) / 1024.0;
    // Clearing the shared preferences and the root keeps the sink's URLs from reaching later
    // benchmarks.
    Preferences::resetShared();
    AppPaths::setRoot(QString());
}
BENCHMARK(BM_UploadBlob256MiB)->Unit(benchmark::kMillisecond)->Iterations(3);
