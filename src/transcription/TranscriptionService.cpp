/*
 * Runs on-device transcription jobs and publishes their state on the main thread. transcribe and
 * transcribeRange first claim the service with acceptJob, then hand a Job to runJob; the Job holds
 * a weak handle to the service, the shared recogniser and that job's cancel flag. runJob runs the
 * work on the global thread pool and resolves a QFuture with the blocks or the thrown error.
 * Workers never touch the service directly: every status, progress or streaming-text change goes
 * through post, which queues it on the main thread and drops it if the service is gone. segmentsOf
 * turns recognition results into timed segments, and blockFor turns them into blocks, dropping
 * empty and boilerplate texts.
 */
#include "transcription/TranscriptionService.h"

#include "audio/AudioFileReader.h"
#include "audio/MediaError.h"
#include "platform/AppPaths.h"
#include "platform/PocketSphinxFileRecognizer.h"
#include "platform/PublishedValue.h"
#include "platform/SpeechRecognizerError.h"
#include "platform/SpeechServer.h"
#include "transcription/SpeechInput.h"
#include "transcription/TranscriptionError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <limits>

const QString TranscriptionService::preparingText = QStringLiteral("モデルを準備中…");
const QString TranscriptionService::transcribingText = QStringLiteral("文字起こし中…(オンデバイス音声認識)");
const QString TranscriptionService::installingText = QStringLiteral("音声認識モデルを準備中…");
const QString TranscriptionService::rangeText = QStringLiteral("選択範囲を文字起こし中…");

namespace {

// "(英語)" for a locale of a language we have a name for, else the locale itself.
QString heardSuffix(const QString& locale) {
    // When SpeechLanguage has no name for the locale, the raw locale code is shown instead.
    const QString name = SpeechLanguage::japaneseName(locale);
    return name.isEmpty() ? locale : name;
}

} // namespace

QString TranscriptionService::transcribingStatus(const QString& locale) {
    QString text = transcribingText;
    // Inserts "・" and the name before the last character, the closing parenthesis, so the name
    // ends up inside the brackets.
    text.insert(text.size() - 1, QStringLiteral("・") + heardSuffix(locale));
    return text;
}

QString TranscriptionService::rangeStatus(const QString& locale) {
    return rangeText + QStringLiteral("(") + heardSuffix(locale) + QStringLiteral(")");
}

// There are three cases. No heard language at all means there is no engine. A heard language equal
// to the requested one is simply named. Otherwise the note names both the missing language and the
// one used instead, with a generic wording when the requested language has no name.
QString TranscriptionService::heardLanguageNote(const FileRecognizer& recognizer, const QString& language) {
    const QString heard = recognizer.heardLanguageOf(language);
    if (heard.isEmpty()) {
        return QStringLiteral("この端末には音声認識エンジンがありません。");
    }
    const QString locale = recognizer.transcriptionLocale(language);
    const QString heardName = heardSuffix(locale);
    if (heard == SpeechLanguage::languageOf(language)) {
        return QStringLiteral("この端末では%1として聞き取ります。").arg(heardName);
    }
    const QString wanted = SpeechLanguage::japaneseName(language);
    return QStringLiteral("この端末には%1の音声認識エンジンがないため、%2として聞き取ります。")
        .arg(wanted.isEmpty() ? QStringLiteral("この言語") : wanted, heardName);
}

// Caches one live engine. creation serialises load so two callers never both run the factory.
// mutex guards only kit, so liveKit and clearLiveKit can read or reset it without waiting for a
// slow creation.
struct TranscriptionService::LiveKitHolder {
    LiveSpeechEngineFactory factory;
    mutable std::mutex mutex; // guards kit
    std::mutex creation;      // one creation at a time
    std::shared_ptr<LiveSpeechEngine> kit;

