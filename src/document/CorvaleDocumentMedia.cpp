/*
 * Brings audio and video into the package and runs the treatments of the first track.
 * registerAudio is the common path for audio: it picks the folder and copies the listing under the
 * lock, copies the file outside it, then records the name, in the staging folder while the
 * document has no location. Synchronous operations probe or convert on the calling thread and end
 * in one mutate. applyDenoise, flattenChannels and importVideo check their preconditions on the
 * main thread, then hand the slow work to runQueued, whose finish step changes the project back on
 * the main thread. Undo stacks cross the queue as QPointer, so a stack that is gone by then only
 * means no undo step.
 */
#include "document/CorvaleDocumentInternal.h"
#include "document/MediaProbe.h"
#include "platform/AppPaths.h"
#include "platform/FileSafety.h"

#include <QPromise>
#include <algorithm>
#include <cmath>

using namespace CorvaleDocumentInternal;

namespace {

// Converted audio must match the main recording's rate. A file with no audio stream or no positive
// rate leaves nothing to match, so it fails with a file error.
double sampleRateOf(const QString& mainAudioPath) {
    const MediaProbeResult probe = MediaProbe::probe(mainAudioPath);
    if (probe.audioStreams == 0 || probe.sampleRate <= 0) {
        throw DocumentErrors::file(DocumentErrors::FileCode::mediaFailed,
                                   QStringLiteral("録音ファイルを開けませんでした。"));
    }
    return probe.sampleRate;
}

DomainError missingService(const QString& what) {
    return DocumentErrors::file(DocumentErrors::FileCode::mediaFailed,
                                QStringLiteral("%1はこの環境ではまだ使えません。").arg(what));
}

} // namespace

template <typename T, typename Work, typename Finish>
QFuture<T> CorvaleDocument::runQueued(Work work, Finish finish) {
    // The promise is shared between the queued job and the call posted to the main thread;
    // whichever of them ends the operation finishes it.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    // Work runs on the media queue, and its return type is the intermediate value, which may
    // differ from T: applyDenoise's work returns a file name while T is void.
    m_mediaQueue.start([this, promise, work = std::move(work), finish = std::move(finish)]() mutable {
        using Intermediate = decltype(work());
        std::shared_ptr<Intermediate> intermediate;
        try {
            intermediate = std::make_shared<Intermediate>(work());
        } catch (...) {
            promise->setException(std::current_exception());
            promise->finish();
            return;
        }
        // The document waits for its queue before it goes, so `this` is alive here; a call posted to a
        // document that is gone by then is dropped, and the dropped promise cancels the future.
        QMetaObject::invokeMethod(
            this,
            [promise, intermediate, finish]() mutable {
                try {
                    // For QFuture<void> the finish step only changes the project; otherwise its
                    // return value becomes the future's one result.
                    if constexpr (std::is_void_v<T>) {
                        finish(*intermediate);
                    } else {
                        promise->addResult(finish(*intermediate));
                    }
                } catch (...) {
                    // An exception thrown by finish also lands in the future, which is finished in
                    // either case.
                    promise->setException(std::current_exception());
                }
                promise->finish();
            },
            Qt::QueuedConnection);
    });
    return future;
}

// --- Audio -----------------------------------------------------------------------------------------------

QString CorvaleDocument::registerAudio(const QString& sourcePath, const QString& preferredName) {
    // The caller's name is reduced to one safe file name, falling back to "audio.wav".
    const QString preferred = FileSafety::safeFileName(preferredName, QStringLiteral("audio.wav"));
    QString folder;
    QSet<QString> listed;
    bool staged = false;
    {
        std::lock_guard lock(m_mediaMutex);
        if (m_packagePath.isEmpty()) {
            folder = stagingAudioFolder();
            staged = true;
        } else {
            folder = writableFolder(audioFolderName);
            PackageFiles::ensureFolder(folder);
        }
        listed = m_audio.names;
    }
    // Any name in the listing counts as taken even when absent from this folder, so staged and
    // filed names stay unique. The exclusive create inside reserveName keeps two concurrent
    // callers from getting the same name.
    const QString name = fileUnderFreeName(
        folder, preferred, [&listed](const QString& n) { return listed.contains(n); },
        [&sourcePath](const QString& target) { PackageFiles::copyReplacing(sourcePath, target); });
    std::lock_guard lock(m_mediaMutex);
    m_audio.names.insert(name);
    if (staged) {
        m_audio.staged.insert(name);
    }
    return name;
}

