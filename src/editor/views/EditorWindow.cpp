/*
 * Builds the window around a CorvaleDocument it owns. The content is a centred glass card showing
 * the project name and block count above a placeholder panel, plus a toast layer and the ファイル and
 * 編集 menus. The document's project, modified and package-path signals all lead to refresh(), which
 * rewrites the title, the modified marker and the labels. Autosave failures become warning toasts.
 * Saving and closing go through two replaceable callbacks, the save-path chooser and the close
 * question. save() reports failures in the error alert and returns false, and closeEvent uses that
 * result to decide whether the window stays open.
 */
#include "editor/views/EditorWindow.h"

#include "app/AppError.h"
#include "app/Brand.h"
#include "app/ToastCenter.h"
#include "app/views/AppErrorAlert.h"
#include "app/views/ForestBackground.h"
#include "app/views/GlassSurfaces.h"
#include "app/views/LaunchIcon.h"
#include "app/views/NotBuiltPanel.h"
#include "app/views/TextStyle.h"
#include "app/views/ToastOverlay.h"
#include "document/CorvaleDocument.h"
#include "document/SessionUndoController.h"
#include "platform/AppPaths.h"
#include "platform/FileSafety.h"
#include "platform/Icons.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString untitledName = QStringLiteral("名称未設定");
} // namespace

EditorWindow::EditorWindow(std::unique_ptr<CorvaleDocument> document, QWidget* parent)
    : QMainWindow(parent), m_document(std::move(document)), m_undoStack(new QUndoStack(this)),
      m_undo(new SessionUndoController(m_undoStack, this)), m_toasts(new ToastCenter(this)),
      m_errorAlert(appErrorAlert(this)) {
    // When a close is accepted, the window is deleted, and the document it owns goes with it.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("editor"));
    setWindowIcon(LaunchIcon::icon());
    resize(1100, 760);

    // This is the default chooser. The filter suggests .corvale, but save() still appends the
    // extension if the chosen path lacks it.
    m_chooseSavePath = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("保存"), suggested,
                                            QStringLiteral("Zephil Studio プロジェクト (*.corvale)"));
    };
    // Only the save and discard buttons map to their answers. Any other way the box ends,
    // including its cancel button, yields cancel.
    m_askOnClose = [this](const QString& question) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Zephil Studio"), question,
                        QMessageBox::NoButton, this);
        box.setInformativeText(QStringLiteral("保存しないと、変更は失われます。"));
        QPushButton* save = box.addButton(QStringLiteral("保存…"), QMessageBox::AcceptRole);
        QPushButton* discard = box.addButton(QStringLiteral("保存しない"), QMessageBox::DestructiveRole);
        box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
        box.setDefaultButton(save);
        box.exec();
        if (box.clickedButton() == save) {
            return CloseAnswer::save;
        }
        if (box.clickedButton() == discard) {
            return CloseAnswer::discard;
        }
        return CloseAnswer::cancel;
    };

    // Stretches above and below centre the fixed-width card vertically.
    auto* background = new BrandBackground(this);
    auto* outer = new QVBoxLayout(background);
    outer->setContentsMargins(40, 40, 40, 40);
    outer->addStretch();
    auto* card = new GlassCard(22, background);
    card->setFixedWidth(540);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(8);
    m_name = new QLabel(card);
    m_name->setObjectName(QStringLiteral("projectName"));
    m_name->setFont(TextStyle::font(TextStyle::Style::title2, QFont::Bold));
    m_name->setWordWrap(true);
    column->addWidget(m_name);
    m_blocks = new QLabel(card);
    m_blocks->setObjectName(QStringLiteral("blockCount"));
    m_blocks->setFont(TextStyle::font(TextStyle::Style::headline));
    column->addWidget(m_blocks);
    column->addSpacing(10);
    column->addWidget(new NotBuiltPanel(
        QStringLiteral("waveform"), QStringLiteral("収録・編集画面(準備中)"),
        QStringLiteral("収録、文字起こし、ブロックの編集と書き出しは、このウィンドウに表示されます。"),
        card));
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch();
    setCentralWidget(background);
    toastLayer(background, m_toasts, 64);

    buildMenus();
    // All three document signals lead to the same full refresh, so the title, modified marker and
    // labels never disagree.
    connect(m_document.get(), &CorvaleDocument::projectChanged, this, &EditorWindow::refresh);
    connect(m_document.get(), &CorvaleDocument::modifiedChanged, this, &EditorWindow::refresh);
    connect(m_document.get(), &CorvaleDocument::packagePathChanged, this, &EditorWindow::refresh);
    connect(m_document.get(), &CorvaleDocument::autosaveFailed, this, [this](const QString& message) {
        ToastMessage toast;
        toast.text = QStringLiteral("自動保存できませんでした: ") + message;
        toast.style = ToastMessage::Style::warning;
        m_toasts->show(toast);
    });
    // The first refresh fills the title and labels before the window is shown.
    refresh();
}

EditorWindow::~EditorWindow() = default;

void EditorWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    m_new = file->addAction(Icons::icon(QStringLiteral("plus")), QStringLiteral("新規"), this,
                            &EditorWindow::newDocumentRequested);
    m_new->setShortcut(QKeySequence::New);
    m_open = file->addAction(Icons::icon(QStringLiteral("folder")), QStringLiteral("開く…"), this,
                             &EditorWindow::openDocumentRequested);
    m_open->setShortcut(QKeySequence::Open);
    file->addSeparator();
    m_save = file->addAction(QStringLiteral("保存"), this, [this] { save(); });
    m_save->setShortcut(QKeySequence::Save);
    file->addSeparator();
    m_close = file->addAction(QStringLiteral("閉じる"), this, &QWidget::close);
    m_close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));

    QMenu* edit = menuBar()->addMenu(QStringLiteral("編集(&E)"));
    // Undo and redo go through SessionUndoController rather than straight to the QUndoStack.
    m_undoAction = edit->addAction(QStringLiteral("取り消す"), m_undo, &SessionUndoController::undo);
    m_undoAction->setShortcut(QKeySequence::Undo);
    m_redoAction = edit->addAction(QStringLiteral("やり直す"), m_undo, &SessionUndoController::redo);
    m_redoAction->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    // The enabled states are set once here because the change signals fire only on later changes.
    m_undoAction->setEnabled(m_undo->canUndo());
    m_redoAction->setEnabled(m_undo->canRedo());
    connect(m_undo, &SessionUndoController::canUndoChanged, m_undoAction, &QAction::setEnabled);
    connect(m_undo, &SessionUndoController::canRedoChanged, m_redoAction, &QAction::setEnabled);
}

// A blank trimmed name falls back to the package's base name when saved, for example
// "Talk.v2.corvale" gives "Talk.v2", and to the untitled name otherwise.
QString EditorWindow::displayName() const {
    const QString name = m_document->project().name.trimmed();
    if (!m_document->packagePath().isEmpty()) {
        return name.isEmpty() ? QFileInfo(m_document->packagePath()).completeBaseName() : name;
    }
    return name.isEmpty() ? untitledName : name;
}

void EditorWindow::refresh() {
    // An unsaved project that still has the default project name (compared untrimmed) is shown as
    // untitled. Everything else goes through displayName().
    const QString name =
        m_document->packagePath().isEmpty() && m_document->project().name == CorvaleProject{}.name
            ? untitledName
            : displayName();
    // Qt shows the "[*]" placeholder only while windowModified is set.
    setWindowTitle(name + QStringLiteral("[*] — Zephil Studio"));
    setWindowModified(m_document->isModified());
    m_name->setText(name);
    const auto& blocks = m_document->project().blocks;
    m_blocks->setText(QString::number(blocks.size()) + QStringLiteral(" ブロック"));
    // The style sheet is rebuilt on every refresh, so the label's colour follows the current ink.
    m_blocks->setStyleSheet(
        QStringLiteral("color: %1;").arg(Brand::withOpacity(Brand::ink(), 0.6).name(QColor::HexArgb)));
}

void EditorWindow::showFailure(const std::exception& error, const QString& title) {
    m_errorAlert->setError(AppError::from(error, title));
}

bool EditorWindow::save() {
    try {
        // A document with a location saves in place, with no dialog and no signal.
        if (!m_document->packagePath().isEmpty()) {
            m_document->save();
            return true;
        }
        // The library folder is created first so the dialog can open in it with a suggested file
        // name built from the project's name.
        const QString base = FileSafety::safeFileName(
            m_document->project().name == CorvaleProject{}.name ? untitledName : m_document->project().name);
        AppPaths::ensureFolder(AppPaths::libraryFolder());
        // A missing chooser behaves like a cancelled dialog.
        QString path = m_chooseSavePath
                           ? m_chooseSavePath(QDir(AppPaths::libraryFolder()).filePath(base + ".corvale"))
                           : QString();
        if (path.isEmpty()) {
            return false;
        }
        // The check is case-sensitive. "Episode" becomes "Episode.corvale", and "Episode.CORVALE"
        // also gets the suffix added.
        if (!path.endsWith(QStringLiteral(".corvale"))) {
            path += QStringLiteral(".corvale");
        }
        m_document->saveAs(path);
        // This is emitted only here, after a first save gives an untitled document its location.
        emit packagePathChanged(m_document->packagePath());
        return true;
    } catch (const std::exception& e) {
        showFailure(e, QStringLiteral("保存できませんでした"));
        return false;
    }
}

void EditorWindow::closeEvent(QCloseEvent* event) {
    // An untitled document asks only when it has changes; an unchanged one closes at once.
    if (m_document->packagePath().isEmpty()) {
        if (m_document->isModified()) {
            // Without a question callback the answer is cancel, so the window stays open.
            const CloseAnswer answer = m_askOnClose
                                           ? m_askOnClose(QStringLiteral("「") + displayName() +
                                                          QStringLiteral("」への変更を保存しますか?"))
                                           : CloseAnswer::cancel;
            // The window stays open on cancel, or when "save" was chosen but save() failed or was
            // cancelled. Discard falls through to close.
            if (answer == CloseAnswer::cancel || (answer == CloseAnswer::save && !save())) {
                event->ignore();
                return;
            }
        }
    } else {
        // For a document with a location, a throwing close() leads to a question that includes the
        // error's text. A save answer retries through save(), which saves in place.
        try {
            m_document->close();
        } catch (const std::exception& e) {
            const CloseAnswer answer =
                m_askOnClose
                    ? m_askOnClose(QStringLiteral("「") + displayName() +
                                   QStringLiteral("」への変更を保存できませんでした: ") +
                                   QString::fromUtf8(e.what()) + QStringLiteral(" もう一度保存しますか?"))
                    : CloseAnswer::cancel;
            if (answer == CloseAnswer::cancel || (answer == CloseAnswer::save && !save())) {
                event->ignore();
                return;
            }
        }
    }
    // Accepting the close deletes the window because of WA_DeleteOnClose.
    event->accept();
}
