#include "app/views/SaveDialog.h"

#include "platform/AppPaths.h"
#include "platform/Preferences.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace SaveDialog {

namespace {

QString kindOf(const QString& fileName) {
    return QFileInfo(fileName).suffix().toLower();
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
    if (kind.isEmpty()) {
        return QStringLiteral("すべてのファイル (*)");
    }
    for (const auto& [suffix, name] : names) {
        if (kind == QLatin1String(suffix)) {
            return QStringLiteral("%1 (*.%2)").arg(name, kind);
        }
    }
    return QStringLiteral("%1 ファイル (*.%2)").arg(kind.toUpper(), kind);
}

QString startPath(const QString& suggested) {
    const QFileInfo info(suggested);
    const QString name = info.fileName();
    const QString kind = kindOf(name);
    if (!kind.isEmpty()) {
        const std::optional<QString> folder = Preferences::shared().stringValue(folderKeyPrefix + kind);
        if (folder && !folder->isEmpty() && QFileInfo(*folder).isDir()) {
            return QDir(*folder).filePath(name);
        }
    }
    if (suggested.contains(QLatin1Char('/')) && info.absoluteDir().exists()) {
        return info.absoluteFilePath();
    }
    return QDir(AppPaths::documentsFolder()).filePath(name);
}

void remember(const QString& savedPath) {
    const QFileInfo info(savedPath);
    const QString kind = kindOf(info.fileName());
    if (!kind.isEmpty()) {
        Preferences::shared().setString(folderKeyPrefix + kind, info.absolutePath());
    }
}

QFileDialog* make(QWidget* parent, const QString& title, const QString& suggested) {
    auto* dialog = new QFileDialog(parent, title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setWindowModality(Qt::WindowModal);
    const QString start = startPath(suggested);
    const QString kind = kindOf(start);
    dialog->setNameFilter(filterFor(start));
    if (!kind.isEmpty()) {
        dialog->setDefaultSuffix(kind);
    }
    dialog->setDirectory(QFileInfo(start).absolutePath());
    dialog->selectFile(QFileInfo(start).fileName());
    return dialog;
}

QString ask(QWidget* parent, const QString& title, const QString& suggested) {
    // Guarded: the window under the dialog may go while it is open, and takes the dialog with it.
    QPointer<QFileDialog> dialog = make(parent, title, suggested);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    QString chosen;
    if (dialog && accepted && !dialog->selectedFiles().isEmpty()) {
        chosen = dialog->selectedFiles().constFirst();
        remember(chosen);
    }
    delete dialog.data();
    return chosen;
}

} // namespace SaveDialog
