/*
 * Transcribes an audio file through a hosted service off the main thread. transcribe runs run on
 * the global thread pool and returns a future that receives either the blocks or the thrown error.
 * run splits the audio into chunks and exports each one as a mono m4a through exportChunk. It
 * uploads each chunk, asks the service to transcribe it, shifts the returned segment and word
 * times by the chunk's start, and reports progress and usage on the main thread. assembleBlocks
 * turns the merged segments and words into sorted, padded blocks. The client callbacks come from a
 * process-wide HostingClient that is guarded by a mutex and copied once per run.
 */
#include "transcription/CloudTranscriber.h"

#include "audio/AudioBuffer.h"
#include "audio/AudioFileReader.h"
#include "audio/AudioFileWriter.h"
#include "audio/MediaError.h"
#include "platform/AppPaths.h"
#include "transcription/CloudUsageStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace CloudTranscriber {

namespace {

// Guards every read and write of the function-local static client.
std::mutex clientMutex;
HostingClient& installedClient() {
    static HostingClient client;
    return client;
}

// Runs `work` on the main thread and waits for it.
void onMainThread(const std::function<void()>& work) {
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object, or when already on the main thread, the work runs inline: a
    // blocking queued call to one's own thread would deadlock.
    if (!app || QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

// Blocks the worker until the future finishes. An exception stored in it leaves run and lands in
// the transcribe future.
template <class T> T awaitResult(QFuture<T> future) {
    future.waitForFinished(); // rethrows a failure
    return future.result();
}

// Removes a file when it goes out of scope.
struct RemovedAtEnd {
    QString path;
    // An empty path is skipped. In run it holds each exported chunk, so the temporary file goes at
    // the end of its iteration even when upload or request throws.
    ~RemovedAtEnd() {
        if (!path.isEmpty()) {
            QFile::remove(path);
        }
    }
};

// Bit rate passed to the m4a writer for the mono chunks.
constexpr int chunkBitRate = 64000;

QList<TranscriptBlock> run(const QString& audioPath, const QString& language,
                           const ProgressCallback& progress, double chunkLength) {
    const HostingClient client = hostingClient();
    const std::optional<QString> token = client.loadToken ? client.loadToken() : std::nullopt;
    // A missing or empty token, or any missing callback, is reported as notSignedIn before any
    // audio is read.
    if (!token || token->isEmpty() || !client.uploadBlob || !client.request || !client.decodeReply) {
        throw CloudError(CloudTranscriberCode::notSignedIn);
    }
    // The worker waits until the main thread has delivered the text, so capturing progress and
    // text by reference stays valid.
    auto say = [&progress](const QString& text) {
        if (progress) {
            onMainThread([&] { progress(text); });
        }
    };

    const double duration = AudioFileReader(audioPath).duration();
    // Chunk count is duration / chunkLength rounded up, at least one: 130 s in 60 s chunks gives
    // 60, 60 and 10 s.
    const int n = std::max(1, int(std::ceil(duration / chunkLength)));
    QList<Segment> segments;
    QList<Word> words;

    for (int i = 0; i < n; ++i) {
        const double chunkStart = i * chunkLength;
        const double chunkDuration = std::min(chunkLength, duration - chunkStart);
        // A chunk no longer than shortestChunk ends the loop. With ceil rounding that can only be
        // the last chunk, or the first when the whole file is that short, leaving no chunks at
        // all.
        if (chunkDuration <= shortestChunk) {
            break;
        }
        const QString counter = QStringLiteral("(%1/%2)").arg(i + 1).arg(n);
        say(QStringLiteral("音声を準備中…") + counter);
        RemovedAtEnd chunk{exportChunk(audioPath, chunkStart, chunkDuration)};

        say(QStringLiteral("アップロード中…") + counter);
        // The upload name is a random uppercase UUID under audio/ with the chunk file's suffix.
        const QString pathname = QStringLiteral("audio/") +
                                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                 QLatin1Char('.') + QFileInfo(chunk.path).suffix();
        const QString blobURL =
            awaitResult(client.uploadBlob(*token, chunk.path, QStringLiteral("audio/mp4"), pathname));

        say(QStringLiteral("クラウドで文字起こし中…") + counter);
        const QJsonObject body{{QStringLiteral("audioURL"), blobURL},
                               {QStringLiteral("durationSec"), chunkDuration},
                               {QStringLiteral("language"), language},
                               {QStringLiteral("timestamps"), true}};
        const QByteArray replyBody = awaitResult(
            client.request(QStringLiteral("ai/transcribe"), QByteArrayLiteral("POST"), *token, body));
        const Reply reply = client.decodeReply(replyBody);

        // Reply times are relative to the chunk, so chunkStart is added: 2.0–4.5 s in the second
        // 60 s chunk becomes 62.0–64.5 s.
        for (Segment segment : reply.segments.value_or(QList<Segment>{})) {
            segment.start += chunkStart;
            segment.end += chunkStart;
            segments.append(segment);
        }
        for (Word word : reply.words.value_or(QList<Word>{})) {
            word.start += chunkStart;
            word.end += chunkStart;
            words.append(word);
        }
        const double used = reply.usedSeconds;
        const double limit = reply.limitSeconds;
        // Usage is copied by value and pushed after every chunk, each time with the latest figures
        // from the reply.
        onMainThread([used, limit] { CloudUsageStore::shared().update(used, limit); });
    }
    return assembleBlocks(segments, words, duration);
}

} // namespace

CloudError::CloudError(CloudTranscriberCode code, QVariantMap userInfo)
    : DomainError(ErrorDomains::cloudTranscriber, static_cast<int>(code), description(code),
                  std::move(userInfo)) {}

QString CloudError::description(CloudTranscriberCode code) {
    switch (code) {
    case CloudTranscriberCode::notSignedIn:
        return QStringLiteral("クラウド文字起こしには") + signInPlace +
               QStringLiteral("でのサインインが必要です");
    case CloudTranscriberCode::exportFailed:
        return QStringLiteral("音声チャンクの書き出しに失敗しました");
    }
    return {};
}

// The client is replaced under the lock. Runs already started keep the copy they took.
void setHostingClient(HostingClient client) {
    std::lock_guard lock(clientMutex);
    installedClient() = std::move(client);
}

HostingClient hostingClient() {
    std::lock_guard lock(clientMutex);
    return installedClient();
}

// A chunkLength not greater than shortestChunk, NaN included, falls back to chunkSeconds.
QFuture<QList<TranscriptBlock>> transcribe(const QString& audioPath, const QString& language,
                                           ProgressCallback progress, double chunkLength) {
    if (!(chunkLength > shortestChunk)) {
        chunkLength = chunkSeconds;
    }
    auto promise = std::make_shared<QPromise<QList<TranscriptBlock>>>();
    QFuture<QList<TranscriptBlock>> future = promise->future();
    promise->start();
    // The task shares ownership of the promise so it outlives this call. It stores the result or
    // the exception and finishes the promise in both cases.
    QThreadPool::globalInstance()->start([promise, audioPath, language, progress, chunkLength] {
        try {
            promise->addResult(run(audioPath, language, progress, chunkLength));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

// Segments whose trimmed text is empty are dropped. Each kept block is clipped to the file
// duration and takes every word inside the segment widened by 0.05 s on each side, so a word can
// join two overlapping or touching segments. The stable sort by start keeps reply order for equal
// starts before padding and gap filling.
QList<TranscriptBlock> assembleBlocks(const QList<Segment>& segments, const QList<Word>& words,
                                      double duration) {
    QList<TranscriptBlock> blocks;
    for (const Segment& segment : segments) {
        const QString text = segment.text.trimmed();
        if (text.isEmpty()) {
            continue;
        }
        TranscriptBlock block;
        block.start = segment.start;
        block.end = std::min(segment.end, duration);
        block.text = text;
        for (const Word& word : words) {
            if (word.start >= segment.start - 0.05 && word.end <= segment.end + 0.05) {
                block.words.append(WordTimestamp{word.word, word.start, word.end});
            }
        }
        blocks.append(block);
    }
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const TranscriptBlock& a, const TranscriptBlock& b) { return a.start < b.start; });
    return fillingSilences(
        padded(blocks, TranscriptBlock::leadingMargin, TranscriptBlock::trailingMargin, duration),
        TranscriptBlock::silenceThreshold, duration);
}

// Reads duration seconds from start, averages all channels into one and writes them to a new m4a
// in the temporary folder. The caller then owns the file. Reading stops early if the reader
// returns no frames, so a chunk running past the end of the file is shorter.
QString exportChunk(const QString& source, double start, double duration) {
    AudioFileReader reader(source);
    const double rate = reader.sampleRate();
    const int channels = std::max(1, reader.channelCount());
    const QString path = AppPaths::temporaryFolder() + QStringLiteral("/cloud-stt-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".m4a");
    try {
        reader.seek(int64_t(std::llround(std::max(0.0, start) * rate)));
        const int64_t total = int64_t(std::llround(std::max(0.0, duration) * rate));
        constexpr int64_t chunkFrames = 32768;
        AudioBuffer input(channels, chunkFrames, rate);
        AudioBuffer mono(1, chunkFrames, rate);
        AudioFileWriter writer(path, AudioFileSettings::m4a(rate, 1, chunkBitRate));
        // Averaging, not summing: a stereo pair of 0.4 and 0.2 becomes 0.3.
        const float scale = 1.0f / float(channels);
        int64_t done = 0;
        while (done < total) {
            const int64_t got = reader.read(input, std::min(chunkFrames, total - done));
            if (got <= 0) {
                break;
            }
            for (int64_t i = 0; i < got; ++i) {
                float sum = 0;
                for (int c = 0; c < channels; ++c) {
                    sum += input.channel(c)[i];
                }
                mono.channel(0)[i] = sum * scale;
            }
            mono.setFrameLength(got);
            writer.write(mono);
            done += got;
        }
        writer.finish();
        return path;
    } catch (const MediaError& error) {
        QFile::remove(path);
        if (error.mediaCode() == MediaErrorCode::readFailed) {
            throw;
        }
        throw CloudError(CloudTranscriberCode::exportFailed, {{QStringLiteral("path"), error.path()},
                                                              {QStringLiteral("reason"), error.reason()}});
    }
}

} // namespace CloudTranscriber