void CorvaleDocument::importAudio(const QString& sourcePath, TrackKind kind, const QString& name,
                                  QUndoStack* undoManager, const std::optional<QStringList>& micNames) {
    // The channel count is set only when the probe finds an audio stream with channels; otherwise
    // the track leaves it unknown.
    const MediaProbeResult probe = MediaProbe::probe(sourcePath);
    std::optional<int> channelCount;
    if (probe.audioStreams > 0 && probe.audioChannels > 0) {
        channelCount = probe.audioChannels;
    }
    if (!QFileInfo(sourcePath).isFile()) {
        throw DocumentErrors::file(DocumentErrors::FileCode::readFailed,
                                   QStringLiteral("ファイルを読み込めませんでした。"), sourcePath);
    }
    // The source's own file name is the preferred name; registerAudio stages the file when the
    // document is untitled.
    const QString fileName = registerAudio(sourcePath, QFileInfo(sourcePath).fileName());
    Track track;
    track.name = name;
    track.fileName = fileName;
    track.kind = kind;
    track.channelCount = channelCount;
    track.micNames = micNames;
    mutate(undoManager, [&track](CorvaleProject& p) { p.tracks.append(track); });
}

void CorvaleDocument::addBGM(const QString& musicPath, const QString& mainAudioPath, double at,
                             QUndoStack* undoManager) {
    const double rate = sampleRateOf(mainAudioPath);
    const auto services = DocumentServices::audio();
    if (!services.convertToWav) {
        throw missingService(QStringLiteral("音声の変換"));
    }
    PackageFiles::TemporaryFile temporary(QStringLiteral("bgm-"), QStringLiteral(".wav"));
    // The music is converted into a temporary file at the main recording's rate, and the returned
    // duration sets both the clip's length and its source length.
    const double duration = services.convertToWav(musicPath, temporary.path(), rate);
    const QString fileName = registerAudio(temporary.path(), "bgm-" + baseNameOf(musicPath) + ".wav");
    BGMClip clip;
    clip.name = baseNameOf(musicPath);
    clip.fileName = fileName;
    // A negative position is clamped: at = -1.5 starts the clip at 0. The remaining values are
    // fixed defaults for a new clip, which plays the file once without looping.
    clip.startTime = std::max(0.0, at);
    clip.duration = duration;
    clip.sourceDuration = duration;
    clip.gain = 0.35;
    clip.fadeIn = 2.0;
    clip.fadeOut = 3.0;
    clip.isMuted = false;
    clip.loops = false;
    clip.duckAmount = 0.7;
    mutate(undoManager, [&clip](CorvaleProject& p) { p.bgm.append(clip); });
}

void CorvaleDocument::insertSound(const QString& presetName, const QString& presetFilePath,
                                  const std::optional<QUuid>& afterBlockID, const QString& mainAudioPath,
                                  QUndoStack* undoManager) {
    const double rate = sampleRateOf(mainAudioPath);
    const auto services = DocumentServices::audio();
    if (!services.convertToWav) {
        throw missingService(QStringLiteral("音声の変換"));
    }
    PackageFiles::TemporaryFile temporary(QStringLiteral("sound-"), QStringLiteral(".wav"));
    const double duration = services.convertToWav(presetFilePath, temporary.path(), rate);
    const QString fileName = registerAudio(temporary.path(), "sound-" + presetName + ".wav");
    TranscriptBlock block;
    // The block's times run from 0 to the converted file's duration, so they cover the sound file
    // itself.
    block.start = 0;
    block.end = duration;
    block.text = presetName;
    block.kind = BlockKind::sound;
    block.sourceFileName = fileName;
    mutate(undoManager, [&](CorvaleProject& p) {
        // The position is looked up inside the change, so it is found in the project as it stands
        // when applied. An absent or unknown id appends: with 5 blocks it gives 5, which is the
        // same result as the id of the last block.
        qsizetype at = p.blocks.size();
        if (afterBlockID) {
            for (qsizetype i = 0; i < p.blocks.size(); ++i) {
                if (p.blocks[i].id == *afterBlockID) {
                    at = i + 1;
                    break;
                }
            }
        }
        p.blocks.insert(at, block);
    });
}

// --- Treatments ------------------------------------------------------------------------------------------

