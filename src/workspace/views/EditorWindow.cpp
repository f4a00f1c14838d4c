/*
 * Builds and runs the editor window for one document. The constructor creates the undo stack, the
 * controller and the project view, installs every screen into the view's slots, and routes the
 * controller's error, alert and consent requests to dialogs and the window's alert. The document's
 * change signals re-title the window and refresh the block list and waveform. save() writes in
 * place when the document has a package path and otherwise asks for one through a replaceable
 * chooser. closeEvent relies on the same path and stops the engines only once closing is settled.
 */
#include "workspace/views/EditorWindow.h"

#include "app/AppError.h"
#include "app/Brand.h"
#include "app/ToastCenter.h"
#include "app/views/AppErrorAlert.h"
#include "app/views/ForestBackground.h"
#include "app/views/GlassSurfaces.h"
#include "app/views/LaunchIcon.h"
#include "app/views/SaveDialog.h"
#include "app/views/TextStyle.h"
#include "app/views/ToastOverlay.h"
#include "audio/PlaybackEngine.h"
#include "audio/RecordingEngine.h"
#include "document/CorvaleDocument.h"
#include "document/SessionUndoController.h"
#include "editor/EditorController.h"
#include "editor/blocks/views/BlockListView.h"
#include "platform/AppPaths.h"
#include "platform/FileSafety.h"
#include "platform/Icons.h"
#include "transcription/TranscriptionService.h"
#include "transcription/views/ServerSettingsSheet.h"
#include "workspace/EditorVideoActions.h"
#include "workspace/views/EditorKeyGate.h"
#include "workspace/views/FloatingControls.h"
#include "workspace/views/ProjectView.h"
#include "workspace/views/WaveformPane.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// Title used when a project has neither a package path nor a name other than the default; on a
// first save it is also the base of the suggested file name.
const QString untitledName = QStringLiteral("名称未設定");

// Runs `changed` after the watched widget was moved or resized (its layout has then placed its children).
class GeometryWatcher : public QObject {
public:
    // Parenting the watcher to `watched` ties its lifetime to that widget, so the filter is
    // removed together with the widget it watches.
    GeometryWatcher(QWidget* watched, std::function<void()> changed)
        : QObject(watched), m_changed(std::move(changed)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
            m_changed();
        }
        // Returning false lets the widget still handle the event; the watcher only observes it.
        return false;
    }

private:
    std::function<void()> m_changed;
};

// Asks once whether something may be sent to the server; "送信しない" is the default button.
bool askToSend(QWidget* parent, const QString& title, const QString& text, const QString& detail) {
    // NoButton leaves the box empty, so the two buttons added below are its only choices.
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    box.setInformativeText(detail);
    QPushButton* allow = box.addButton(QStringLiteral("送信を許可"), QMessageBox::AcceptRole);
    QPushButton* refuse = box.addButton(QStringLiteral("送信しない"), QMessageBox::RejectRole);
    box.setDefaultButton(refuse);
    box.exec();
    // Any outcome other than pressing the allow button, including Escape, yields false.
    return box.clickedButton() == allow;
}

} // namespace