    std::shared_ptr<LiveSpeechEngine> load() {
        std::lock_guard creating(creation);
        {
            std::lock_guard lock(mutex);
            if (kit) {
                return kit;
            }
        }
        // The factory runs without mutex held. A null result throws modelUnavailable and caches
        // nothing, so the next load tries again.
        LiveSpeechEngineConfiguration configuration;
        configuration.modelSize = QStringLiteral("small");
        configuration.modelFolder = TranscriptionService::modelsBase();
        configuration.downloadAllowed = true;
        std::shared_ptr<LiveSpeechEngine> made = factory(configuration);
        if (!made) {
            throw SpeechRecognizerError::modelUnavailable(configuration.modelFolder);
        }
        std::lock_guard lock(mutex);
        kit = made;
        return made;
    }
};

namespace {

using Blocks = QList<TranscriptBlock>;
// The service a job reports to, held weakly, and the application object its reports go through: both
// taken on the main thread when the job is made, since a worker must not read the application object while
// the application ends.
struct Self {
    explicit Self(TranscriptionService* s) : service(s), app(QCoreApplication::instance()) {}
    QPointer<TranscriptionService> service;
    QObject* app;
};

// Runs `change` on the main thread if the service still exists then.
template <class F> void post(const Self& self, F change) {
    // Queued on the application object, so the lambda runs in the main thread's event loop. The
    // QPointer is checked there, not on the worker, so a service deleted in the meantime is never
    // touched.
    QMetaObject::invokeMethod(
        self.app,
        [service = self.service, change] {
            if (service) {
                change(*service);
            }
        },
        Qt::QueuedConnection);
}

// The sort is stable, so blocks with equal starts keep the recogniser's order.
void sortByStart(Blocks& blocks) {
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const TranscriptBlock& a, const TranscriptBlock& b) { return a.start < b.start; });
}

// A reader with no channels, or an open that fails with openFailed, becomes noAudioTrack carrying
// the path (and the media reason in the second case). Every other MediaError is rethrown
// unchanged.
AudioFileReader openRecording(const QString& path) {
    try {
        AudioFileReader reader(path);
        if (reader.channelCount() < 1) {
            throw TranscriptionError(TranscriptionErrorCode::noAudioTrack, {{QStringLiteral("path"), path}});
        }
        return reader;
    } catch (const MediaError& error) {
        if (error.mediaCode() != MediaErrorCode::openFailed) {
            throw;
        }
        throw TranscriptionError(
            TranscriptionErrorCode::noAudioTrack,
            {{QStringLiteral("path"), path}, {QStringLiteral("reason"), error.reason()}});
    }
}

} // namespace

// What one job needs on its worker thread; nothing here touches the service itself.
struct TranscriptionService::Job {
    Self self;
    std::shared_ptr<FileRecognizer> recognizer;
    // The flag taken when the job was accepted. acceptJob gives each new job a fresh flag, so
    // cancel() and the destructor reach only the job that is current at that moment.
    std::shared_ptr<std::atomic<bool>> cancelled;
    QString language;
    // Set only by transcribe; range jobs publish no progress.
    bool reportsProgress = false;

    bool isCancelled() const { return cancelled->load(); }

    // The locale that serves the language (another language's when none of its own is there).
    QString resolveLocale() const {
        // An empty locale means the recogniser serves nothing for this language, so it becomes
        // localeNotSupported.
        const QString locale = recognizer->transcriptionLocale(language);
        if (locale.isEmpty()) {
            throw TranscriptionError(TranscriptionErrorCode::localeNotSupported);
        }
        return locale;
    }

    // Installs the model files of `locale` when they are missing; the status says so meanwhile.
    void installAssets(const QString& locale, const QString& statusAfterInstall) const {
        // Nothing is posted when the assets are present. Otherwise installingText is shown during
        // the blocking install, and the caller's status is restored afterwards.
        if (recognizer->assetsInstalled(locale)) {
            return;
        }
        post(self, [](TranscriptionService& s) { s.setStatusText(TranscriptionService::installingText); });
        recognizer->installAssets(locale);
        post(self, [statusAfterInstall](TranscriptionService& s) { s.setStatusText(statusAfterInstall); });
    }

