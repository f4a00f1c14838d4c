#pragma once

// Show templates: a saved video look (the export options and the captioned-video design of a project, with
// the bytes of its background and frame images) under a name, kept one file per template.
//
// Design note
// -----------
// A template file is one pretty-printed JSON object in UTF-8 named by the template's id in upper case and
// the extension "zstemplate", in "ShowTemplates" under the application data folder. Keys, in this order:
// "id" (UUID text), "name", "createdAt" (seconds since 2001-01-01 00:00:00 UTC, with fraction),
// "videoExport", "videoDesign" (the project file's forms), and, only when present, "backgroundImage" and
// "frameImage" (standard Base64 of the image files' bytes, unchanged). The first five are required; other
// keys are ignored; absent or null images read as none.
//
// Templates come from other machines (imported files, a show's shared list), so their file names are
// outside text: every image name in the design that is not one safe file name (FileSafety) is dropped on
// reading (a foreground item with such a name is left out), and the template's own file is always named
// from its id. Files are written whole (FileSafety::writeAtomically): a reader sees the old or the new
// file, never a part.
//
// The store keeps no state: every call goes to the disk. A file whose name is not its stored id (copied in
// by hand) is still listed under its stored id; remove() takes every file holding that id, whatever its
// name, so a listed template can always be deleted.
//
// Threads: the store's functions are synchronous and may run on any thread; callers use the main thread
// (the files are small) and reload the list after every change.

#include "document/CorvaleDocument.h"
#include "model/VideoDesign.h"
#include "model/VideoExportOptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

struct ShowTemplate {
    QUuid id = QUuid::createUuid();
    QString name;
    QDateTime createdAt = QDateTime::currentDateTimeUtc(); // kept to the millisecond
    VideoExportOptions videoExport;
    VideoDesign videoDesign;
    std::optional<QByteArray> backgroundImage; // the image file's bytes
    std::optional<QByteArray> frameImage;

    // A new template (new id, created now) of a project's look, as CorvaleDocument::captureShowTemplate()
    // gives it; and the look to hand to CorvaleDocument::applyShowTemplate().
    static ShowTemplate of(const QString& name, const CorvaleDocument::ShowLook& look);
    CorvaleDocument::ShowLook look() const;

    // The JSON object of a template file (the shared list of a show uses the same keys).
    QByteArray toJson() const;
    // Nothing when the text is no template (not JSON, a required key missing or of the wrong type).
    static std::optional<ShowTemplate> fromJson(const QByteArray& json);

    friend bool operator==(const ShowTemplate&, const ShowTemplate&) = default;
};

namespace TemplateStore {

inline const QString folderName = QStringLiteral("ShowTemplates");
inline const QString extension = QStringLiteral("zstemplate");

// The template folder, created when missing (a failure is left for list() and save() to meet).
QString directory();

// The file name of a template: the id in upper case, ".zstemplate".
QString fileName(const QUuid& id);

// Every readable template file of the folder (exact extension "zstemplate"), newest first; equal dates in
// the folder's listing order. Unreadable files are left out. Never fails.
QList<ShowTemplate> list();

// Writes the template's file whole, replacing one of the same id. False when it could not be written.
bool save(const ShowTemplate& showTemplate);

// Removes every template file holding `id` (by its stored id, whatever the file is called). Never fails;
// a file that cannot be removed stays.
void remove(const QUuid& id);

// A template file from anywhere (an import); nothing when it cannot be read. The caller saves it.
std::optional<ShowTemplate> readFile(const QString& path);

// The file name offered when a template is shared as a file: its name as one safe file name ("テンプレート"
// when nothing of it is left), ".zstemplate".
QString sharedFileName(const ShowTemplate& showTemplate);
// Writes the template's file to `path` whole (for sharing). False when it could not be written.
bool writeFile(const ShowTemplate& showTemplate, const QString& path);

} // namespace TemplateStore
