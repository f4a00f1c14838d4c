#include "document/CorvaleDocument.h"

#include "document/DocumentErrors.h"
#include "document/MediaProbe.h"
#include "document/PackageFiles.h"
#include "model/JsonCodec.h"
#include "platform/AppPaths.h"
#include "platform/FileSafety.h"
#include "platform/PublishedValue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QUndoCommand>
#include <algorithm>
#include <cmath>

// One undo step: the project to put back. Undo and redo swap it with the document's current project, so
// the step registered while undoing is the redo step and the other way round, without limit.
class ProjectSnapshotCommand : public QUndoCommand {
public:
    ProjectSnapshotCommand(CorvaleDocument* document, CorvaleProject snapshot)
        : m_document(document), m_snapshot(std::move(snapshot)) {}

    void undo() override { swap(); }
    void redo() override {
        // The change is already in the project when the step is pushed.
        if (m_pushed) {
            swap();
        }
        m_pushed = true;
    }

    const CorvaleProject& snapshot() const { return m_snapshot; }
    const CorvaleDocument* document() const { return m_document; }

private:
    void swap() {
        if (!m_document) {
            return;
        }
        CorvaleProject current = m_document->project();
        m_document->setProjectFromUndo(m_snapshot);
        m_snapshot = std::move(current);
    }

    QPointer<CorvaleDocument> m_document;
    CorvaleProject m_snapshot;
    bool m_pushed = false;
};

namespace {

// The files of a media folder; an entry that leads out of the folder through a link is no part of it.
QSet<QString> namesIn(const QString& folder) {
    const QStringList list = PackageFiles::listNamesInside(folder);
    return QSet<QString>(list.begin(), list.end());
}

// A media folder of the package that leads out of it through a link is never written into.
DomainError folderLeadsOut(const QString& path) {
    return DocumentErrors::file(DocumentErrors::FileCode::unsafeName,
                                QStringLiteral("ファイルを保存できませんでした。"), path);
}

DomainError corruptPackage() {
    return DocumentErrors::file(
        DocumentErrors::FileCode::corruptPackage,
        QStringLiteral("プロジェクトを開けませんでした。ファイルが壊れているか、形式が正しくありません。"));
}

std::mutex openPackagesMutex;
QSet<QString> openPackages;

QStringList sorted(const QSet<QString>& names) {
    QStringList list(names.begin(), names.end());
    list.sort();
    return list;
}

} // namespace

CorvaleDocument::CorvaleDocument(QObject* parent) : QObject(parent) {
    m_audio.present = true;
    m_autosaveTimer.setSingleShot(true);
    connect(&m_autosaveTimer, &QTimer::timeout, this, &CorvaleDocument::autosave);
    m_mediaQueue.setMaxThreadCount(1);
}

std::unique_ptr<CorvaleDocument> CorvaleDocument::open(const QString& packagePath, QObject* parent) {
    const QString path = QDir::cleanPath(QFileInfo(packagePath).absoluteFilePath());
    const QFileInfo info(path);
    if (!info.isDir() || PackageFiles::listNames(path).isEmpty()) {
        throw corruptPackage();
    }
    // Every entry of the package is taken only where it stays inside the package.
    const std::optional<QString> projectPath = FileSafety::pathInside(path, projectFileName);
    if (!projectPath || !QFileInfo(*projectPath).isFile()) {
        throw corruptPackage();
    }
    QFile file(*projectPath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw corruptPackage();
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFile::NoError) {
        throw corruptPackage();
    }
    // A decoding failure reaches the caller as the decoder reports it.
    CorvaleProject project = CorvaleProject::fromJsonData(bytes);

    auto document = std::make_unique<CorvaleDocument>(parent);
    document->m_project = std::move(project);
    document->setPackagePath(path);
    const auto listing = [&path](const QString& folderName, MediaFolder& media) {
        if (const auto folder = FileSafety::pathInside(path, folderName)) {
            media.present = media.present || QFileInfo(*folder).isDir();
            media.names = namesIn(*folder);
        }
    };
    listing(audioFolderName, document->m_audio);
    listing(videoFolderName, document->m_video);
    listing(designFolderName, document->m_design);
    return document;
}