    // Recognises 16 kHz mono samples; `onText` gets every partial and final text.
    QList<NativeSegment> recognize(const std::vector<float>& samples, const QString& locale,
                                   std::function<void(const QString&)> onText, double progressFrom) const {
        RecognitionCallbacks callbacks;
        callbacks.onPartialText = onText;
        // Partial texts go straight to onText. A final result passes its text to the same callback
        // only when a callback was given.
        callbacks.onResult = [onText](const RecognitionResult& result) {
            if (onText) {
                onText(result.text);
            }
        };
        callbacks.isCancelled = [this] { return isCancelled(); };
        if (reportsProgress) {
            // Maps the recogniser's fraction onto the range after progressFrom and posts only when
            // the whole percent changes. Example: with progressFrom 0.1, a fraction of 0.5 gives
            // 0.55 (55%); a later fraction of 0.505 gives 0.5545, still 55%, so nothing is posted.
            auto last = std::make_shared<int>(-1);
            callbacks.onProgress = [this, last, progressFrom](double fraction) {
                const double value = progressFrom + (1.0 - progressFrom) * std::clamp(fraction, 0.0, 1.0);
                const int percent = int(value * 100);
                if (percent != *last) {
                    *last = percent;
                    post(self, [value](TranscriptionService& s) { s.setProgress(value); });
                }
            };
        }
        const auto results =
            recognizer->recognizeSamples(std::span<const float>(samples), 0.0, locale, callbacks);
        // Checked after the call, so a recogniser that returns early on cancellation still ends
        // the job with cancelled rather than partial results.
        if (isCancelled()) {
            throw SpeechRecognizerError::cancelled();
        }
        return TranscriptionService::segmentsOf(results);
    }
};

TranscriptionService::TranscriptionService(std::shared_ptr<FileRecognizer> recognizer,
                                           LiveSpeechEngineFactory liveFactory, QObject* parent)
    : QObject(parent), m_recognizer(std::move(recognizer)), m_liveKit(std::make_shared<LiveKitHolder>()),
      m_cancelled(std::make_shared<std::atomic<bool>>(false)) {
    // The factory lives in the shared holder, so loaders from liveKitLoader see it too.
    m_liveKit->factory = std::move(liveFactory);
}

TranscriptionService::~TranscriptionService() {
    // A running job stops at its next check, and its later posts find the QPointer null.
    m_cancelled->store(true);
}

// One recogniser is shared by all callers. It is created on first use under a static mutex.
std::shared_ptr<FileRecognizer> TranscriptionService::defaultRecognizer() {
    static std::mutex mutex;
    static std::shared_ptr<FileRecognizer> shared;
    std::lock_guard lock(mutex);
    if (!shared) {
        // The speech server named in the settings when there is one (asked on every call), else the
        // built-in English recogniser.
        shared = SpeechBackends::configuredRecognizer(std::make_shared<PocketSphinxFileRecognizer>());
    }
    return shared;
}

// m_isWorking is read and set here without a lock; runJob clears it again through post. The fresh
// flag keeps a cancel meant for an earlier job from ending this one.
bool TranscriptionService::acceptJob(const QString& status) {
    if (m_isWorking) {
        return false;
    }
    m_cancelled = std::make_shared<std::atomic<bool>>(false);
    setWorking(true);
    setStatusText(status);
    return true;
}

void TranscriptionService::cancel() {
    m_cancelled->store(true);
}