// The undo stack must exist before SessionUndoController takes it. Members initialise in header
// declaration order, which matches this list.
EditorWindow::EditorWindow(std::unique_ptr<CorvaleDocument> document, CameraCaptureEngine* cameras,
                           QWidget* parent)
    : QMainWindow(parent), m_document(std::move(document)), m_undoStack(new QUndoStack(this)),
      m_undo(new SessionUndoController(m_undoStack, this)), m_toasts(new ToastCenter(this)),
      m_errorAlert(appErrorAlert(this)) {
    // An accepted close destroys the window, and with it the document it owns.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("editor"));
    setWindowIcon(LaunchIcon::icon());
    resize(preferredSize);

    // These three defaults can be replaced through the setters declared in the header.
    m_chooseSavePath = [this](const QString& suggested) {
        return SaveDialog::ask(this, QStringLiteral("保存"), suggested);
    };
    m_chooseImportFile = [this] {
        return QFileDialog::getOpenFileName(
            this, QStringLiteral("音声ファイルを取り込む"), QDir::homePath(),
            QStringLiteral("オーディオ (*.wav *.mp3 *.m4a *.aif *.aiff *.flac)"));
    };
    // Three buttons map onto CloseAnswer. Closing the box any other way leaves neither save nor
    // discard clicked, so the answer is cancel.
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

    // The controller must exist before the view and every screen, because they all take it or its
    // engines.
    m_controller = new EditorController(m_document.get(), m_undoStack, m_toasts, this);
    m_videoActions = new EditorVideoActions(m_controller);
    auto* background = new BrandBackground(this);
    auto* layout = new QVBoxLayout(background);
    layout->setContentsMargins(0, 0, 0, 0);
    // The zero margins let the project view fill the branded background completely.
    m_view = new ProjectView(m_controller, m_videoActions, m_undo, background);
    layout->addWidget(m_view);
    setCentralWidget(background);
    toastLayer(background, m_toasts, 64);

    // A plain message from the controller becomes a generic AppError with a fixed title, so it
    // shows in the same alert as structured errors.
    connect(m_controller, &EditorController::errorOccurred, this, [this](const QString& message) {
        AppError error;
        error.category = AppError::Category::generic;
        error.title = QStringLiteral("うまくいきませんでした");
        error.cause = message;
        m_errorAlert->setError(error);
    });
    connect(m_controller, &EditorController::serverSettingsRequested, this,
            [this] { ServerSettingsSheet::present(this); });
    connect(m_controller, &EditorController::appErrorRaised, this,
            [this](const AppError& error) { m_errorAlert->setError(error); });
    // Editor rule violations show as validation errors. nextStep is copied only when it is
    // non-empty, otherwise AppError keeps its own default.
    connect(m_controller, &EditorController::alertRaised, this,
            [this](const EditorRules::EditorAlert& alert) {
                AppError error;
                error.category = AppError::Category::validation;
                error.title = alert.title;
                error.cause = alert.cause;
                if (!alert.nextStep.isEmpty()) {
                    error.nextStep = alert.nextStep;
                }
                m_errorAlert->setError(error);
            });
    // Both consent questions go through askToSend, so refusal is the default and anything but an
    // explicit allow counts as a no.
    m_controller->setConsentQuestion([this] {
        return askToSend(
            this, QStringLiteral("クラウドでトピックを抽出"),
            QStringLiteral("トピック抽出のため、文字起こしのテキストを Zephil Studio のサーバーへ送信します。"
                           "送信してもよろしいですか?"),
            QStringLiteral("この選択は保存されます。送信しない場合、クラウドでのトピック抽出は表示"
                           "されなくなります。"));
    });
    m_controller->setTranscriptionConsentQuestion([this] {
        return askToSend(
            this, QStringLiteral("クラウドで文字起こし"),
            QStringLiteral("文字起こしのため、録音を Zephil Studio のサーバー経由で外部の AI へ送信します。"
                           "送信してもよろしいですか?"),
            QStringLiteral("この選択は保存されます。送信しない場合、録音はこの端末で文字起こし"
                           "します。"));
    });
    // Import requests from the transport bar and from the view itself both end in importAudio.
    TransportBar* bar = m_view->transportBar();
    connect(bar, &TransportBar::sheetRequested, this,
            [this](TransportBar::Sheet sheet) { openSheet(sheet); });
    connect(bar, &TransportBar::importRequested, this, [this] { importAudio(); });
    connect(m_view, &ProjectView::importRequested, this, [this] { importAudio(); });
    connect(bar, &TransportBar::hostingRequested, this, &EditorWindow::openHosting);

    // This order matters: the screens need m_controller and m_view, and the error alert connection
    // above is already in place for any error raised while they are built.
    installEditorScreens();
    installScreens(cameras);
    buildMenus();
    // The one-key shortcuts stay out of dialogs and text fields.
    new EditorKeyGate(this);
    // Sizing happens only when the window already knows its screen; WindowPlacement is attached
    // afterwards.
    if (QScreen* at = screen()) {
        fitInto(at->availableGeometry());
    }
    // Where the last editor window was left, when there was one.
    WindowPlacement::attach(this, QStringLiteral("editor"));
    // Renaming, modifying or relocating the document all re-run refresh, so the title and the
    // modified mark stay current.
    connect(m_document.get(), &CorvaleDocument::projectChanged, this, &EditorWindow::refresh);
    connect(m_document.get(), &CorvaleDocument::modifiedChanged, this, &EditorWindow::refresh);
    connect(m_document.get(), &CorvaleDocument::packagePathChanged, this, &EditorWindow::refresh);
    connect(m_document.get(), &CorvaleDocument::autosaveFailed, this, [this](const QString& message) {
        ToastMessage toast;
        toast.text = QStringLiteral("自動保存できませんでした: ") + message;
        toast.style = ToastMessage::Style::warning;
        m_toasts->show(toast);
    });
    // Sets the title once before any document signal has fired.
    refresh();
}