CorvaleDocument::~CorvaleDocument() {
    m_autosaveTimer.stop();
    m_mediaQueue.waitForDone();
    setPackagePath(QString());
    if (!m_stagingFolder.isEmpty()) {
        // Staged audio of a document that was never saved goes with it, as an untitled document does.
        QDir(m_stagingFolder).removeRecursively();
    }
}

// --- The project ---------------------------------------------------------------------------------------

void CorvaleDocument::mutate(QUndoStack* undoManager, const std::function<void(CorvaleProject&)>& change) {
    CorvaleProject before = m_project;
    change(m_project);
    projectWasChanged();
    if (undoManager) {
        rememberUndoStack(undoManager);
        undoManager->push(new ProjectSnapshotCommand(this, std::move(before)));
    }
}

void CorvaleDocument::registerUndoSnapshot(const CorvaleProject& snapshot, QUndoStack* undoManager) {
    if (!undoManager) {
        return;
    }
    rememberUndoStack(undoManager);
    undoManager->push(new ProjectSnapshotCommand(this, snapshot));
    // The change itself was written without a step; the step marks the document as changed all the same.
    markChanged();
}

void CorvaleDocument::setProjectFromUndo(const CorvaleProject& project) {
    m_project = project;
    projectWasChanged();
}

void CorvaleDocument::projectWasChanged() {
    markChanged();
    emit projectChanged();
}

void CorvaleDocument::markChanged() {
    setModified(true);
    if (!m_packagePath.isEmpty() && m_autosaveDelay > 0) {
        m_autosaveTimer.start(m_autosaveDelay);
    }
}

void CorvaleDocument::setModified(bool modified) {
    publishChange(this, m_modified, modified, &CorvaleDocument::modifiedChanged);
}

void CorvaleDocument::rememberUndoStack(QUndoStack* stack) {
    m_undoStacks.removeIf([](const QPointer<QUndoStack>& s) { return s.isNull(); });
    for (const auto& s : m_undoStacks) {
        if (s == stack) {
            return;
        }
    }
    m_undoStacks.append(stack);
}

// --- Saving ----------------------------------------------------------------------------------------------

QByteArray CorvaleDocument::encodeProject(const CorvaleProject& project) {
    return project.toJsonData(JsonFormatting::compact);
}

void CorvaleDocument::save() {
    if (m_packagePath.isEmpty()) {
        throw DocumentErrors::file(DocumentErrors::FileCode::writeFailed,
                                   QStringLiteral("保存先がまだありません。名前を付けて保存してください。"));
    }
    writePackage(m_packagePath);
    m_autosaveTimer.stop();
    setModified(false);
}

void CorvaleDocument::saveAs(const QString& packagePath) {
    const QString path = QDir::cleanPath(QFileInfo(packagePath).absoluteFilePath());
    if (path == m_packagePath) {
        save();
        return;
    }
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        throw DocumentErrors::file(
            DocumentErrors::FileCode::packageExists,
            QStringLiteral("同じ名前のファイルがすでにあります。別の名前で保存してください。"));
    }
    m_mediaQueue.waitForDone();
    // A copy to a new place takes the media along; the staged audio of an untitled document moves in.
    const QString previous = m_packagePath;
    PackageFiles::ensureFolder(path);
    try {
        if (!previous.isEmpty()) {
            for (const QString& folder : {audioFolderName, videoFolderName, designFolderName}) {
                const std::optional<QString> from = packageFolder(folder);
                if (!from || !QFileInfo(*from).isDir()) {
                    continue;
                }
                PackageFiles::ensureFolder(QDir(path).filePath(folder));
                for (const QString& name : PackageFiles::listNamesInside(*from)) {
                    PackageFiles::copyReplacing(QDir(*from).filePath(name),
                                                QDir(path).filePath(folder + "/" + name));
                }
            }
        }
        writePackage(path);
    } catch (...) {
        if (previous.isEmpty()) {
            // Audio that already moved in goes back to the staging folder before the unfinished package
            // is removed: the document still refers to it.
            std::lock_guard lock(m_mediaMutex);
            const QString audio = QDir(path).filePath(audioFolderName);
            bool allBack = true;
            for (const QString& name : PackageFiles::listNames(audio)) {
                if (!m_audio.names.contains(name) || m_audio.staged.contains(name)) {
                    continue;
                }
                try {
                    PackageFiles::moveReplacing(QDir(audio).filePath(name),
                                                QDir(stagingAudioFolder()).filePath(name));
                    m_audio.staged.insert(name);
                } catch (const DomainError&) {
                    allBack = false;
                }
            }
            if (allBack) {
                PackageFiles::removeTree(path);
            }
        }
        throw;
    }
    setPackagePath(path);
    m_autosaveTimer.stop();
    setModified(false);
    emit packagePathChanged(m_packagePath);
}

