/*
 * Files design images into the package's "Design" folder and keeps that folder in step with the
 * project and its undo history. Each import first reserves a free name through fileDesignImage,
 * which copies or writes the bytes and re-reads the folder listing. A single mutate then points
 * the project at the new name. Afterwards removeUnreferencedDesignFiles deletes only those
 * candidate files that neither the current project nor any snapshot on a remembered undo stack
 * still names, so an image stays on disk while undo can still bring it back. Show templates carry
 * settings plus image bytes, not file names.
 */
#include "document/CorvaleDocumentInternal.h"
#include "platform/FileSafety.h"

using namespace CorvaleDocumentInternal;

namespace {

// Gathers every design file name the project points at: background, frame, each foreground item,
// and the band images of captions and topic titles. Names are inserted into `names`, so calls over
// several projects build up their union.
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

// Snapshot steps may sit among a macro's children, so the walk recurses into every child. Only
// snapshots of `document` count, since one stack may also hold steps of another document.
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

// The background role maps to the background image. Every other role, foreground included, maps to
// the frame image, which matches rolePrefix's "frame".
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
    // present is true only when the entry is a real folder. A missing folder gives an empty
    // listing rather than an error.
    m_design.present = folder && QFileInfo(*folder).isDir();
    m_design.names = folder ? namesIn(*folder) : QSet<QString>();
}

QString CorvaleDocument::fileDesignImage(const QString& preferredName,
                                         const std::function<void(const QString&)>& write) {
    // writableFolder throws before anything is created when the Design entry leads out of the
    // package.
    const QString folder = writableFolder(designFolderName);
    PackageFiles::ensureFolder(folder);
    try {
        const QString name = fileUnderFreeName(folder, preferredName, {}, write);
        refreshDesignListing();
        return name;
    } catch (...) {
        // The listing is re-read on failure too, because ensureFolder may already have created the
        // folder even though no file was filed.
        refreshDesignListing();
        throw;
    }
}

QSet<QString> CorvaleDocument::referencedDesignNames() const {
    QSet<QString> names;
    collectDesignNames(m_project, names);
    // Stacks that were destroyed leave a null pointer and are skipped. Every command still on a
    // live stack counts, whether it lies on the undo side or the redo side.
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
    // Only files matching `candidate` are considered, so unrelated images in the folder survive a
    // cleanup. Removal goes through pathInside, so an entry that leads out of the folder is left
    // alone.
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
// Matches the role's plain and numbered names: for prefix "bg", "bg.png" and "bg-2.png" match,
// while "bgx.png" does not.
bool isRoleFile(const QString& name, const QString& prefix) {
    return name.startsWith(prefix + ".") || name.startsWith(prefix + "-");
}
} // namespace

QString CorvaleDocument::importDesignImage(const QString& sourcePath, DesignImageRole role,
                                           QUndoStack* undoManager) {
    // Design images need the package folder, so an untitled document refuses before anything is
    // copied.
    if (m_packagePath.isEmpty()) {
        throw DocumentErrors::corvale(21, DocumentErrors::saveFirstText());
    }
    const QString prefix = rolePrefix(role);
    // The preferred name is the role prefix plus the source's lower-case extension. For example,
    // "/x/Photo.JPG" gives "bg.jpg", and a source without an extension gets "bg.png".
    const QString name =
        fileDesignImage(prefix + "." + lowerExtensionOr(sourcePath, "png"),
                        [&](const QString& target) { PackageFiles::copyReplacing(sourcePath, target); });
    mutate(undoManager, [&](CorvaleProject& p) { designField(p, role) = name; });
    // This runs after mutate, so the new name is already referenced. Older files of the same role
    // are deleted unless the project or an undo snapshot still names them.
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
    // The name is read before the change, because afterwards the field is empty. With no previous
    // image, only the undo step is made and no file is touched.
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
    // A fresh upper-case UUID per item keeps every foreground file name distinct, so one item's
    // file never replaces another's.
    const QString preferred = "item-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + "." +
                              lowerExtensionOr(sourcePath, "png");
    const QString name = fileDesignImage(
        preferred, [&](const QString& target) { PackageFiles::copyReplacing(sourcePath, target); });
    OverlayItem item;
    item.imageName = name;
    item.placement.crop = NormRect{0, 0, 1, 1};
    // The new item shows the whole image (crop 0 to 1) in a centred region: 0.34 + 0.32 + 0.34 = 1
    // on each axis.
    item.placement.dest = NormRect{0.34, 0.34, 0.32, 0.32};
    item.placement.cornerRadius = 0;
    item.placement.contain = true;
    item.opacity = 1.0;
    item.rotation = 0;
    mutate(undoManager, [&](CorvaleProject& p) { p.videoDesign.foregroundItems.append(item); });
    return item;
}

void CorvaleDocument::removeForegroundItem(const QUuid& id, QUndoStack* undoManager) {
    // Every item with that id adds its image name. Each of those files is deleted only if nothing
    // else, undo snapshots included, still names it.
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
    // The UUID makes the new name differ from the previous band file, so the cleanup below can
    // remove the previous one by its exact name without touching the new one.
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
    // A missing name, no location, an unsafe name or an unreadable file all give no bytes, which
    // applyShowTemplate treats as no image.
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
    // Each image write or removal goes through mutate, so applying a template with a stack
    // registers up to three undo steps rather than one.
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
    // The look's design carries the names from wherever it was captured. The names just filed here
    // are saved first and put back after the copy, so the project points at this package's own
    // files.
    mutate(undoManager, [&](CorvaleProject& p) {
        const auto background = p.videoDesign.backgroundImageName;
        const auto frame = p.videoDesign.frameImageName;
        p.videoExport = look.videoExport;
        p.videoDesign = look.videoDesign;
        p.videoDesign.backgroundImageName = background;
        p.videoDesign.frameImageName = frame;
    });
}