EditorWindow::~EditorWindow() {
    // The screens and the engines go before the document they work on; the controller waits for its jobs.
    delete centralWidget();
    // The controller is deleted explicitly here. Without that, m_document, a member, would be
    // destroyed right after this body, while QObject children are only deleted later by the base
    // destructor.
    delete m_controller;
}

void EditorWindow::installEditorScreens() {
    // The block list and the waveform share the controller's player, so seeking in one moves the
    // other.
    m_blockList = new BlockListView(m_document.get(), m_controller->player(), m_toasts);
    // The same stack is passed for both roles, so block edits and other project edits undo in one
    // sequence.
    m_blockList->setUndoStacks(m_undoStack, m_undoStack);
    // The provider reloads the preset library on every call, so the list's choices reflect presets
    // added since the window opened. The bool is true for background-music presets.
    m_blockList->setSoundPresetProvider([this] {
        QList<BlockListView::SoundPresetChoice> choices;
        m_controller->reloadSoundPresets();
        for (const EditorSoundPreset& preset : m_controller->soundPresets()) {
            choices.append({preset.name, preset.kind == EditorSoundPreset::Kind::bgm, preset.filePath});
        }
        return choices;
    });
    // Block list failures are re-emitted as the controller's errorOccurred signal and so end up in
    // the window's alert.
    connect(m_blockList, &BlockListView::errorOccurred, m_controller, &EditorController::errorOccurred);
    connect(m_blockList, &BlockListView::transcribeSilenceRequested, m_controller,
            &EditorController::transcribeSilence);
    connect(m_controller, &EditorController::transcribingBlockIDsChanged, m_blockList,
            [this] { m_blockList->setTranscribingBlockIDs(m_controller->transcribingBlockIDs()); });
    m_view->setSlotWidget(ProjectView::Slot::blockList, m_blockList);
    // Floating over the list, the controls keep a gutter beside the rows on the side they rest nearer (the
    // leading side where they start): no row lies under them at any scroll position. Docked below the list,
    // they cover nothing.
    FloatingControls* fab = m_view->floatingControls();
    // Worked example, with gap 8: the controls, mapped into the viewport, start at x=20 with width
    // 60 (right edge 79), and the viewport is 400 wide. Then beforeRight = 79+1+8−margin =
    // 88−margin and afterLeft = 400−20+8−margin = 388−margin. The smaller value wins, so the
    // leading inset becomes 88−margin, floored at 0, and the trailing inset stays 0.
    auto keepGutter = [this, fab] {
        constexpr int gap = 8;
        const QRect covered = fab->coveredRect();
        QWidget* viewport = m_blockList->viewport();
        QWidget* host = fab->parentWidget();
        int leading = 0;
        int trailing = 0;
        // When the controls cover nothing (docked) or sit outside the list's widget tree, both
        // insets stay zero.
        if (!covered.isEmpty() && host && host->isAncestorOf(viewport)) {
            const QRect over(viewport->mapFrom(host, covered.topLeft()), covered.size());
            // Controls that do not overlap the viewport need no gutter.
            if (over.intersects(viewport->rect())) {
                const int beforeRight = over.right() + 1 + gap - BlockListView::margin;
                const int afterLeft = viewport->width() - over.left() + gap - BlockListView::margin;
                (beforeRight <= afterLeft ? leading : trailing) =
                    std::max(0, std::min(beforeRight, afterLeft));
            }
        }
        // Insets are always written, so a gutter from an earlier placement is cleared once the
        // controls stop overlapping.
        m_blockList->setSideInsets(leading, trailing);
    };
    // Once the layouts have placed the list for the new size: the gutter reads where its rows are.
    auto followControls = [this, keepGutter] {
        if (!m_gutterPending) {
            m_gutterPending = true;
            // Using the block list as the context means the queued call is dropped if the list is
            // destroyed first.
            QMetaObject::invokeMethod(
                m_blockList,
                [this, keepGutter] {
                    m_gutterPending = false;
                    keepGutter();
                },
                Qt::QueuedConnection);
        }
    };
    connect(fab, &FloatingControls::placementChanged, m_blockList, followControls);
    // Both the list and its viewport are watched, since a change of either one can shift the
    // visible rows.
    new GeometryWatcher(m_blockList, followControls);
    new GeometryWatcher(m_blockList->viewport(), followControls);
    // Computes the gutter once now, before any watcher or placement signal has fired.
    keepGutter();

    m_waveform = new WaveformPane(m_controller->player()->clock());
    // The waveform reports plain seconds; they are wrapped in SourceTime for the controller.
    connect(m_waveform, &WaveformPane::seekRequested, m_controller,
            [this](double seconds) { m_controller->seek(SourceTime(seconds)); });
    m_view->setSlotWidget(ProjectView::Slot::waveform, m_waveform);

    // The recording's path follows the package and its first track (a first save, an import, a noise cut).
    connect(m_document.get(), &CorvaleDocument::projectChanged, this, &EditorWindow::refreshEditorScreens);
    connect(m_document.get(), &CorvaleDocument::packagePathChanged, this,
            &EditorWindow::refreshEditorScreens);
    // Fills the block list and waveform for the document as it stands when the window opens.
    refreshEditorScreens();
}