void CorvaleDocument::setPackagePath(const QString& packagePath) {
    std::lock_guard lock(openPackagesMutex);
    if (!m_packagePath.isEmpty()) {
        openPackages.remove(m_packagePath);
    }
    m_packagePath = packagePath;
    if (!m_packagePath.isEmpty()) {
        openPackages.insert(m_packagePath);
    }
}

bool CorvaleDocument::isPackageOpen(const QString& packagePath) {
    const QString path = QDir::cleanPath(QFileInfo(packagePath).absoluteFilePath());
    std::lock_guard lock(openPackagesMutex);
    return openPackages.contains(path);
}

void CorvaleDocument::close() {
    m_autosaveTimer.stop();
    m_mediaQueue.waitForDone();
    if (m_modified && !m_packagePath.isEmpty()) {
        save();
    }
}

void CorvaleDocument::setAutosaveDelay(int milliseconds) {
    m_autosaveDelay = milliseconds;
    if (milliseconds <= 0) {
        m_autosaveTimer.stop();
    }
}

void CorvaleDocument::autosave() {
    if (m_packagePath.isEmpty() || !m_modified) {
        return;
    }
    try {
        save();
    } catch (const DomainError& error) {
        emit autosaveFailed(error.localizedDescription());
    }
}

void CorvaleDocument::writePackage(const QString& packagePath) {
    const QByteArray json = encodeProject(m_project);
    const QDir dir(packagePath);
    PackageFiles::ensureFolder(packagePath);
    // An "Audio" that leads out of the package is left as it is and nothing is written through it.
    const std::optional<QString> audio = FileSafety::pathInside(packagePath, audioFolderName);
    if (!audio) {
        std::lock_guard lock(m_mediaMutex);
        if (!m_audio.staged.isEmpty()) {
            throw folderLeadsOut(dir.filePath(audioFolderName));
        }
    }
    // Renaming over a "project.json" that is a link replaces the link, never what it points to.
    PackageFiles::writeReplacing(json, dir.filePath(projectFileName));
    if (audio) {
        PackageFiles::ensureFolder(*audio);
        moveStagedAudioInto(*audio);
    }

    // What is not part of a package does not survive a save (left-over temporary files included).
    static const QStringList kept{projectFileName, audioFolderName, videoFolderName, designFolderName};
    for (const QString& name : PackageFiles::listNames(packagePath)) {
        if (!kept.contains(name)) {
            PackageFiles::removeTree(dir.filePath(name));
        }
    }
    // A partly written project file of an interrupted save is hidden; it goes too.
    PackageFiles::removePartialFiles(packagePath);
}

void CorvaleDocument::moveStagedAudioInto(const QString& audioFolder) {
    std::lock_guard lock(m_mediaMutex);
    if (m_audio.staged.isEmpty()) {
        return;
    }
    for (const QString& name : sorted(m_audio.staged)) {
        const QString target = QDir(audioFolder).filePath(name);
        if (QFileInfo::exists(target)) {
            throw DocumentErrors::file(
                DocumentErrors::FileCode::packageExists,
                QStringLiteral("音声ファイル「%1」を移せませんでした。同じ名前のファイルがあります。")
                    .arg(name));
        }
        PackageFiles::moveReplacing(QDir(m_stagingFolder).filePath(name), target);
        m_audio.staged.remove(name);
    }
    QDir(m_stagingFolder).removeRecursively();
    m_stagingFolder.clear();
}

