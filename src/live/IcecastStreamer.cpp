/*
 * Drives one broadcast attempt at a time through idle, connecting, live, stopping and failed.
 * start() creates a StreamConnection on the owned network thread and waits for its queued accepted
 * or failed signal, after which beginStreaming() opens the default input and a BroadcastAudio that
 * writes into the attempt's SendQueue. m_attempt is bumped by every start and teardown, and each
 * late callback compares the number it captured before acting: acceptance, failure, level, decoded
 * jingle or finished download. Local and downloaded jingles are decoded off the main thread and
 * handed to the encoder in the order they were requested.
 */
#include "live/IcecastStreamer.h"

#include "live/StreamConnection.h"
#include "live/StreamProtocol.h"
#include "platform/AppPaths.h"
#include "platform/AudioDevices.h"
#include "platform/LocalServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>
#include <cmath>

namespace {

bool isAacRate(double rate) {
    const int index = StreamProtocol::adtsSampleRateIndex(rate);
    return int(rate) == StreamProtocol::sampleRates[size_t(index)] && rate == std::floor(rate);
}

// A remote file's extension, if it is one short plain word; "mp3" otherwise.
QString safeExtension(const QUrl& url) {
    // Only 1 to 8 ASCII letters or digits pass, lowercased: 'Clip.WAV' gives 'wav', while a
    // missing suffix or one like 'x-y' gives mp3.
    const QString suffix = QFileInfo(url.path()).suffix();
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    return plain.match(suffix).hasMatch() ? suffix.toLower() : QStringLiteral("mp3");
}

} // namespace

// The network thread runs from construction until the destructor, and the ticker refreshes elapsed
// once a second while live.
IcecastStreamer::IcecastStreamer(QObject* parent)
    : QObject(parent), m_handshakeTimeoutMs(StreamConnection::handshakeTimeoutMs) {
    m_network = new QThread(this);
    m_network->setObjectName(QStringLiteral("IcecastStreamer network"));
    m_network->start();
    m_ticker.setInterval(1000);
    connect(&m_ticker, &QTimer::timeout, this, &IcecastStreamer::tick);
}

// The attempt is torn down before the network thread is told to quit and waited for.
IcecastStreamer::~IcecastStreamer() {
    teardown();
    m_network->quit();
    m_network->wait();
}

qint64 IcecastStreamer::framesEncoded() const {
    return m_audio ? m_audio->framesEncoded() : 0;
}

QString IcecastStreamer::transportWarningFor(const LiveConnection& connection) {
    if (connection.tls || LocalServer::isLoopbackHost(connection.host.value_or(QString()))) {
        return {};
    }
    return StreamProtocol::Text::plainConnection;
}

// Emits only on a real change, so setting failed with the same text twice notifies once.
void IcecastStreamer::setState(State state, const QString& failure) {
    const bool changed = m_state != state || m_failure != failure;
    m_state = state;
    m_failure = failure;
    if (changed) {
        emit stateChanged();
    }
}

void IcecastStreamer::start(const LiveConnection& connection) {
    if (m_state != State::idle) {
        return;
    }
    if (!connection.host || connection.host->isEmpty()) {
        setState(State::failed, StreamProtocol::Text::noHost);
        return;
    }
    // Port 0 names no server: it is refused with the other ports no connection can use.
    if (connection.port < 1 || connection.port > 65535) {
        setState(State::failed, StreamProtocol::Text::badPort);
        return;
    }
    // The new number is passed to the connection, whose accepted and failed signals echo it back
    // for matching against m_attempt.
    ++m_attempt;
    m_connection = connection;
    const QString warning = transportWarningFor(connection);
    if (warning != m_transportWarning) {
        m_transportWarning = warning;
        emit transportWarningChanged();
    }
    setState(State::connecting);
    // A fresh SendQueue per attempt, shared by the connection and, once live, by BroadcastAudio,
    // which pushes the encoded runs.
    m_queue = std::make_shared<SendQueue>();
    m_link = new StreamConnection(connection, m_attempt, m_queue, m_handshakeTimeoutMs);
    // Created without a parent so it can move threads; open() then runs on the network thread, and
    // its signals return queued to the main thread.
    m_link->moveToThread(m_network);
    connect(m_link, &StreamConnection::accepted, this, &IcecastStreamer::onAccepted, Qt::QueuedConnection);
    connect(m_link, &StreamConnection::failed, this, &IcecastStreamer::onFailed, Qt::QueuedConnection);
    QMetaObject::invokeMethod(m_link, "open", Qt::QueuedConnection);
}

void IcecastStreamer::stop() {
    if (m_state == State::idle) {
        return;
    }
    setState(State::stopping);
    teardown();
    setState(State::idle);
}