// Runs `work` on the thread pool and hands its blocks, or its failure, to the returned future; the service
// is idle again when the job ends either way.
QFuture<QList<TranscriptBlock>>
TranscriptionService::runJob(const Job& job, std::function<QList<TranscriptBlock>(const Job&)> work) {
    // The promise is shared with the task so it outlives this call. start() runs before the task
    // is queued, so the future is already started when returned.
    auto promise = std::make_shared<QPromise<Blocks>>();
    QFuture<Blocks> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([job, promise, work = std::move(work)] {
        try {
            promise->addResult(work(job));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        // The reset is queued whether the work threw or not, so a failed job also frees the
        // service for the next acceptJob.
        post(job.self, [](TranscriptionService& s) {
            s.setWorking(false);
            s.setStatusText(QString());
        });
        promise->finish();
    });
    return future;
}

QFuture<QList<TranscriptBlock>> TranscriptionService::transcribe(const QString& audioPath,
                                                                 const QString& language) {
    // When a job is already running, the returned future already holds a busy error and no work is
    // queued.
    if (!acceptJob(preparingText)) {
        return QtFuture::makeExceptionalFuture<Blocks>(
            std::make_exception_ptr(TranscriptionError(TranscriptionErrorCode::busy)));
    }
    return runJob(Job{Self(this), m_recognizer, m_cancelled, language, true}, [audioPath](const Job& job) {
        const QString locale = job.resolveLocale();
        const QString status = transcribingStatus(locale);
        // Clears the progress to none and drops earlier streaming text before any assets are
        // installed.
        post(job.self, [status](TranscriptionService& s) {
            s.setProgress(std::nullopt);
            s.setStreamingText(QString());
            s.setStatusText(status);
        });
        job.installAssets(locale, status);

        AudioFileReader reader = openRecording(audioPath);
        const double length = reader.duration();
        // Reading the file fills the first tenth of the bar and recognition fills the rest,
        // because recognize gets readingShare as progressFrom. Example: reading half the file
        // posts 0.05.
        constexpr double readingShare = 0.1;
        auto last = std::make_shared<int>(-1);
        std::vector<float> samples = SpeechInput::readMono16k(
            reader, -1, [&job] { return job.isCancelled(); },
            [&job, last](double fraction) {
                const int percent = int(fraction * readingShare * 100);
                if (percent != *last) {
                    *last = percent;
                    const double value = fraction * readingShare;
                    post(job.self, [value](TranscriptionService& s) { s.setProgress(value); });
                }
            });
        // The gain needs the whole signal's peak, so it is applied only after the full read.
        SpeechInput::applyPeakGain(samples);

        // Copied so the text callback owns its own Self instead of referring to the job.
        const Self self = job.self;
        const auto segments = job.recognize(
            samples, locale,
            [self](const QString& text) {
                post(self, [text](TranscriptionService& s) { s.setStreamingText(text); });
            },
            readingShare);

        Blocks blocks;
        for (const NativeSegment& segment : segments) {
            if (auto block = blockFor(segment)) {
                blocks.append(*block);
            }
        }
        // Blocks are sorted before padded and fillingSilences, both of which receive the
        // recording's length.
        sortByStart(blocks);
        blocks = padded(blocks, TranscriptBlock::leadingMargin, TranscriptBlock::trailingMargin, length);
        blocks = fillingSilences(blocks, TranscriptBlock::silenceThreshold, length);
        return blocks;
    });
}

QFuture<QList<TranscriptBlock>> TranscriptionService::transcribeRange(const QString& audioPath, double start,
                                                                      double end,
                                                                      const QList<int>& micChannels,
                                                                      const QString& language) {
    Q_UNUSED(micChannels) // recognition hears the average of every channel
    if (!acceptJob(rangeText)) {
        return QtFuture::makeExceptionalFuture<Blocks>(
            std::make_exception_ptr(TranscriptionError(TranscriptionErrorCode::busy)));
    }
    return runJob(Job{Self(this), m_recognizer, m_cancelled, language, false},
                  [audioPath, start, end](const Job& job) {
                      // The locale first: with no recogniser at all nothing is read.
                      const QString locale = job.resolveLocale();
                      const QString status = rangeStatus(locale);
                      post(job.self, [status](TranscriptionService& s) { s.setStatusText(status); });
                      job.installAssets(locale, status);
                      // Unlike transcribe, the reader is opened directly, so an open failure
                      // arrives as a MediaError rather than noAudioTrack.
                      AudioFileReader reader(audioPath);
                      const double rate = reader.sampleRate();
                      // A sample rate that is zero, negative or NaN ends the job with
                      // localeNotSupported before any seek.
                      if (!(rate > 0)) {
                          throw TranscriptionError(TranscriptionErrorCode::localeNotSupported);
                      }
                      // A start that is negative or not finite becomes 0. An end that is not
                      // finite, or lies before the start, becomes the start, and at least one
                      // frame is always read. Example: start 2 and end 1.5 at 48000 Hz give e = 2
                      // and frames = 1.
                      const double s = std::isfinite(start) && start >= 0 ? start : 0.0;
                      double e = std::isfinite(end) ? end : s;
                      e = std::max(e, s);
                      const int64_t frames = std::max<int64_t>(1, int64_t((e - s) * rate));
                      // The seek frame is capped at the file's frame count.
                      reader.seek(std::min(reader.frameCount(), int64_t(s * rate)));
                      std::vector<float> samples =
                          SpeechInput::readMono16k(reader, frames, [&job] { return job.isCancelled(); });
                      SpeechInput::applyPeakGain(samples);
                      const auto segments = job.recognize(samples, locale, {}, 0.0);

                      // Block times are clamped to the caller's end. If that end is NaN, the
                      // clamped start s is used instead; an infinite end leaves the times
                      // unclamped.
                      const double limit = std::isnan(end) ? e : end;
                      Blocks blocks;
                      for (const NativeSegment& segment : segments) {
                          auto block = blockFor(segment);
                          if (!block) {
                              continue;
                          }
                          // Segment times are relative to the range that was read, so adding s
                          // moves them onto the file's timeline. Word times are shifted too, but
                          // not clamped.
                          block->start = std::min(limit, segment.start + s);
                          block->end = std::min(limit, segment.end + s);
                          for (WordTimestamp& word : block->words) {
                              word.start += s;
                              word.end += s;
                          }
                          // Longer than 0.05 s; a block meant to be exactly 0.05 s long is dropped despite
                          // rounding.
                          if (block->end - block->start > 0.05 + 1e-9) {
                              blocks.append(*block);
                          }
                      }
                      sortByStart(blocks);
                      return blocks;
                  });
}

// MARK: segments and blocks

QList<TranscriptionService::NativeSegment>
TranscriptionService::segmentsOf(const QList<RecognitionResult>& results) {
    QList<NativeSegment> segments;
    for (const RecognitionResult& result : results) {
        double first = std::numeric_limits<double>::max();
        double last = 0;
        bool timed = false;
        auto widen = [&](double from, double to) {
            if (!std::isfinite(from) || !std::isfinite(to)) {
                return false;
            }
            first = std::min(first, from);
            last = std::max(last, to);
            timed = true;
            return true;
        };
        // The result's own span is counted only when it is non-empty or the result has words.
        // Example: a 0–0 result with words at 1.0–1.4 and 1.5–2.0 gives a segment of 0–2.0.
        if (result.end > result.start || !result.words.isEmpty()) {
            widen(result.start, result.end);
        }
        QList<WordTimestamp> words;
        for (const RecognizedWord& word : result.words) {
            // Words with a non-finite time are skipped entirely. Blank words still widen the span
            // but are not kept.
            if (!widen(word.start, word.end())) {
                continue;
            }
            if (!word.text.trimmed().isEmpty()) {
                words.append(WordTimestamp{word.text, word.start, word.end()});
            }
        }
        if (!timed) {
            continue; // no time of its own: nowhere to place it
        }
        // Raises the end to the start when the largest end lies below the earliest start, as with
        // a reversed word time.
        segments.append(NativeSegment{first, std::max(last, first), result.text, words});
    }
    return segments;
}

const QSet<QString>& TranscriptionService::hallucinationPhrases() {
    // Compared whole against hallucinationKey's result, so a phrase counts only when it is the
    // entire text.
    static const QSet<QString> phrases{
        QStringLiteral("ご視聴ありがとうございました"),
        QStringLiteral("ご視聴ありがとうございます"),
        QStringLiteral("ご覧いただきありがとうございました"),
        QStringLiteral("最後までご視聴いただきありがとうございました"),
        QStringLiteral("チャンネル登録をお願いします"),
        QStringLiteral("チャンネル登録よろしくお願いします"),
        QStringLiteral("おわり"),
        QStringLiteral("終わり"),
        QStringLiteral("本編はこちら"),
        QStringLiteral("次回もお楽しみに"),
        QStringLiteral("ありがとうございました"),
        QStringLiteral("Thanks for watching"),
        QStringLiteral("Thank you for watching"),
        QStringLiteral("Please subscribe"),
    };
    return phrases;
}

QString TranscriptionService::hallucinationKey(const QString& trimmedText) {
    // Removes surrounding whitespace, then any run of these marks from both ends; marks inside the
    // text stay. Example: "Thanks for watching!!" gives "Thanks for watching".
    static const QString marks = QStringLiteral("。、!！?？♪…・");
    const QString text = trimmedText.trimmed();
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && marks.contains(text.at(from))) {
        ++from;
    }
    while (to > from && marks.contains(text.at(to - 1))) {
        --to;
    }
    return text.mid(from, to - from);
}