void EditorWindow::refreshEditorScreens() {
    // Paths are pushed to the list and waveform only when the primary audio path differs from the
    // last one shown. This avoids reloading the waveform on every project change.
    const std::optional<QString> audio = m_controller->primaryAudioPath();
    if (audio != m_shownAudioPath) {
        m_shownAudioPath = audio;
        // An empty package path is passed as nullopt rather than an empty string.
        m_blockList->setDocumentPath(m_document->packagePath().isEmpty()
                                         ? std::nullopt
                                         : std::optional<QString>(m_document->packagePath()));
        m_blockList->setPrimaryAudioPath(audio);
        if (audio) {
            m_waveform->setFileURL(*audio);
        }
    }
    // Markers are set on every call, because a project change can edit markers without changing
    // the audio path.
    m_waveform->setMarkers(m_document->project().markers);
}

void EditorWindow::importAudio() {
    // With no chooser, or when the user cancels, the path is empty and nothing is imported.
    const QString file = m_chooseImportFile ? m_chooseImportFile() : QString();
    if (file.isEmpty()) {
        return;
    }
    m_controller->importAudioFile(file);
}

void EditorWindow::fitInto(const QRect& available) {
    // The room is the available area minus the frame allowance, kept at least 1×1. Example: if the
    // room is 1000×700, the preferred 1100×760 is bounded to 1000×700, and a 800×600 minimum hint
    // leaves it unchanged. If the room is 600×400, the minimum hint is also bounded to 600×400, so
    // the window never exceeds the room.
    const QSize room = (available.size() - frameAllowance).expandedTo(QSize(1, 1));
    const QSize size = preferredSize.boundedTo(room).expandedTo(minimumSizeHint().boundedTo(room));
    resize(size);
    // Centring uses the full available rectangle, not the reduced room.
    WindowPlacement::centre(this, available);
}

void EditorWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // windowAppeared is sent only on the first show. A window that is restored or shown again does
    // not repeat it.
    if (!m_appeared) {
        m_appeared = true;
        m_view->windowAppeared();
    }
}

void EditorWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // A window put away stops playing; nothing resumes when it comes back.
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        m_controller->player()->stop();
    }
}

void EditorWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    m_new = file->addAction(Icons::icon(QStringLiteral("plus")), QStringLiteral("新規"), this,
                            &EditorWindow::newDocumentRequested);
    m_new->setShortcut(QKeySequence::New);
    m_open = file->addAction(Icons::icon(QStringLiteral("folder")), QStringLiteral("開く…"), this,
                             &EditorWindow::openDocumentRequested);
    m_open->setShortcut(QKeySequence::Open);
    file->addSeparator();
    // The bool result is discarded here; save() already shows its own failures.
    m_save = file->addAction(QStringLiteral("保存"), this, [this] { save(); });
    m_save->setShortcut(QKeySequence::Save);
    file->addSeparator();
    // Closing from the menu goes through closeEvent, so the same save questions apply.
    m_close = file->addAction(QStringLiteral("閉じる"), this, &QWidget::close);
    m_close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    m_quit = file->addAction(Icons::icon(QStringLiteral("power")), QStringLiteral("終了"), this,
                             &EditorWindow::quitRequested);
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // QuitRole lets Qt move the action to the platform's application menu where there is one.
    m_quit->setMenuRole(QAction::QuitRole);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("編集(&E)"));
    m_undoAction = edit->addAction(QStringLiteral("取り消す"), m_undo, &SessionUndoController::undo);
    m_undoAction->setShortcut(QKeySequence::Undo);
    m_redoAction = edit->addAction(QStringLiteral("やり直す"), m_undo, &SessionUndoController::redo);
    // Redo has two shortcuts, Ctrl+Shift+Z and Ctrl+Y.
    m_redoAction->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    // The initial states are set by hand because the changed signals fire only when a state
    // changes later.
    m_undoAction->setEnabled(m_undo->canUndo());
    m_redoAction->setEnabled(m_undo->canRedo());
    connect(m_undo, &SessionUndoController::canUndoChanged, m_undoAction, &QAction::setEnabled);
    connect(m_undo, &SessionUndoController::canRedoChanged, m_redoAction, &QAction::setEnabled);
}