QString CorvaleDocument::stagingAudioFolder() {
    // Called with m_mediaMutex held.
    if (m_stagingFolder.isEmpty()) {
        m_stagingFolder =
            QDir(AppPaths::temporaryFolder())
                .filePath(QStringLiteral("staging-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        PackageFiles::ensureFolder(m_stagingFolder);
    }
    return m_stagingFolder;
}

// --- Media listings -----------------------------------------------------------------------------------

QStringList CorvaleDocument::audioFiles() const {
    std::lock_guard lock(m_mediaMutex);
    return sorted(m_audio.names);
}

QStringList CorvaleDocument::videoFiles() const {
    std::lock_guard lock(m_mediaMutex);
    return sorted(m_video.names);
}

QStringList CorvaleDocument::designFiles() const {
    std::lock_guard lock(m_mediaMutex);
    return sorted(m_design.names);
}

bool CorvaleDocument::hasVideoFolder() const {
    std::lock_guard lock(m_mediaMutex);
    return m_video.present;
}

bool CorvaleDocument::hasDesignFolder() const {
    std::lock_guard lock(m_mediaMutex);
    return m_design.present;
}

std::optional<QString> CorvaleDocument::audioFilePath(const QString& name) const {
    std::lock_guard lock(m_mediaMutex);
    if (!m_audio.names.contains(name)) {
        return std::nullopt;
    }
    if (m_audio.staged.contains(name)) {
        return FileSafety::pathInside(m_stagingFolder, name);
    }
    return mediaFile(audioFolderName, name);
}

// --- Media helpers ----------------------------------------------------------------------------------------

namespace {

QString baseNameOf(const QString& path) {
    return QFileInfo(path).completeBaseName();
}

QString lowerExtensionOr(const QString& path, const QString& fallback) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix.isEmpty() ? fallback : suffix;
}

double sampleRateOf(const QString& mainAudioPath) {
    const MediaProbeResult probe = MediaProbe::probe(mainAudioPath);
    if (probe.audioStreams == 0 || probe.sampleRate <= 0) {
        throw DocumentErrors::file(DocumentErrors::FileCode::mediaFailed,
                                   QStringLiteral("録音ファイルを開けませんでした。"));
    }
    return probe.sampleRate;
}

// Reserves a free name for `preferred` in `folder` and has `write` fill that file; the reservation goes
// again when the writing fails.
QString fileUnderFreeName(const QString& folder, const QString& preferred,
                          const std::function<bool(const QString&)>& alsoTaken,
                          const std::function<void(const QString& target)>& write) {
    const QString name = PackageFiles::reserveName(folder, preferred, alsoTaken);
    const QString target = QDir(folder).filePath(name);
    try {
        write(target);
    } catch (...) {
        QFile::remove(target);
        throw;
    }
    return name;
}

DomainError missingService(const QString& what) {
    return DocumentErrors::file(DocumentErrors::FileCode::mediaFailed,
                                QStringLiteral("%1はこの環境ではまだ使えません。").arg(what));
}

void collectDesignNames(const CorvaleProject& project, QSet<QString>& names) {
    const VideoDesign& design = project.videoDesign;
    if (design.backgroundImageName) {
        names.insert(*design.backgroundImageName);
    }
    if (design.frameImageName) {
        names.insert(*design.frameImageName);
    }
    for (const OverlayItem& item : design.foregroundItems) {
        names.insert(item.imageName);
    }
    if (design.telop.bandImageName) {
        names.insert(*design.telop.bandImageName);
    }
    if (design.topicTitle.style.bandImageName) {
        names.insert(*design.topicTitle.style.bandImageName);
    }
}

void collectFromCommand(const QUndoCommand* command, const CorvaleDocument* document, QSet<QString>& names) {
    if (const auto* snapshot = dynamic_cast<const ProjectSnapshotCommand*>(command)) {
        if (snapshot->document() == document) {
            collectDesignNames(snapshot->snapshot(), names);
        }
    }
    for (int i = 0; i < command->childCount(); ++i) {
        collectFromCommand(command->child(i), document, names);
    }
}

std::optional<QString>& designField(CorvaleProject& project, CorvaleDocument::DesignImageRole role) {
    return role == CorvaleDocument::DesignImageRole::background ? project.videoDesign.backgroundImageName
                                                                : project.videoDesign.frameImageName;
}

QString rolePrefix(CorvaleDocument::DesignImageRole role) {
    return role == CorvaleDocument::DesignImageRole::background ? QStringLiteral("bg")
                                                                : QStringLiteral("frame");
}

TelopStyle& bandStyle(CorvaleProject& project, CorvaleDocument::BandStyle style) {
    return style == CorvaleDocument::BandStyle::captions ? project.videoDesign.telop
                                                         : project.videoDesign.topicTitle.style;
}

} // namespace

template <typename T, typename Work, typename Finish>
QFuture<T> CorvaleDocument::runQueued(Work work, Finish finish) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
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
                    if constexpr (std::is_void_v<T>) {
                        finish(*intermediate);
                    } else {
                        promise->addResult(finish(*intermediate));
                    }
                } catch (...) {
                    promise->setException(std::current_exception());
                }
                promise->finish();
            },
            Qt::QueuedConnection);
    });
    return future;
}