bool TranscriptionService::isHallucination(const QString& trimmedText) {
    return hallucinationPhrases().contains(hallucinationKey(trimmedText));
}

std::optional<TranscriptBlock> TranscriptionService::blockFor(const NativeSegment& segment) {
    // The text is trimmed before the check. The block keeps the segment's times and words
    // unchanged.
    const QString text = segment.text.trimmed();
    if (text.isEmpty() || isHallucination(text)) {
        return std::nullopt;
    }
    TranscriptBlock block;
    block.start = segment.start;
    block.end = segment.end;
    block.text = text;
    block.words = segment.words;
    return block;
}

// MARK: live engine

std::shared_ptr<LiveSpeechEngine> TranscriptionService::sharedLiveKit() {
    // Runs the factory on the first call, which can block; later calls reuse the cached engine.
    return m_liveKit->load();
}

std::shared_ptr<LiveSpeechEngine> TranscriptionService::liveKit() const {
    // Returns only what is cached, null before the first load or after clearLiveKit; it never
    // creates an engine.
    std::lock_guard lock(m_liveKit->mutex);
    return m_liveKit->kit;
}

void TranscriptionService::clearLiveKit() {
    std::lock_guard lock(m_liveKit->mutex);
    m_liveKit->kit.reset();
}

void TranscriptionService::releaseEngines() {
    // Drops only the holder's reference; callers that still hold the shared_ptr keep the engine
    // alive.
    clearLiveKit();
    m_recognizer->releaseModels();
}