// Example: a saved package at "/lib/My.show.corvale" with a blank project name shows "My.show",
// since completeBaseName drops only the last suffix. An unsaved document with a blank name shows
// the untitled name.
QString EditorWindow::displayName() const {
    const QString name = m_document->project().name.trimmed();
    if (!m_document->packagePath().isEmpty()) {
        return name.isEmpty() ? QFileInfo(m_document->packagePath()).completeBaseName() : name;
    }
    return name.isEmpty() ? untitledName : name;
}

// An unsaved project that still has the default project name shows as untitled, even though its
// name is not blank. The comparison is against the untrimmed name.
void EditorWindow::refresh() {
    const QString name =
        m_document->packagePath().isEmpty() && m_document->project().name == CorvaleProject{}.name
            ? untitledName
            : displayName();
    // The "[*]" placeholder is where Qt shows the modified mark that setWindowModified toggles.
    setWindowTitle(name + QStringLiteral("[*] — Zephil Studio"));
    setWindowModified(m_document->isModified());
}

void EditorWindow::showFailure(const std::exception& error, const QString& title) {
    m_errorAlert->setError(AppError::from(error, title));
}

// The try block covers both the in-place and the first-save paths. Any std::exception becomes a
// shown alert and a false return.
bool EditorWindow::save() {
    try {
        if (!m_document->packagePath().isEmpty()) {
            m_document->save();
            return true;
        }
        // The suggested file name is built from the project name, or from the untitled name when
        // the project still has the default name, and made safe as a file name.
        const QString base = FileSafety::safeFileName(
            m_document->project().name == CorvaleProject{}.name ? untitledName : m_document->project().name);
        // The library folder is created first so the dialog can open inside it.
        AppPaths::ensureFolder(AppPaths::libraryFolder());
        QString path = m_chooseSavePath
                           ? m_chooseSavePath(QDir(AppPaths::libraryFolder()).filePath(base + ".corvale"))
                           : QString();
        if (path.isEmpty()) {
            return false;
        }
        // Example: a chosen path "Episode" becomes "Episode.corvale"; a path that already ends
        // with the extension is kept as it is.
        if (!path.endsWith(QStringLiteral(".corvale"))) {
            path += QStringLiteral(".corvale");
        }
        m_document->saveAs(path);
        // Only a first save emits this signal; saving in place keeps the same path and emits
        // nothing.
        emit packagePathChanged(m_document->packagePath());
        return true;
    } catch (const std::exception& e) {
        showFailure(e, QStringLiteral("保存できませんでした"));
        return false;
    }
}

void EditorWindow::closeEvent(QCloseEvent* event) {
    // An untitled document is asked about only when modified. A saved one is closed through the
    // document, and only a failure there leads to a question.
    if (m_document->packagePath().isEmpty()) {
        if (m_document->isModified()) {
            const CloseAnswer answer = m_askOnClose
                                           ? m_askOnClose(QStringLiteral("「") + displayName() +
                                                          QStringLiteral("」への変更を保存しますか?"))
                                           : CloseAnswer::cancel;
            // Cancel, or choosing save when the save fails or is cancelled, keeps the window open.
            // Choosing discard falls through to the shutdown below.
            if (answer == CloseAnswer::cancel || (answer == CloseAnswer::save && !save())) {
                event->ignore();
                return;
            }
        }
    } else {
        try {
            // If the document's close throws, its message is folded into the question, and
            // answering save retries through save().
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
    // The engines are stopped only after closing is decided; every path that ignores the close
    // returns before this point.
    m_controller->player()->stop();
    m_controller->recorder()->stopMonitoring();
    m_controller->transcription()->releaseEngines();
    // Accepting the close, together with WA_DeleteOnClose, leads on to the destructor.
    event->accept();
}
