#pragma once

// On-device transcription of a recording, or of a time range of it, into transcript blocks with word
// timings; and the live caption engine the live transcriber shares.
//
// Design note
// - One service per editor window, living on the main thread. transcribe() and transcribeRange() are
//   called on the main thread: the busy check and the raising of isWorking are one main-thread step, so
//   two jobs never overlap. The work runs on the shared thread pool; every change of a published property
//   is posted back to the main thread, and the futures finish on the worker (continue with
//   .then(context, …) to be back on the main thread). The reset after a job (isWorking false, statusText
//   empty) is posted before the future finishes.
// - The recording is read through the media layer (any file AudioFileReader opens), its channels averaged,
//   resampled to 16 kHz and raised towards a peak of 0.9 (SpeechInput); the recogniser takes the samples
//   from memory, so no intermediate file is written. A range is read in chunks: only its frames are read.
// - The language picks the recogniser's locale: that language's, else Japanese, else the first the
//   recogniser has (FileRecognizer::transcriptionLocale); only a recogniser with no locale at all refuses,
//   with localeNotSupported, before any audio is read. Since the locale may be another language's, the
//   status text names the language being heard ("文字起こし中…(オンデバイス音声認識・英語)") and
//   heardLanguageNote() says it before a job starts.
// - cancel() ends the running job with SpeechRecognizerError::cancelled() at the next chunk of work.
// - The live caption engine is made on first use by sharedLiveKit(), from any thread, and kept until
//   clearLiveKit() or releaseEngines(); reading and storing it are serialised.

#include "model/TranscriptBlock.h"
#include "platform/FileRecognizer.h"
#include "platform/LiveSpeechEngine.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class TranscriptionService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    // A double 0…1, or an invalid QVariant when no fraction is known.
    Q_PROPERTY(QVariant progress READ progressValue NOTIFY progressChanged)
    Q_PROPERTY(QString streamingText READ streamingText NOTIFY streamingTextChanged)

public:
    // One final recognition result. Seconds from the start of the recognised audio.
    struct NativeSegment {
        double start = 0;
        double end = 0;
        QString text; // as recognised, not trimmed
        QList<WordTimestamp> words;
        bool operator==(const NativeSegment&) const = default;
    };

    // Status texts.
    static const QString preparingText;    // "モデルを準備中…"
    static const QString transcribingText; // "文字起こし中…(オンデバイス音声認識)"
    static const QString installingText;   // "音声認識モデルを準備中…"
    static const QString rangeText;        // "選択範囲を文字起こし中…"
    // The status while `locale` is being recognised: "文字起こし中…(オンデバイス音声認識・英語)".
    static QString transcribingStatus(const QString& locale);
    // "選択範囲を文字起こし中…(英語)".
    static QString rangeStatus(const QString& locale);
    // One sentence on what on-device transcription of a recording in `language` will hear: "この端末では
    // 日本語として聞き取ります。", or, when the recogniser has no locale of that language,
    // "この端末には日本語の 音声認識エンジンがないため、英語として聞き取ります。";
    // "この端末には音声認識エンジンがありません。" when it has none at all.
    static QString heardLanguageNote(const FileRecognizer& recognizer, const QString& language);

    // The recogniser and the maker of the live engine default to the pocketsphinx ones.
    explicit TranscriptionService(std::shared_ptr<FileRecognizer> recognizer = defaultRecognizer(),
                                  LiveSpeechEngineFactory liveFactory = LiveSpeech::defaultFactory(),
                                  QObject* parent = nullptr);
    ~TranscriptionService() override;

    // The process's pocketsphinx recogniser (made on first use; its decoders are shared by every window).
    static std::shared_ptr<FileRecognizer> defaultRecognizer();

    QString statusText() const { return m_statusText; }
    bool isWorking() const { return m_isWorking; }
    std::optional<double> progress() const { return m_progress; }
    QVariant progressValue() const { return m_progress ? QVariant(*m_progress) : QVariant(); }
    QString streamingText() const { return m_streamingText; }

    // Transcribes a whole recording: blocks in time order covering it from 0 to its end without gaps
    // (speech blocks widened by 0.3 s / 0.6 s, silence blocks in gaps of 0.35 s or more). Main thread.
    // Fails with TranscriptionError (busy fails at once), SpeechRecognizerError or MediaError.
    QFuture<QList<TranscriptBlock>> transcribe(const QString& audioPath, const QString& language);

    // Transcribes `start`…`end` seconds of a recording: speech blocks on the recording's time line, cut at
    // `end`, longer than 0.05 s, sorted by start; not widened or filled. All channels are heard averaged;
    // `micChannels` is accepted for the caller's sake and not used. A start that is negative or not finite
    // reads from 0; an end before the start (or not finite) reads one frame. Main thread.
    QFuture<QList<TranscriptBlock>> transcribeRange(const QString& audioPath, double start, double end,
                                                    const QList<int>& micChannels, const QString& language);

    // Ends the running file or range job (it fails with SpeechRecognizerError::cancelled()).
    void cancel();

    // The live caption engine, made on the first call (blocking: loads the model; any thread). A failure
    // is thrown and leaves no engine, so the next call tries again.
    std::shared_ptr<LiveSpeechEngine> sharedLiveKit();
    // The engine made so far, if any.
    std::shared_ptr<LiveSpeechEngine> liveKit() const;
    // Frees the engine.
    void clearLiveKit();
    // Frees both engines: the live one and the models the file recogniser keeps loaded between jobs. Each
    // is loaded again on next use; a running job keeps what it uses. The editor window calls it when it
    // leaves the recording screen and when it closes.
    void releaseEngines();
    // sharedLiveKit() as a callable that stays valid after the service is gone (for worker threads).
    using LiveKitLoader = std::function<std::shared_ptr<LiveSpeechEngine>()>;
    LiveKitLoader liveKitLoader() const;

    // Application Support + "huggingface": the live engine's model folder. A folder left in Documents by
    // an earlier version is moved there once. Created when missing.
    static QString modelsBase();

    // The fourteen phrases recognisers invent over silence; segments that consist of one are dropped.
    static const QSet<QString>& hallucinationPhrases();
    // The comparison key of an already trimmed text: trimmed again, then of "。、!！?？♪…・" at both ends.
    static QString hallucinationKey(const QString& trimmedText);
    static bool isHallucination(const QString& trimmedText);

    // The block of one segment: trimmed text, words kept; nothing for empty or hallucinated text.
    static std::optional<TranscriptBlock> blockFor(const NativeSegment& segment);
    // Final recognition results as segments: the span of every timed word run (and of the result itself),
    // words whose text is blank dropped. A result with no finite time is dropped.
    static QList<NativeSegment> segmentsOf(const QList<RecognitionResult>& results);

signals:
    void statusTextChanged();
    void isWorkingChanged();
    void progressChanged();
    void streamingTextChanged();

private:
    struct LiveKitHolder;
    struct Job;
    static QFuture<QList<TranscriptBlock>> runJob(const Job& job,
                                                  std::function<QList<TranscriptBlock>(const Job&)> work);

    bool acceptJob(const QString& status);
    void setStatusText(const QString& text);
    void setWorking(bool working);
    void setProgress(std::optional<double> progress);
    void setStreamingText(const QString& text);

    std::shared_ptr<FileRecognizer> m_recognizer;
    std::shared_ptr<LiveKitHolder> m_liveKit;
    std::shared_ptr<std::atomic<bool>> m_cancelled;

    // Main thread only.
    QString m_statusText;
    bool m_isWorking = false;
    std::optional<double> m_progress;
    QString m_streamingText;
};