std::optional<QString> CorvaleDocument::packageFolder(const QString& folderName) const {
    if (m_packagePath.isEmpty()) {
        return std::nullopt;
    }
    return FileSafety::pathInside(m_packagePath, folderName);
}

QString CorvaleDocument::writableFolder(const QString& folderName) const {
    const std::optional<QString> folder = packageFolder(folderName);
    if (!folder) {
        throw folderLeadsOut(QDir(m_packagePath).filePath(folderName));
    }
    return *folder;
}

std::optional<QString> CorvaleDocument::mediaFile(const QString& folderName, const QString& name) const {
    const std::optional<QString> folder = packageFolder(folderName);
    if (!folder) {
        return std::nullopt;
    }
    return FileSafety::pathInside(*folder, name);
}

// --- Audio -----------------------------------------------------------------------------------------------

QString CorvaleDocument::registerAudio(const QString& sourcePath, const QString& preferredName) {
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
    const MediaProbeResult probe = MediaProbe::probe(sourcePath);
    std::optional<int> channelCount;
    if (probe.audioStreams > 0 && probe.audioChannels > 0) {
        channelCount = probe.audioChannels;
    }
    if (!QFileInfo(sourcePath).isFile()) {
        throw DocumentErrors::file(DocumentErrors::FileCode::readFailed,
                                   QStringLiteral("ファイルを読み込めませんでした。"), sourcePath);
    }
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
    const double duration = services.convertToWav(musicPath, temporary.path(), rate);
    const QString fileName = registerAudio(temporary.path(), "bgm-" + baseNameOf(musicPath) + ".wav");
    BGMClip clip;
    clip.name = baseNameOf(musicPath);
    clip.fileName = fileName;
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
    block.start = 0;
    block.end = duration;
    block.text = presetName;
    block.kind = BlockKind::sound;
    block.sourceFileName = fileName;
    mutate(undoManager, [&](CorvaleProject& p) {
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
    const QString sourceName = first.denoisedFromFileName.value_or(first.fileName);
    if (m_packagePath.isEmpty()) {
        throw DocumentErrors::corvale(31, DocumentErrors::saveFirstWithKeysText());
    }
    const auto sourcePath = mediaFile(audioFolderName, sourceName);
    if (!sourcePath || !QFileInfo(*sourcePath).isFile()) {
        throw DocumentErrors::corvale(31, DocumentErrors::saveFirstWithKeysText());
    }
    const auto services = DocumentServices::audio();
    if (!services.denoise) {
        throw missingService(QStringLiteral("ノイズ除去"));
    }
    DocumentServices::DenoiseRequest request;
    request.source = *sourcePath;
    for (const TranscriptBlock& block : m_project.blocks) {
        if (block.kind == BlockKind::silence) {
            request.noiseRanges.append({block.start, block.end});
        }
    }
    request.amount = amount;
    request.amounts = amounts;
    request.voicePrint = protectVoice;
    request.voiceProtection = protectVoice ? 0.7 : 0.0;
    request.progress = std::move(progress);
    const QUuid trackID = first.id;
    const QString preferred = baseNameOf(sourceName) + "-denoised.wav";
    QPointer<QUndoStack> stack(undoManager);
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
            ensureStrips(m_project, std::max(int(levels.size()), channelCount));
            const CorvaleProject snapshot = m_project;
            QList<ChannelStrip>& strips = *m_project.mixerStrips;
            QList<qsizetype> active;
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
                    const double target = std::min(2.0, std::pow(10.0, (reference - levels[i].rmsDB) / 20.0));
                    if (std::abs(strips[i].trim - target) > 0.001) {
                        ++changed;
                    }
                    strips[i].trim = target;
                }
            }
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
                m_video.names = namesIn(folder);
            }
            const MediaProbeResult probe = MediaProbe::probe(QDir(folder).filePath(fileName));
            VideoTrack track;
            track.name = name.value_or(baseNameOf(sourcePath));
            track.fileName = fileName;
            track.offset = offset;
            track.width = probe.videoStreams > 0 ? probe.width : 0;
            track.height = probe.videoStreams > 0 ? probe.height : 0;
            return track;
        },
        [this, stack, append](const VideoTrack& track) {
            mutate(stack.data(), [&](CorvaleProject& p) {
                if (append) {
                    p.videoTracks.append(track);
                } else {
                    p.videoTracks = {track};
                }
            });
            return track;
        });
}

