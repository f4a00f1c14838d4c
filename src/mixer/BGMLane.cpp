/*
 * Keeps a document's background-music clips: the timeline length, adding music on a worker thread,
 * live and committed bar edits through an UndoGesture, and deletion with a take-back toast.
 * startAdd converts the chosen file on a std::thread and posts the outcome back through the
 * document's event queue, where the new clip is appended in one mutate call; m_addRunning refuses
 * a second addition until that posted call has run. Project changes and the player's play state
 * are both forwarded as changed() for the views to redraw.
 */
#include "mixer/BGMLane.h"

#include "app/ToastCenter.h"
#include "audio/AudioFileConverter.h"
#include "audio/ExportEngine.h"
#include "audio/PlaybackClock.h"
#include "audio/PlaybackEngine.h"
#include "document/CorvaleDocument.h"
#include "document/DocumentErrors.h"
#include "document/MediaProbe.h"
#include "document/PackageFiles.h"
#include "mixer/SoundPresetStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUndoStack>
#include <cmath>

BGMLane::BGMLane(CorvaleDocument* document, PlaybackEngine* player, QUndoStack* undoStack, ToastCenter* toast,
                 QObject* parent)
    : QObject(parent), m_document(document), m_player(player), m_undoStack(undoStack), m_toast(toast),
      m_gesture(document, undoStack) {
    connect(document, &CorvaleDocument::projectChanged, this, &BGMLane::changed);
    if (player) {
        connect(player, &PlaybackEngine::isPlayingChanged, this, &BGMLane::changed);
    }
}

