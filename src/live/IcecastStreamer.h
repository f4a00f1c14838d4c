#pragma once

// The broadcast sender of the go-live screen: connects to the slot's stream server, announces the stream
// with a SOURCE request, and once accepted captures the default input, mixes queued jingles into it and
// sends mono AAC at 96 kbit/s in ADTS frames until stopped or failed. There is no reconnection: any failure
// ends the broadcast with a fixed Japanese message, and the user starts again.
//
// Design note
// - Threads. The streamer is a main-thread object: every published field changes there. The connection
//   lives on a network thread of the streamer's own (StreamConnection); the capture callback runs on the
//   device thread and the encoder on the broadcast's encoder thread (BroadcastAudio); encoded audio reaches
//   the socket through the bounded SendQueue.
// - Attempts. Every start() and every tear-down begins a new attempt number; whatever an earlier attempt
//   reports late (an acceptance, a failure, a meter value, a decoded jingle) carries its old number and is
//   dropped, so it can never move the state of a newer attempt.
// - Tear-down stops the input (after its last callback), ends the encoder thread, closes the connection,
//   empties the jingle cache and resets the meter, the elapsed time and the sample rate. It never changes
//   the state; its callers do, right after it.
// - A plain (non-TLS) connection to a host that is not loopback is made, but `transportWarning` then holds
//   a text the screen shows for the whole attempt. Nothing here logs; the stream account never leaves the
//   request.
// - Remote jingles must be https (http only to a loopback host), are capped in size and time, are stored in
//   the private temporary folder under a name of our own and deleted once decoded.

#include "hosting/LiveRecords.h"
#include "live/BroadcastAudio.h"
#include "live/JingleLoader.h"
#include "live/SendQueue.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <memory>
#include <optional>

class AudioStream;
class QNetworkAccessManager;
class QThread;
class StreamConnection;

class IcecastStreamer : public QObject {
    Q_OBJECT
    Q_PROPERTY(float level READ level NOTIFY levelChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(double sampleRate READ sampleRate NOTIFY sampleRateChanged)

public:
    enum class State { idle, connecting, live, stopping, failed };
    static constexpr int maxLevels = 90;
    // The remote jingle's limits.
    static constexpr qint64 remoteJingleMaxBytes = 20LL * 1024 * 1024;
    static constexpr int remoteJingleTimeoutMs = 30'000;

    explicit IcecastStreamer(QObject* parent = nullptr);
    ~IcecastStreamer() override;

    State state() const { return m_state; }
    // The message of the failed state (empty otherwise).
    const QString& failureMessage() const { return m_failure; }
    float level() const { return m_level; }
    const QList<float>& levels() const { return m_levels; }
    double elapsed() const { return m_elapsed; }
    double sampleRate() const { return m_sampleRate; }
    // A warning about the current attempt's transport, empty when there is none.
    const QString& transportWarning() const { return m_transportWarning; }

    // Called on the encoder thread with every block of the outgoing mix (mono) and the stream time at its
    // end; taken when streaming begins.
    void setOnPCM(BroadcastAudio::PcmCallback onPCM) { m_onPCM = std::move(onPCM); }

    // Begins an attempt; only in idle.
    void start(const LiveConnection& connection);
    // Ends the broadcast or the attempt and returns to idle; nothing in idle.
    void stop();
    // Plays a local audio file into the mix, after any jingle still playing; only while live.
    void triggerJingle(const QString& path);
    // Downloads an audio file and then plays it as triggerJingle does.
    void playRemoteJingle(const QUrl& url);

    // The warning for a connection: a text when it is plain TCP to a host that is not loopback.
    static QString transportWarningFor(const LiveConnection& connection);

    // For tests and the benchmark.
    // The limit of connecting plus the handshake (StreamConnection::handshakeTimeoutMs by default).
    void setHandshakeTimeout(int ms) { m_handshakeTimeoutMs = ms; }
    const std::shared_ptr<SendQueue>& sendQueue() const { return m_queue; }
    qint64 framesEncoded() const;
    // The file names the remote jingle downloads used (they are deleted once decoded).
    const QStringList& remoteJingleFiles() const { return m_remoteFiles; }

signals:
    void stateChanged();
    void levelChanged();
    void levelsChanged();
    void elapsedChanged();
    void sampleRateChanged();
    void transportWarningChanged();
    // A jingle was queued into the mix (after its decoding).
    void jingleQueued();

private:
    void setState(State state, const QString& failure = {});
    void failWith(const QString& message);
    void onAccepted(quint64 attempt);
    void onFailed(quint64 attempt, const QString& message);
    void beginStreaming();
    void teardown();
    void pushLevel(quint64 attempt, float level);
    void tick();
    void queueDecoded();
    void setLevelFields(float level, QList<float> levels);
    void setElapsed(double elapsed);
    void setSampleRate(double rate);

    State m_state = State::idle;
    QString m_failure;
    float m_level = 0;
    QList<float> m_levels;
    double m_elapsed = 0;
    double m_sampleRate = 0;
    QString m_transportWarning;
    BroadcastAudio::PcmCallback m_onPCM;

    quint64 m_attempt = 0;
    int m_handshakeTimeoutMs;
    std::optional<LiveConnection> m_connection;
    QThread* m_network = nullptr;
    StreamConnection* m_link = nullptr; // lives on m_network; deleted there by shutDown()
    std::shared_ptr<SendQueue> m_queue;
    std::unique_ptr<BroadcastAudio> m_audio;
    std::unique_ptr<AudioStream> m_input;
    std::optional<QDateTime> m_startedAt;
    QTimer m_ticker;

    // Jingles: decoded once per path and broadcast; queued into the mix in the order they were asked for.
    QHash<QString, QFuture<JingleLoader::Samples>> m_jingleCache;
    struct PendingJingle {
        quint64 attempt;
        QFuture<JingleLoader::Samples> samples;
    };
    std::deque<PendingJingle> m_pendingJingles;
    QNetworkAccessManager* m_nam = nullptr;
    QStringList m_remoteFiles;
};