// --- Design images -----------------------------------------------------------------------------------------

std::optional<QString> CorvaleDocument::designImagePath(const std::optional<QString>& name) const {
    if (!name || m_packagePath.isEmpty()) {
        return std::nullopt;
    }
    return mediaFile(designFolderName, *name);
}

void CorvaleDocument::refreshDesignListing() {
    const std::optional<QString> folder = packageFolder(designFolderName);
    std::lock_guard lock(m_mediaMutex);
    m_design.present = folder && QFileInfo(*folder).isDir();
    m_design.names = folder ? namesIn(*folder) : QSet<QString>();
}

QString CorvaleDocument::fileDesignImage(const QString& preferredName,
                                         const std::function<void(const QString&)>& write) {
    const QString folder = writableFolder(designFolderName);
    PackageFiles::ensureFolder(folder);
    try {
        const QString name = fileUnderFreeName(folder, preferredName, {}, write);
        refreshDesignListing();
        return name;
    } catch (...) {
        refreshDesignListing();
        throw;
    }
}

QSet<QString> CorvaleDocument::referencedDesignNames() const {
    QSet<QString> names;
    collectDesignNames(m_project, names);
    for (const auto& stack : m_undoStacks) {
        if (!stack) {
            continue;
        }
        for (int i = 0; i < stack->count(); ++i) {
            collectFromCommand(stack->command(i), this, names);
        }
    }
    return names;
}

void CorvaleDocument::removeUnreferencedDesignFiles(const std::function<bool(const QString&)>& candidate) {
    const std::optional<QString> folder = packageFolder(designFolderName);
    if (!folder) {
        return;
    }
    const QSet<QString> referenced = referencedDesignNames();
    for (const QString& name : PackageFiles::listNames(*folder)) {
        if (candidate(name) && !referenced.contains(name)) {
            if (const auto path = FileSafety::pathInside(*folder, name)) {
                PackageFiles::removeFile(*path);
            }
        }
    }
    refreshDesignListing();
}

namespace {
bool isRoleFile(const QString& name, const QString& prefix) {
    return name.startsWith(prefix + ".") || name.startsWith(prefix + "-");
}
} // namespace

QString CorvaleDocument::importDesignImage(const QString& sourcePath, DesignImageRole role,
                                           QUndoStack* undoManager) {
    if (m_packagePath.isEmpty()) {
        throw DocumentErrors::corvale(21, DocumentErrors::saveFirstText());
    }
    const QString prefix = rolePrefix(role);
    const QString name =
        fileDesignImage(prefix + "." + lowerExtensionOr(sourcePath, "png"),
                        [&](const QString& target) { PackageFiles::copyReplacing(sourcePath, target); });
    mutate(undoManager, [&](CorvaleProject& p) { designField(p, role) = name; });
    removeUnreferencedDesignFiles([&](const QString& n) { return isRoleFile(n, prefix); });
    return name;
}

QString CorvaleDocument::writeDesignImageData(const QByteArray& png, DesignImageRole role,
                                              QUndoStack* undoManager) {
    if (m_packagePath.isEmpty()) {
        throw DocumentErrors::corvale(22, DocumentErrors::saveFirstText());
    }
    const QString prefix = rolePrefix(role);
    const QString name = fileDesignImage(
        prefix + ".png", [&](const QString& target) { PackageFiles::writeReplacing(png, target); });
    mutate(undoManager, [&](CorvaleProject& p) { designField(p, role) = name; });
    removeUnreferencedDesignFiles([&](const QString& n) { return isRoleFile(n, prefix); });
    return name;
}

void CorvaleDocument::removeDesignImage(DesignImageRole role, QUndoStack* undoManager) {
    const std::optional<QString> previous = designField(m_project, role);
    mutate(undoManager, [&](CorvaleProject& p) { designField(p, role).reset(); });
    if (previous) {
        removeUnreferencedDesignFiles([&](const QString& n) { return n == *previous; });
    }
}