BGMLane::~BGMLane() {
    // A worker still converting is waited for here, so it never outlives the lane it reports to.
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

void BGMLane::setPrimaryAudioPath(const std::optional<QString>& path) {
    m_primaryAudioPath = path;
    emit changed();
}

double BGMLane::timelineDuration(const CorvaleProject& project) {
    // The 1 s floor keeps an empty project's timeline positive; a clip whose end is not finite is
    // skipped rather than stretching the axis.
    double longest = std::max(ExportEngine::editedDuration(project.blocks), 1.0);
    for (const BGMClip& clip : project.bgm) {
        const double end = clip.startTime + clip.duration;
        if (std::isfinite(end)) {
            longest = std::max(longest, end);
        }
    }
    return longest;
}

double BGMLane::timelineDuration() const {
    return timelineDuration(m_document->project());
}

double BGMLane::secondsPerPoint(double timelineDuration, double width) {
    // The width is floored at 1; e.g. a 60 s timeline over 600 points gives 0.1 s per point.
    return timelineDuration / std::max(width, 1.0);
}

double BGMLane::addStartTime() const {
    if (m_player && m_player->isPlaying()) {
        // While playing, new music lands at the playhead's output time.
        return m_player->clock()->outputTime().seconds();
    }
    return 0;
}

void BGMLane::addFile(const QString& path) {
    startAdd(path, QStringLiteral("BGM の取り込みに失敗: "));
}

void BGMLane::addPreset(const SoundPreset& preset) {
    // Without the main recording nothing is added and no error is reported.
    if (!m_primaryAudioPath) {
        return;
    }
    const auto file = SoundPresetStore::filePath(preset);
    // A preset whose file path cannot be formed is reported as an unsafe-name file error through
    // the error callback.
    if (!file) {
        if (m_onError) {
            m_onError(QStringLiteral("BGM の追加に失敗: ") +
                      DocumentErrors::file(DocumentErrors::FileCode::unsafeName,
                                           QStringLiteral("プリセットのファイル名が正しくありません。"))
                          .localizedDescription());
        }
        return;
    }
    startAdd(*file, QStringLiteral("BGM の追加に失敗: "));
}

QList<SoundPreset> BGMLane::musicPresets() {
    QList<SoundPreset> music = SoundPresetStore::load();
    music.removeIf([](const SoundPreset& p) { return p.kind != SoundPresetKind::bgm; });
    return music;
}

void BGMLane::waitForAdd() {
    // The worker hands its result back through this thread's event queue; run it so the clip lands.
    while (m_addRunning) {
        // Each pass runs queued events for up to 20 ms; the worker's posted callback clears
        // m_addRunning, which ends the loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

namespace {

// What the worker hands back: the filed name and the converted length, or the failure's text.
struct AddResult {
    QString fileName;
    double duration = 0;
    QString error;
};

} // namespace

void BGMLane::startAdd(const QString& source, const QString& errorPrefix) {
    // Both the missing main recording and an addition already running return silently.
    if (!m_primaryAudioPath || m_addRunning) {
        return;
    }
    const QString mainAudio = *m_primaryAudioPath;
    // The start is taken now, before the conversion, so the clip is placed where the playhead was
    // when the addition began; negatives become 0.
    const double start = std::max(0.0, addStartTime());
    CorvaleDocument* document = m_document;
    m_addRunning = true;
    emit addingChanged(true);
    QPointer<BGMLane> self(this);
    // m_addRunning being false means the previous worker has already posted its result, so this
    // join waits at most for that thread to return.
    if (m_worker.joinable()) {
        m_worker.join();
    }
    // The thread works only on copies and the document pointer; it touches the lane solely through
    // the posted callback, which first checks the QPointer.
    m_worker = std::thread([self, document, source, mainAudio, start, errorPrefix] {
        AddResult result;
        try {
            const MediaProbeResult probe = MediaProbe::probe(mainAudio);
            // The main recording's rate is the conversion target, so a file with no audio stream
            // or no positive rate fails here.
            if (probe.audioStreams == 0 || probe.sampleRate <= 0) {
                throw DocumentErrors::file(DocumentErrors::FileCode::mediaFailed,
                                           QStringLiteral("録音ファイルを開けませんでした。"));
            }
            PackageFiles::TemporaryFile temporary(QStringLiteral("bgm-"), QStringLiteral(".wav"));
            result.duration = AudioFileConverter::convertToWav(source, temporary.path(), probe.sampleRate);
            // The document outlives the lane, and the lane waits for this thread before it goes.
            result.fileName = document->registerAudio(temporary.path(),
                                                      "bgm-" + QFileInfo(source).completeBaseName() + ".wav");
        } catch (const DomainError& e) {
            result.error = e.localizedDescription();
        } catch (const std::exception& e) {
            result.error = QString::fromUtf8(e.what());
        }
        // Queued to the document's thread, so the append and the signals run there; if the lane
        // has gone by then, the callback does nothing.
        QMetaObject::invokeMethod(
            document,
            [self, result, source, start, errorPrefix] {
                if (!self) {
                    return;
                }
                self->m_addRunning = false;
                if (!result.error.isEmpty()) {
                    if (self->m_onError) {
                        self->m_onError(errorPrefix + result.error);
                    }
                } else if (self->m_document) {
                    BGMClip clip;
                    clip.id = QUuid::createUuid();
                    clip.name = QFileInfo(source).completeBaseName();
                    clip.fileName = result.fileName;
                    clip.startTime = start;
                    clip.duration = result.duration;
                    clip.sourceDuration = result.duration;
                    // A new clip starts at gain 0.35, fades of 2 s in and 3 s out, not looping,
                    // duck 0.7, with duration and source duration both the converted length.
                    clip.gain = 0.35;
                    clip.fadeIn = 2.0;
                    clip.fadeOut = 3.0;
                    clip.isMuted = false;
                    clip.loops = false;
                    clip.duckAmount = 0.7;
                    self->m_document->mutate(self->m_undoStack,
                                             [&clip](CorvaleProject& p) { p.bgm.append(clip); });
                }
                emit self->addingChanged(false);
            },
            Qt::QueuedConnection);
    });
}

void BGMLane::update(const BGMClip& clip, bool commit) {
    const auto write = [&clip](CorvaleProject& p) { replace(clip, p); };
    // A live write changes the project without an undo entry; commit ends the gesture as one undo
    // step.
    if (commit) {
        m_gesture.commit(write);
    } else {
        m_gesture.live(write);
    }
}

void BGMLane::remove(const BGMClip& clip) {
    QPointer<QUndoStack> stack = m_undoStack;
    m_document->mutate(stack, [&clip](CorvaleProject& p) {
        p.bgm.removeIf([&clip](const BGMClip& c) { return c.id == clip.id; });
    });
    if (!m_toast) {
        return;
    }
    ToastMessage message;
    message.text = QStringLiteral("BGM を削除しました");
    message.style = ToastMessage::Style::info;
    message.actionLabel = QStringLiteral("取り消す");
    message.duration = ToastMessage::actionDuration;
    QPointer<CorvaleDocument> document = m_document;
    const BGMClip removed = clip;
    // The take-back re-appends only when no clip with that id is present, so pressing it after an
    // undo or a second time never duplicates the clip; it does nothing once the document is gone.
    message.action = [document, stack, removed] {
        if (!document) {
            return;
        }
        for (const BGMClip& c : document->project().bgm) {
            if (c.id == removed.id) {
                return;
            }
        }
        document->mutate(stack, [&removed](CorvaleProject& p) { p.bgm.append(removed); });
    };
    m_toast->show(message);
}

void BGMLane::replace(const BGMClip& clip, CorvaleProject& project) {
    // Only the first clip with a matching id is replaced; an unknown id leaves the project
    // unchanged.
    for (BGMClip& c : project.bgm) {
        if (c.id == clip.id) {
            c = clip;
            return;
        }
    }
}