void IcecastStreamer::failWith(const QString& message) {
    teardown();
    setState(State::failed, message);
}

void IcecastStreamer::onAccepted(quint64 attempt) {
    if (attempt != m_attempt || m_state != State::connecting) {
        return; // a late word of an earlier attempt
    }
    beginStreaming();
}

void IcecastStreamer::onFailed(quint64 attempt, const QString& message) {
    if (attempt != m_attempt || (m_state != State::connecting && m_state != State::live)) {
        return;
    }
    failWith(message);
}

// Opens device 0 at its own rate when AAC accepts it, else at 48000 Hz; the encoder is built with
// the rate the opened stream reports, which is not necessarily the one requested.
void IcecastStreamer::beginStreaming() {
    const AudioStreamFormat device = AudioDevices::inputFormat(0);
    if (!device.isValid() || !m_link) {
        failWith(StreamProtocol::Text::microphone);
        return;
    }
    AudioStreamRequest request;
    request.sampleRate = isAacRate(device.sampleRate) ? device.sampleRate : 48000;
    request.bufferFrames = 1024;
    // The capture callback reaches the broadcast through this holder, filled before the stream starts.
    auto target = std::make_shared<BroadcastAudio*>(nullptr);
    try {
        m_input = AudioDevices::openInput(request, [target](const AudioBufferView& buffer, qint64) {
            if (BroadcastAudio* audio = *target) {
                audio->capture(buffer);
            }
        });
    } catch (const DomainError&) {
        failWith(StreamProtocol::Text::microphone);
        return;
    }
    const double rate = m_input->format().sampleRate;
    if (rate <= 0) {
        failWith(StreamProtocol::Text::microphone);
        return;
    }
    const quint64 attempt = m_attempt;
    // The level lambda runs on the encoder thread and posts to the main thread; there the QPointer
    // checks the streamer still exists and pushLevel() rejects an older attempt.
    QPointer<IcecastStreamer> self(this);
    try {
        m_audio = std::make_unique<BroadcastAudio>(
            rate, m_queue,
            [self, attempt](float level) {
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, attempt, level] {
                        if (self) {
                            self->pushLevel(attempt, level);
                        }
                    },
                    Qt::QueuedConnection);
            },
            m_onPCM);
    } catch (const DomainError&) {
        failWith(StreamProtocol::Text::encoder);
        return;
    }
    *target = m_audio.get();
    // The encoder thread starts before the input, so the ring is drained from the first callback
    // on.
    m_audio->start();
    try {
        m_input->start();
    } catch (const DomainError& e) {
        failWith(StreamProtocol::Text::startFailed + e.localizedDescription());
        return;
    }
    // Elapsed time counts from here, once the input has started.
    setSampleRate(rate);
    m_startedAt = QDateTime::currentDateTimeUtc();
    setState(State::live);
    m_ticker.start();
}

// The input stops before the encoder, so no capture() reaches a freed BroadcastAudio. The encoder
// stops before the queue is cleared, so no run is pushed after clear().
void IcecastStreamer::teardown() {
    ++m_attempt; // whatever is still on its way belongs to an attempt that is over
    m_ticker.stop();
    if (m_input) {
        m_input->stop();
        m_input->close();
        m_input.reset();
    }
    if (m_audio) {
        m_audio->stop();
        m_audio.reset();
    }
    if (m_link) {
        // The connection is deleted on its own thread by shutDown; here the pointer is only
        // forgotten.
        QMetaObject::invokeMethod(m_link, "shutDown", Qt::QueuedConnection);
        m_link = nullptr;
    }
    if (m_queue) {
        m_queue->clear();
    }
    m_jingleCache.clear();
    m_pendingJingles.clear();
    setLevelFields(0, {});
    setElapsed(0);
    setSampleRate(0);
    m_startedAt.reset();
}

void IcecastStreamer::pushLevel(quint64 attempt, float level) {
    if (attempt != m_attempt || m_state != State::live) {
        return;
    }
    // Keeps the newest maxLevels values, so with 90 stored, a 91st pushes out the oldest.
    QList<float> levels = m_levels;
    levels.append(level);
    if (levels.size() > maxLevels) {
        levels.remove(0, levels.size() - maxLevels);
    }
    setLevelFields(level, std::move(levels));
}

void IcecastStreamer::setLevelFields(float level, QList<float> levels) {
    const bool levelChangedNow = m_level != level;
    const bool levelsChangedNow = m_levels != levels;
    m_level = level;
    m_levels = std::move(levels);
    if (levelChangedNow) {
        emit levelChanged();
    }
    if (levelsChangedNow) {
        emit levelsChanged();
    }
}