QFuture<void> CorvaleDocument::applyDenoise(double amount, const std::optional<QList<double>>& amounts,
                                            const std::optional<QList<float>>& protectVoice,
                                            QUndoStack* undoManager, std::function<void(double)> progress) {
    if (m_project.tracks.isEmpty()) {
        throw DocumentErrors::corvale(30, QStringLiteral("音声トラックがありません。"));
    }
    const Track& first = m_project.tracks.first();
    // Denoise always starts from the untreated file. Once applied, denoisedFromFileName names the
    // original, so a second pass with another amount does not stack on the first.
    const QString sourceName = first.denoisedFromFileName.value_or(first.fileName);
    if (m_packagePath.isEmpty()) {
        throw DocumentErrors::corvale(31, DocumentErrors::saveFirstWithKeysText());
    }
    const auto sourcePath = mediaFile(audioFolderName, sourceName);
    // A location alone is not enough: the untreated file must resolve inside the Audio folder and
    // exist, or the same refusal is thrown.
    if (!sourcePath || !QFileInfo(*sourcePath).isFile()) {
        throw DocumentErrors::corvale(31, DocumentErrors::saveFirstWithKeysText());
    }
    const auto services = DocumentServices::audio();
    if (!services.denoise) {
        throw missingService(QStringLiteral("ノイズ除去"));
    }
    DocumentServices::DenoiseRequest request;
    request.source = *sourcePath;
    // Silence blocks of the transcript supply the ranges handed over as noise.
    for (const TranscriptBlock& block : m_project.blocks) {
        if (block.kind == BlockKind::silence) {
            request.noiseRanges.append({block.start, block.end});
        }
    }
    request.amount = amount;
    request.amounts = amounts;
    request.voicePrint = protectVoice;
    // Voice protection is 0.7 only when a voice print is given, and 0 otherwise.
    request.voiceProtection = protectVoice ? 0.7 : 0.0;
    request.progress = std::move(progress);
    const QUuid trackID = first.id;
    const QString preferred = baseNameOf(sourceName) + "-denoised.wav";
    QPointer<QUndoStack> stack(undoManager);
    // The request is captured by value and finished on the worker with a temporary destination.
    // The denoised result is then filed under "<base>-denoised.wav", numbered when that name is
    // taken.
    return runQueued<void>(
        [this, request, services, preferred]() mutable {
            PackageFiles::TemporaryFile temporary(QStringLiteral("denoise-"), QStringLiteral(".wav"));
            request.destination = temporary.path();
            services.denoise(request);
            return registerAudio(temporary.path(), preferred);
        },
        [this, trackID, stack](const QString& fileName) {
            mutate(stack.data(), [&](CorvaleProject& p) {
                for (Track& track : p.tracks) {
                    // The track is found again by id, because the project may have changed while
                    // the work ran; if it is gone, no track changes. The original file name is
                    // recorded only on the first pass.
                    if (track.id == trackID) {
                        if (!track.denoisedFromFileName) {
                            track.denoisedFromFileName = track.fileName;
                        }
                        track.fileName = fileName;
                        break;
                    }
                }
            });
        });
}

void CorvaleDocument::revertDenoise(QUndoStack* undoManager) {
    if (!isDenoiseApplied()) {
        return;
    }
    // Only the first track is considered. The untreated name comes back and the denoised file
    // stays in the package.
    const QUuid trackID = m_project.tracks.first().id;
    mutate(undoManager, [&](CorvaleProject& p) {
        for (Track& track : p.tracks) {
            if (track.id == trackID && track.denoisedFromFileName) {
                track.fileName = *track.denoisedFromFileName;
                track.denoisedFromFileName.reset();
                break;
            }
        }
    });
}

bool CorvaleDocument::isDenoiseApplied() const {
    return !m_project.tracks.isEmpty() && m_project.tracks.first().denoisedFromFileName.has_value();
}

void CorvaleDocument::ensureStrips(CorvaleProject& project, int count) {
    // With no strips at all, the defaults for `count` are taken. Otherwise new strips get the next
    // index and a 1-based name: with 2 strips and count 4, this adds index 2 "CH 3" and index 3
    // "CH 4".
    if (!project.mixerStrips) {
        project.mixerStrips = ChannelStrip::defaultStrips(count);
        return;
    }
    QList<ChannelStrip>& strips = *project.mixerStrips;
    while (strips.size() < count) {
        ChannelStrip strip;
        strip.index = int(strips.size());
        strip.name = QStringLiteral("CH ") + QString::number(strips.size() + 1);
        strips.append(strip);
    }
}