TranscriptionService::LiveKitLoader TranscriptionService::liveKitLoader() const {
    // Captures the holder's shared_ptr, so the loader keeps working after the service is
    // destroyed.
    return [holder = m_liveKit] { return holder->load(); };
}

QString TranscriptionService::modelsBase() {
    const QString base = AppPaths::applicationSupportFolder() + QStringLiteral("/huggingface");
    const QString old = AppPaths::documentsFolder() + QStringLiteral("/huggingface");
    // An older model folder under documents is moved across only when the new folder does not
    // exist yet. The new folder is then created if it is still missing.
    if (QFileInfo(old).isDir() && !QFileInfo::exists(base)) {
        QDir().mkpath(AppPaths::applicationSupportFolder());
        QDir().rename(old, base);
    }
    QDir().mkpath(base);
    return base;
}

// MARK: published state

void TranscriptionService::setStatusText(const QString& text) {
    // In this file, workers reach these setters only through post, so they run on the main thread.
    publishChange(this, m_statusText, text, &TranscriptionService::statusTextChanged);
}

void TranscriptionService::setWorking(bool working) {
    publishChange(this, m_isWorking, working, &TranscriptionService::isWorkingChanged);
}

void TranscriptionService::setProgress(std::optional<double> progress) {
    publishChange(this, m_progress, progress, &TranscriptionService::progressChanged);
}

void TranscriptionService::setStreamingText(const QString& text) {
    publishChange(this, m_streamingText, text, &TranscriptionService::streamingTextChanged);
}
