#pragma once

// Rolling caption lines while a take is recorded.
//
// Design note
// - Threads. begin(), finish() and every change of lines, statusText and isActive: main thread. ingest():
//   the capture thread; it holds the intake lock only for the channel filter, the mono mix, the level
//   measurement and the appends. One loop thread per take loads the engine (through the window's
//   TranscriptionService), wakes every 2 s and, once 6 s or more of audio have gathered, takes all of it as
//   one chunk (outside the lock it is resampled to 16 kHz and recognised) and posts the lines to the main
//   thread. Capture is never blocked by recognition.
// - Takes. Every begin() opens a new take: the loop of the previous take is cancelled, and whatever it still
//   produces is dropped, so lines never cross into another take. Lines of a chunk that was being recognised
//   when finish() ran still join the take's lines.
// - Bounds. When the engine cannot be loaded the take stops taking audio (nothing would ever consume it),
//   so the pending buffer cannot grow without end. levelHistory is cut back at every chunk to the last
//   second before the processed time.
// - Lines are never trimmed within a take; begin() empties them when captioning actually starts.

#include "audio/AudioBuffer.h"
#include "transcription/TranscriptionService.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class LiveTranscriber : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(int lineCount READ lineCount NOTIFY linesChanged)

public:
    struct Line {
        QUuid id = QUuid::createUuid();
        double time = 0;                    // segment start on the take's time line
        std::optional<int> channelIndex;    // position in the take's microphone list
        std::optional<QString> channelName; // channelNames at that position
        QString text;
    };
    // One ingested buffer: its start time and the RMS of each microphone of the take, in list order.
    struct LevelEntry {
        double time = 0;
        std::vector<float> levels;
    };

    static const QString loadingText;    // "モデルを準備中…"
    static const QString runningText;    // "ライブ文字起こし中"
    static const QString loadFailedText; // "モデルを読み込めませんでした"
    static constexpr double chunkSeconds = 6.0;

    explicit LiveTranscriber(QObject* parent = nullptr);
    ~LiveTranscriber() override;

    // The window's service, which supplies the speech engine (held weakly).
    void setService(TranscriptionService* service) { m_service = service; }
    TranscriptionService* service() const { return m_service; }

    const QList<Line>& lines() const { return m_lines; }
    int lineCount() const { return int(m_lines.size()); }
    bool isEnabled() const { return m_isEnabled; }
    void setEnabled(bool enabled);
    QString statusText() const { return m_statusText; }
    bool isActive() const { return m_isActive; }

    // Starts captioning a take (main thread). Does nothing when disabled or without a service.
    void begin(double sampleRate, const QList<int>& micChannels, const QStringList& channelNames,
               const QString& language);
    // One captured buffer with every input channel, and its start in seconds on the take's time line
    // (capture thread). Ignored outside a take, when empty, or when none of the take's microphones is in it.
    void ingest(const float* const* channels, int channelCount, int64_t frames, double at);
    void ingest(const AudioBuffer& buffer, double at) {
        ingest(buffer.data(), buffer.channelCount(), buffer.frameLength(), at);
    }
    // Ends the take (main thread): later buffers are ignored, the loop is cancelled.
    void finish();

    // How long the loop sleeps between looks at the pending audio (2 s; tests shorten it).
    void setLoopInterval(std::chrono::milliseconds interval) { m_loopInterval = interval; }
    // Samples waiting for the next chunk (for tests and diagnostics; any thread).
    qsizetype pendingSampleCount() const;

    // The helpers of a chunk, pure functions.
    // Special tokens ("<|ja|>", "<|0.00|>") removed and the text trimmed.
    static QString cleanedText(const QString& text);
    // 16 kHz copy of mono samples at `rate` (the samples themselves at 16 kHz); nothing when it fails.
    static std::optional<std::vector<float>> resampleTo16k(std::span<const float> samples, double rate);
    // The microphone with the largest summed level over the entries within start − 0.1 … end + 0.1 s
    // (ties to the lower position); nothing with fewer than two microphones or only silence.
    static std::optional<int> dominantChannel(const std::vector<LevelEntry>& history, double start,
                                              double end);

signals:
    void linesChanged();
    void isEnabledChanged();
    void statusTextChanged();
    void isActiveChanged();

private:
    struct Intake;
    struct Loop;

    void setStatusText(const QString& text);
    void setActive(bool active);
    void cancelLoops();
    void reapLoops();
    static void runLoop(std::shared_ptr<Loop> loop);

    QPointer<TranscriptionService> m_service;
    std::shared_ptr<Intake> m_intake;           // shared with the capture thread and the loop threads
    std::vector<std::shared_ptr<Loop>> m_loops; // main thread
    std::chrono::milliseconds m_loopInterval{2000};

    // Main thread only.
    QList<Line> m_lines;
    bool m_isEnabled = true;
    QString m_statusText;
    bool m_isActive = false;
    quint64 m_take = 0;
};