void IcecastStreamer::setElapsed(double elapsed) {
    if (m_elapsed != elapsed) {
        m_elapsed = elapsed;
        emit elapsedChanged();
    }
}

void IcecastStreamer::setSampleRate(double rate) {
    if (m_sampleRate != rate) {
        m_sampleRate = rate;
        emit sampleRateChanged();
    }
}

void IcecastStreamer::tick() {
    if (m_startedAt) {
        setElapsed(double(m_startedAt->msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0);
    }
}

void IcecastStreamer::triggerJingle(const QString& path) {
    if (m_state != State::live || !m_audio) {
        return;
    }
    // A path decodes once per broadcast, and the same cached future may back several pending
    // entries.
    auto cached = m_jingleCache.constFind(path);
    QFuture<JingleLoader::Samples> samples;
    if (cached != m_jingleCache.constEnd()) {
        samples = *cached;
    } else {
        samples = JingleLoader::loadAsync(path, m_audio->sampleRate());
        m_jingleCache.insert(path, samples);
    }
    m_pendingJingles.push_back({m_attempt, samples});
    // The continuation runs on this object's thread, ignores its argument, and drains the pending
    // queue from its front.
    samples.then(this, [this](JingleLoader::Samples) { queueDecoded(); });
}

void IcecastStreamer::queueDecoded() {
    // In the order asked for: a jingle waits for the ones asked before it to finish decoding.
    while (!m_pendingJingles.empty() && m_pendingJingles.front().samples.isFinished()) {
        PendingJingle next = m_pendingJingles.front();
        m_pendingJingles.pop_front();
        // Entries of an earlier attempt, or arriving after leaving live, are discarded, and a null
        // result from a failed decode is skipped silently.
        if (next.attempt != m_attempt || m_state != State::live || !m_audio) {
            continue;
        }
        JingleLoader::Samples samples = next.samples.result();
        if (samples) {
            m_audio->enqueueJingle(samples);
            emit jingleQueued();
        }
    }
}

// Rejected URLs and unwritable temporary files end the call silently, and the download goes to a
// '.part' file renamed only once complete.
void IcecastStreamer::playRemoteJingle(const QUrl& url) {
    if (!url.isValid() || !LocalServer::isAcceptableAddress(url)) {
        return;
    }
    if (!m_nam) {
        m_nam = new QNetworkAccessManager(this);
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(remoteJingleTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    const QString path =
        QDir(AppPaths::temporaryFolder())
            .filePath(QStringLiteral("openingjingle-") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                      QLatin1Char('.') + safeExtension(url));
    auto file = std::make_shared<QFile>(path + QStringLiteral(".part"));
    if (!file->open(QIODevice::WriteOnly)) {
        return;
    }
    QNetworkReply* reply = m_nam->get(request);
    const quint64 attempt = m_attempt;
    // Shared with both lambdas so finished() can tell an abort for size from other errors.
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::readyRead, this, [reply, file, tooLarge] {
        // Aborts as soon as the announced Content-Length, or the bytes written plus those waiting,
        // exceed 20 MiB.
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if ((announced.isValid() && announced.toLongLong() > remoteJingleMaxBytes) ||
            file->size() + reply->bytesAvailable() > remoteJingleMaxBytes) {
            *tooLarge = true;
            reply->abort();
            return;
        }
        file->write(reply->readAll());
    });
    // finished also follows abort(). The last bytes are written only on success, and the file is
    // kept only for a 2xx status within the size limit, still in the same live attempt.
    connect(reply, &QNetworkReply::finished, this, [this, reply, file, path, attempt, tooLarge] {
        reply->deleteLater();
        if (!*tooLarge && reply->error() == QNetworkReply::NoError) {
            file->write(reply->readAll());
        }
        file->close();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool ok = !*tooLarge && reply->error() == QNetworkReply::NoError && status >= 200 &&
                        status < 300 && file->size() <= remoteJingleMaxBytes;
        if (!ok || attempt != m_attempt || m_state != State::live || !m_audio) {
            file->remove();
            return;
        }
        // Clears the final name first, since QFile::rename does not overwrite an existing file.
        QFile::remove(path);
        if (!file->rename(path)) {
            file->remove();
            return;
        }
        m_remoteFiles << path;
        // A decode that has already finished runs its continuation inside then(), and queueDecoded() may
        // pop the queue's entry: the continuation is attached to a copy of the future, never to the entry.
        QFuture<JingleLoader::Samples> samples = JingleLoader::loadAsync(path, m_audio->sampleRate(), true);
        // loadAsync() is told to remove the file once decoding ends, whatever its result.
        m_pendingJingles.push_back({m_attempt, samples});
        samples.then(this, [this](JingleLoader::Samples) { queueDecoded(); });
    });
}