OverlayItem CorvaleDocument::addForegroundItem(const QString& sourcePath, QUndoStack* undoManager) {
    if (m_packagePath.isEmpty()) {
        throw DocumentErrors::corvale(23, DocumentErrors::saveFirstText());
    }
    const QString preferred = "item-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + "." +
                              lowerExtensionOr(sourcePath, "png");
    const QString name = fileDesignImage(
        preferred, [&](const QString& target) { PackageFiles::copyReplacing(sourcePath, target); });
    OverlayItem item;
    item.imageName = name;
    item.placement.crop = NormRect{0, 0, 1, 1};
    item.placement.dest = NormRect{0.34, 0.34, 0.32, 0.32};
    item.placement.cornerRadius = 0;
    item.placement.contain = true;
    item.opacity = 1.0;
    item.rotation = 0;
    mutate(undoManager, [&](CorvaleProject& p) { p.videoDesign.foregroundItems.append(item); });
    return item;
}

void CorvaleDocument::removeForegroundItem(const QUuid& id, QUndoStack* undoManager) {
    QSet<QString> removed;
    for (const OverlayItem& item : m_project.videoDesign.foregroundItems) {
        if (item.id == id) {
            removed.insert(item.imageName);
        }
    }
    mutate(undoManager, [&](CorvaleProject& p) {
        p.videoDesign.foregroundItems.removeIf([&](const OverlayItem& item) { return item.id == id; });
    });
    removeUnreferencedDesignFiles([&](const QString& n) { return removed.contains(n); });
}

QString CorvaleDocument::importTelopBandImage(const QString& sourcePath, BandStyle style,
                                              QUndoStack* undoManager) {
    if (m_packagePath.isEmpty()) {
        throw DocumentErrors::corvale(24, DocumentErrors::saveFirstText());
    }
    const std::optional<QString> previous = bandStyle(m_project, style).bandImageName;
    const QString preferred = "band-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + "." +
                              lowerExtensionOr(sourcePath, "png");
    const QString name = fileDesignImage(
        preferred, [&](const QString& target) { PackageFiles::copyReplacing(sourcePath, target); });
    mutate(undoManager, [&](CorvaleProject& p) { bandStyle(p, style).bandImageName = name; });
    if (previous) {
        removeUnreferencedDesignFiles([&](const QString& n) { return n == *previous; });
    }
    return name;
}

void CorvaleDocument::removeTelopBandImage(BandStyle style, QUndoStack* undoManager) {
    const std::optional<QString> previous = bandStyle(m_project, style).bandImageName;
    mutate(undoManager, [&](CorvaleProject& p) { bandStyle(p, style).bandImageName.reset(); });
    if (previous) {
        removeUnreferencedDesignFiles([&](const QString& n) { return n == *previous; });
    }
}

CorvaleDocument::ShowLook CorvaleDocument::captureShowTemplate() const {
    auto read = [this](const std::optional<QString>& name) -> std::optional<QByteArray> {
        const auto path = designImagePath(name);
        if (!path) {
            return std::nullopt;
        }
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return file.readAll();
    };
    ShowLook look;
    look.videoExport = m_project.videoExport;
    look.videoDesign = m_project.videoDesign;
    look.backgroundImage = read(m_project.videoDesign.backgroundImageName);
    look.frameImage = read(m_project.videoDesign.frameImageName);
    return look;
}

void CorvaleDocument::applyShowTemplate(const ShowLook& look, QUndoStack* undoManager) {
    if (look.backgroundImage) {
        writeDesignImageData(*look.backgroundImage, DesignImageRole::background, undoManager);
    } else {
        removeDesignImage(DesignImageRole::background, undoManager);
    }
    if (look.frameImage) {
        writeDesignImageData(*look.frameImage, DesignImageRole::foreground, undoManager);
    } else {
        removeDesignImage(DesignImageRole::foreground, undoManager);
    }
    mutate(undoManager, [&](CorvaleProject& p) {
        const auto background = p.videoDesign.backgroundImageName;
        const auto frame = p.videoDesign.frameImageName;
        p.videoExport = look.videoExport;
        p.videoDesign = look.videoDesign;
        p.videoDesign.backgroundImageName = background;
        p.videoDesign.frameImageName = frame;
    });
}
