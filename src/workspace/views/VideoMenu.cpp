/*
 * Builds the video menu's items and wires each one to a call on EditorVideoActions. It also opens
 * the export options sheet and hands a finished export to a mover, ending in a toast or an error
 * signal. fill() reads the actions' state once, so which items appear (sync, export, cancel,
 * remove) and whether export is enabled reflect that moment only; the menu has to be filled again
 * to follow later changes. Every slot captures QPointers and checks them before use, because the
 * menu and its actions can outlive the objects they act on.
 */
#include "workspace/views/VideoMenu.h"

#include "app/ToastCenter.h"
#include "audio/AudioExport.h"
#include "audio/ExportEngine.h"
#include "document/CorvaleDocument.h"
#include "editor/EditorController.h"
#include "platform/DomainError.h"
#include "platform/Icons.h"
#include "workspace/EditorVideoActions.h"
#include "workspace/views/VideoExportOptionsSheet.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>

namespace VideoMenu {

// Returns an empty string when the dialog is cancelled, which the import slot in fill() treats as
// nothing to do.
QString chooseVideoFile(QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QStringLiteral("動画を取り込み"), QDir::homePath(),
                                        QStringLiteral("動画 (*.mov *.mp4 *.m4v *.MOV *.MP4 *.M4V)"));
}

void fill(QMenu* menu, EditorVideoActions* video, QWidget* sheetParent, FileChooser chooseFile) {
    // A QPointer becomes null when the actions object is destroyed, so each slot can test it
    // instead of calling through a dangling pointer. Passing `video` as the connection context
    // also makes Qt drop the connections along with it.
    QPointer<EditorVideoActions> target = video;
    // Each item gets an object name so it can be found later by name, for example with findChild.
    auto add = [menu](const char* name, const QString& symbol, const QString& text) {
        QAction* action = menu->addAction(Icons::icon(symbol), text);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };

    // The import item is added before the track check, so when no video is attached it is the only
    // item in the menu.
    QObject::connect(add("videoImport", QStringLiteral("film"), QStringLiteral("動画を取り込み…")),
                     &QAction::triggered, video, [target, chooseFile] {
                         // A null chooser behaves like a cancelled dialog: the path is empty and
                         // no import happens.
                         const QString file = chooseFile ? chooseFile() : QString();
                         if (target && !file.isEmpty()) {
                             target->importVideo(file);
                         }
                     });
    // Without an attached track the menu ends here, with neither a separator nor a remove item.
    const auto track = video->video();
    if (!track) {
        return;
    }
    // A disabled item that only serves as a label, showing the text videoLine() builds for the
    // track.
    QAction* line = menu->addAction(EditorVideoActions::videoLine(*track));
    line->setObjectName(QStringLiteral("videoLine"));
    line->setEnabled(false);
    QObject::connect(add("videoSync", QStringLiteral("hands.clap"), QStringLiteral("クラップで同期")),
                     &QAction::triggered, video, [target] {
                         if (target) {
                             target->syncVideoByClap();
                         }
                     });
    QAction* exportItem = add("videoExport", QStringLiteral("film.stack"),
                              QStringLiteral("動画を書き出し(ブロック編集を適用)"));
    // The export item is always present once a track exists, but it is greyed out while
    // canExportVideo() is false.
    exportItem->setEnabled(video->canExportVideo());
    // The sheet parent is guarded as well; if it has been destroyed, clicking export does nothing.
    QPointer<QWidget> parent = sheetParent;
    QObject::connect(exportItem, &QAction::triggered, video, [target, parent] {
        if (target && parent) {
            openOptionsSheet(parent, target);
        }
    });
    // The cancel item exists only if an export was already running when the menu was filled.
    if (video->isExportingVideo()) {
        QObject::connect(
            add("videoCancel", QStringLiteral("xmark.circle"), QStringLiteral("動画の書き出しを中止")),
            &QAction::triggered, video, [target] {
                if (target) {
                    target->cancelVideoExport();
                }
            });
    }
    menu->addSeparator();
    QObject::connect(add("videoRemove", QStringLiteral("trash"), QStringLiteral("動画を外す")),
                     &QAction::triggered, video, [target] {
                         if (target) {
                             target->removeVideos();
                         }
                     });
}

// The sheet receives the document, its undo stack and the edited duration of the project's blocks,
// computed once at opening time.
VideoExportOptionsSheet* openOptionsSheet(QWidget* parent, EditorVideoActions* video) {
    EditorController* controller = video->controller();
    CorvaleDocument* document = controller->document();
    QPointer<EditorVideoActions> owner = video;
    // The sheet is parented to the top-level window of `parent`, not to `parent` itself.
    auto* sheet = new VideoExportOptionsSheet(document, controller->undoStack(),
                                              ExportEngine::editedDuration(document->project().blocks), {},
                                              parent->window());
    // The sheet frees itself when it closes, so the returned pointer must not be kept past that
    // point; `shown` lets the slot test whether the sheet still exists.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<VideoExportOptionsSheet> shown = sheet;
    // The sheet is the connection context, so this slot goes away together with the sheet.
    QObject::connect(sheet->exportButton(), &QAbstractButton::clicked, sheet, [owner, shown] {
        if (shown) {
            shown->accept();
        }
        if (owner && owner->controller()) {
            // The options are read from the project at click time, after accept(), so the export
            // uses whatever the project holds at that moment.
            owner->exportVideo(owner->controller()->document()->project().videoExport);
        }
    });
    // open() shows the sheet and returns at once; the function does not wait for the user.
    sheet->open();
    return sheet;
}

void offerVideo(EditorController* controller, const QString& file, const FileMover& move) {
    QString moved;
    // An exception from the mover becomes an errorOccurred signal that combines the error text
    // with keptFileText() for the original path, and no toast is shown.
    try {
        // A null mover counts as a cancelled move and produces an empty result.
        moved = move ? move(file) : QString();
    } catch (const std::exception& e) {
        emit controller->errorOccurred(QStringLiteral("保存に失敗: ") + errorText(e) + u'\n' +
                                       AudioExport::keptFileText(file));
        return;
    }
    // A cancelled move (empty path) or a missing toast center ends silently, leaving the file
    // where it was.
    if (moved.isEmpty() || !controller->toasts()) {
        return;
    }
    ToastMessage toast;
    // The toast names only the moved file's name, not its full path.
    toast.text = QStringLiteral("動画を書き出しました: ") + QFileInfo(moved).fileName();
    toast.style = ToastMessage::Style::success;
    controller->toasts()->show(toast);
}

} // namespace VideoMenu