QFuture<int> CorvaleDocument::flattenChannels(QUndoStack* undoManager) {
    if (m_project.tracks.isEmpty()) {
        throw DocumentErrors::corvale(40, QStringLiteral("音声トラックがありません。"));
    }
    if (m_packagePath.isEmpty()) {
        throw DocumentErrors::corvale(41, DocumentErrors::saveFirstWithKeysText());
    }
    const Track& first = m_project.tracks.first();
    const auto path = mediaFile(audioFolderName, first.fileName);
    if (!path || !QFileInfo(*path).isFile()) {
        throw DocumentErrors::corvale(41, DocumentErrors::saveFirstWithKeysText());
    }
    const auto services = DocumentServices::audio();
    if (!services.measureChannels) {
        throw missingService(QStringLiteral("音量の測定"));
    }
    // The channel count comes from the track's probed count, else from the existing strips, else
    // 0. The finish step makes enough strips for the larger of this count and the measured
    // channels.
    int channelCount = 0;
    if (first.channelCount) {
        channelCount = *first.channelCount;
    } else if (m_project.mixerStrips) {
        channelCount = int(m_project.mixerStrips->size());
    }
    QPointer<QUndoStack> stack(undoManager);
    const QString measured = *path;
    return runQueued<int>(
        [services, measured]() {
            const QList<DocumentServices::ChannelLevel> levels = services.measureChannels(measured);
            if (levels.isEmpty()) {
                throw DocumentErrors::corvale(42, QStringLiteral("音声を解析できませんでした。"));
            }
            return levels;
        },
        [this, stack, channelCount](const QList<DocumentServices::ChannelLevel>& levels) {
            // Strips are added before the snapshot is taken, so undo restores the earlier trims
            // while the added strips remain.
            ensureStrips(m_project, std::max(int(levels.size()), channelCount));
            const CorvaleProject snapshot = m_project;
            QList<ChannelStrip>& strips = *m_project.mixerStrips;
            QList<qsizetype> active;
            // Only channels measured as active and not muted take part; indices beyond either list
            // are ignored.
            for (qsizetype i = 0; i < levels.size() && i < strips.size(); ++i) {
                if (levels[i].active && !strips[i].isMuted) {
                    active.append(i);
                }
            }
            int changed = 0;
            if (!active.isEmpty()) {
                double reference = levels[active.first()].rmsDB;
                for (qsizetype i : active) {
                    reference = std::max(reference, levels[i].rmsDB);
                }
                for (qsizetype i : active) {
                    // Each active channel is raised towards the loudest one, capped at 2. With a
                    // reference of -12 dB, a channel at -18 dB gets 10^(6/20) ≈ 1.995, a channel
                    // at -24 dB would need 3.98 and gets 2.0, and the loudest gets 1.0.
                    const double target = std::min(2.0, std::pow(10.0, (reference - levels[i].rmsDB) / 20.0));
                    if (std::abs(strips[i].trim - target) > 0.001) {
                        ++changed;
                    }
                    strips[i].trim = target;
                }
            }
            // The change was written piece by piece on m_project, so these two calls do mutate's
            // job. The returned count includes only strips whose trim moved by more than 0.001.
            projectWasChanged();
            registerUndoSnapshot(snapshot, stack.data());
            return changed;
        });
}

// --- Video -----------------------------------------------------------------------------------------------

QFuture<VideoTrack> CorvaleDocument::importVideo(const QString& sourcePath, double offset,
                                                 const std::optional<QString>& name, bool append,
                                                 QUndoStack* undoManager) {
    if (m_packagePath.isEmpty()) {
        throw DocumentErrors::corvale(20, DocumentErrors::saveFirstText());
    }
    // The folder is resolved on the main thread, so a Video entry that leads out of the package
    // fails at once, before anything is queued.
    const QString folder = writableFolder(videoFolderName);
    QPointer<QUndoStack> stack(undoManager);
    return runQueued<VideoTrack>(
        [this, sourcePath, folder, offset, name]() {
            PackageFiles::ensureFolder(folder);
            QSet<QString> listed;
            {
                std::lock_guard lock(m_mediaMutex);
                listed = m_video.names;
            }
            const QString preferred = FileSafety::safeFileName(QFileInfo(sourcePath).fileName(), "video.mov");
            const QString fileName = fileUnderFreeName(
                folder, preferred, [&listed](const QString& n) { return listed.contains(n); },
                [&sourcePath](const QString& target) { PackageFiles::copyReplacing(sourcePath, target); });
            {
                std::lock_guard lock(m_mediaMutex);
                m_video.present = true;
                // The listing is re-read from disk rather than extended by one name, so present
                // and names follow the folder as it is after ensureFolder and the copy.
                m_video.names = namesIn(folder);
            }
            const MediaProbeResult probe = MediaProbe::probe(QDir(folder).filePath(fileName));
            VideoTrack track;
            track.name = name.value_or(baseNameOf(sourcePath));
            track.fileName = fileName;
            track.offset = offset;
            // Without a video stream, width and height are 0.
            track.width = probe.videoStreams > 0 ? probe.width : 0;
            track.height = probe.videoStreams > 0 ? probe.height : 0;
            return track;
        },
        [this, stack, append](const VideoTrack& track) {
            mutate(stack.data(), [&](CorvaleProject& p) {
                // With append the track is added; otherwise it replaces every existing video
                // track.
                if (append) {
                    p.videoTracks.append(track);
                } else {
                    p.videoTracks = {track};
                }
            });
            return track;
        });
}
