/*
 * Runs Qt's save and folder dialogs and remembers, for each file suffix, the folder that the last
 * save went to. startPath picks where a dialog opens: the remembered folder for the suffix, else
 * the folder of a suggested path, else Documents or the home folder. make builds a window-modal
 * save dialog from that path, with one filter and a default suffix. ask runs the dialog through
 * run and hands a non-empty choice to remember. askFolder does the same for a folder. Both read
 * and write the same preference keys: folderKeyPrefix followed by the lower-case suffix.
 */
#include "app/views/SaveDialog.h"

#include "platform/AppPaths.h"
#include "platform/Preferences.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <optional>

namespace SaveDialog {

namespace {

// The kind is the lower-cased text after the last dot: "Episode.M4A" gives "m4a", "a.tar.gz" gives
// "gz", and "notes" gives an empty kind.
QString kindOf(const QString& fileName) {
    return QFileInfo(fileName).suffix().toLower();
}

// Where a kind never saved before starts: Documents, or the home folder where there is none.
QString firstFolder() {
    const QString documents = AppPaths::documentsFolder();
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// The folder the last save of `kind` went to, while it is there.
std::optional<QString> lastFolder(const QString& kind) {
    if (kind.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<QString> folder = Preferences::shared().stringValue(folderKeyPrefix + kind);
    // A stored value that is empty, or that no longer names a folder, gives nullopt, so callers
    // fall back instead of opening on a missing folder.
    if (!folder || folder->isEmpty() || !QFileInfo(*folder).isDir()) {
        return std::nullopt;
    }
    return folder;
}

} // namespace

QString filterFor(const QString& fileName) {
    static const QList<std::pair<const char*, QString>> names = {
        {"m4a", QStringLiteral("AAC 音声")},
        {"wav", QStringLiteral("WAV 音声")},
        {"mp3", QStringLiteral("MP3 音声")},
        {"mp4", QStringLiteral("MP4 動画")},
        {"mov", QStringLiteral("QuickTime 動画")},
        {"srt", QStringLiteral("SRT 字幕")},
        {"vtt", QStringLiteral("WebVTT 字幕")},
        {"txt", QStringLiteral("テキスト")},
        {"md", QStringLiteral("Markdown テキスト")},
        {"png", QStringLiteral("PNG 画像")},
        {"corvale", QStringLiteral("Zephil Studio プロジェクト")},
    };
    const QString kind = kindOf(fileName);
    // A name without a suffix gets the catch-all filter, so the dialog does not hide every file.
    if (kind.isEmpty()) {
        return QStringLiteral("すべてのファイル (*)");
    }
    for (const auto& [suffix, name] : names) {
        if (kind == QLatin1String(suffix)) {
            return QStringLiteral("%1 (*.%2)").arg(name, kind);
        }
    }
    // Kinds not in the table are named by their upper-cased suffix: "flac" gives "FLAC ファイル
    // (*.flac)".
    return QStringLiteral("%1 ファイル (*.%2)").arg(kind.toUpper(), kind);
}

QString startPath(const QString& suggested) {
    const QFileInfo info(suggested);
    const QString name = info.fileName();
    // When a remembered folder exists, only the file name is kept: "/tmp/x/ep.srt", with
    // "/home/u/Subs" remembered for srt, gives "/home/u/Subs/ep.srt".
    if (const std::optional<QString> folder = lastFolder(kindOf(name))) {
        return QDir(*folder).filePath(name);
    }
    // A bare name such as "ep.srt" has no slash, so the working directory is never used; a path
    // with a slash keeps its own folder only while that folder exists.
    if (suggested.contains(QLatin1Char('/')) && info.absoluteDir().exists()) {
        return info.absoluteFilePath();
    }
    return QDir(firstFolder()).filePath(name);
}

void remember(const QString& savedPath) {
    const QFileInfo info(savedPath);
    const QString kind = kindOf(info.fileName());
    if (!kind.isEmpty()) {
        // The parent folder is stored under the suffix's key; a path without a suffix is not
        // stored, and lastFolder never looks up the empty kind.
        Preferences::shared().setString(folderKeyPrefix + kind, info.absolutePath());
    }
}

QFileDialog* make(QWidget* parent, const QString& title, const QString& suggested) {
    auto* dialog = new QFileDialog(parent, title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setWindowModality(Qt::WindowModal);
    const QString start = startPath(suggested);
    // The kind comes from the start path, whose name is the suggested one, so the filter and the
    // default suffix follow the suggestion.
    const QString kind = kindOf(start);
    dialog->setNameFilter(filterFor(start));
    if (!kind.isEmpty()) {
        // With a default suffix, Qt appends it when the user types a name without one.
        dialog->setDefaultSuffix(kind);
    }
    // The folder and the name are set separately, so the name field holds only the name.
    dialog->setDirectory(QFileInfo(start).absolutePath());
    dialog->selectFile(QFileInfo(start).fileName());
    return dialog;
}

namespace {

// Runs `dialog` and gives the first file chosen, or empty. Guarded: the window under the dialog may go while
// it is open, and takes the dialog with it.
QString run(QPointer<QFileDialog> dialog) {
    // exec runs a nested event loop; if the parent window is destroyed meanwhile and takes the
    // dialog with it, the QPointer turns null and nothing is read from it.
    const bool accepted = dialog->exec() == QDialog::Accepted;
    QString chosen;
    if (dialog && accepted && !dialog->selectedFiles().isEmpty()) {
        chosen = dialog->selectedFiles().constFirst();
    }
    // When the dialog is already gone, data() is null and the delete does nothing.
    delete dialog.data();
    return chosen;
}

} // namespace

QString ask(QWidget* parent, const QString& title, const QString& suggested) {
    const QString chosen = run(make(parent, title, suggested));
    // Cancelling returns empty and leaves the stored folder as it was.
    if (!chosen.isEmpty()) {
        remember(chosen);
    }
    return chosen;
}

QString askFolder(QWidget* parent, const QString& title, const QString& kind) {
    auto* dialog = new QFileDialog(parent, title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setWindowModality(Qt::WindowModal);
    // An empty kind makes lastFolder give nullopt, so the dialog starts in Documents or the home
    // folder.
    dialog->setDirectory(lastFolder(kind).value_or(firstFolder()));
    const QString picked = run(dialog);
    if (picked.isEmpty()) {
        return {};
    }
    // The chosen folder itself, not its parent, is stored under the same key that remember uses
    // for this kind, so a later file save of that suffix also starts there.
    const QString chosen = QFileInfo(picked).absoluteFilePath();
    if (!kind.isEmpty()) {
        Preferences::shared().setString(folderKeyPrefix + kind, chosen);
    }
    return chosen;
}

} // namespace SaveDialog
