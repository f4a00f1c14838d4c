#pragma once

// The window of one open project: its document, its undo stack, its engines and its menus.
//
// The window owns the CorvaleDocument, one QUndoStack, one ToastCenter and the EditorController (with the
// window's playback, transcription, live-caption and recording engines) for as long as it is open; every
// undoable change of the project lands on that stack. Its content is the ProjectView (recording or editing
// screen, transport bar, floating controls). Its menus: ファイル (新規, 開く…, 保存, 閉じる) and 編集
// (取り消す, やり直す) with the usual shortcuts (Ctrl+N, Ctrl+O, Ctrl+S, Ctrl+W, Ctrl+Z, Ctrl+Shift+Z).
//
// The window lays in the screens of the block list editor itself: the block list and the whole-recording
// waveform (or seek bar) in their slots, and the edit shortcuts sheet. What the application fills in when
// it opens the window: the screens of later subsystems in the view's slots (projectView()->setSlotWidget),
// the topic and sound-preset services of the controller, the sheets the transport bar asks for
// (setSheetFactory) and the hosting screens (setHostingOpener). Until then each slot and sheet shows a
// quiet placeholder.
//
// Failures of the editor's actions are shown in the window's alert titled "うまくいきませんでした".
//
// Saving: a document with a location saves in place (it also autosaves a few seconds after each change
// and when the window closes); an untitled one asks where to put its package first. Closing an untitled
// document with changes asks whether to save them; a save that fails keeps the window open and says why.
//
// Threads: main thread only.

#include "editor/EditorServices.h"
#include "editor/views/TransportBar.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QUndoStack>
#include <functional>
#include <memory>

class CorvaleDocument;
class EditorController;
class ProjectView;
class QDialog;
class SessionUndoController;
class ToastCenter;
class AppErrorAlert;
class BlockListView;
class WaveformPane;

class EditorWindow : public QMainWindow {
    Q_OBJECT

public:
    enum class CloseAnswer { save, discard, cancel };
    // Asks the user where to save an untitled package; empty when cancelled.
    using SavePathChooser = std::function<QString(const QString& suggestedPath)>;
    // Asks whether to save changes before closing; gets the question's text.
    using CloseQuestion = std::function<CloseAnswer(const QString& question)>;

    explicit EditorWindow(std::unique_ptr<CorvaleDocument> document, QWidget* parent = nullptr);
    ~EditorWindow() override;

    CorvaleDocument* document() const { return m_document.get(); }
    QUndoStack* undoStack() const { return m_undoStack; }
    SessionUndoController* undoController() const { return m_undo; }
    ToastCenter* toastCenter() const { return m_toasts; }
    AppErrorAlert* errorAlert() const { return m_errorAlert; }

    // The name the window shows: the project's name, or "名称未設定" for an untitled one without one.
    QString displayName() const;

    EditorController* controller() const { return m_controller; }
    ProjectView* projectView() const { return m_view; }
    // The editor's own screens in the view's slots: the block list and the whole-recording strip.
    BlockListView* blockList() const { return m_blockList; }
    WaveformPane* waveformPane() const { return m_waveform; }

    // Makes the sheet the transport bar asks for (a window-modal dialog, owned by the caller's parent).
    using SheetFactory = std::function<QDialog*(QWidget* parent)>;
    void setSheetFactory(TransportBar::Sheet sheet, SheetFactory factory);
    // Opens the hosting screens, with an exported episode to publish or none.
    using HostingOpener = std::function<void(QWidget* window, const std::optional<EpisodeHandOver>& episode)>;
    void setHostingOpener(HostingOpener opener) { m_openHosting = std::move(opener); }
    // Opens a sheet (the factory's, or the placeholder sheet); returns it.
    QDialog* openSheet(TransportBar::Sheet sheet);

    void setSavePathChooser(SavePathChooser chooser) { m_chooseSavePath = std::move(chooser); }
    void setCloseQuestion(CloseQuestion question) { m_askOnClose = std::move(question); }
    // Asks for an audio file to import as a new track; empty when cancelled.
    void setImportFileChooser(std::function<QString()> chooser) { m_chooseImportFile = std::move(chooser); }

    // Saves (asking for a place when untitled). False when cancelled or failed (the failure is shown).
    bool save();

    QAction* newAction() const { return m_new; }
    QAction* openAction() const { return m_open; }
    QAction* saveAction() const { return m_save; }
    QAction* closeAction() const { return m_close; }
    QAction* undoAction() const { return m_undoAction; }
    QAction* redoAction() const { return m_redoAction; }

signals:
    void newDocumentRequested();
    void openDocumentRequested();
    // The package was saved at a new location (first save of an untitled document).
    void packagePathChanged(const QString& packagePath);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildMenus();
    void refresh();
    void showFailure(const std::exception& error, const QString& title);
    QDialog* placeholderSheet(const QString& symbol, const QString& title);
    void importAudio();
    void installEditorScreens();
    void refreshEditorScreens();

    std::unique_ptr<CorvaleDocument> m_document;
    QUndoStack* m_undoStack;
    SessionUndoController* m_undo;
    ToastCenter* m_toasts;
    AppErrorAlert* m_errorAlert;
    SavePathChooser m_chooseSavePath;
    CloseQuestion m_askOnClose;
    std::function<QString()> m_chooseImportFile;
    EditorController* m_controller = nullptr;
    ProjectView* m_view = nullptr;
    QHash<int, SheetFactory> m_sheets;
    HostingOpener m_openHosting;
    BlockListView* m_blockList = nullptr;
    WaveformPane* m_waveform = nullptr;
    std::optional<QString> m_shownAudioPath;
    bool m_appeared = false;
    QAction* m_new = nullptr;
    QAction* m_open = nullptr;
    QAction* m_save = nullptr;
    QAction* m_close = nullptr;
    QAction* m_undoAction = nullptr;
    QAction* m_redoAction = nullptr;
};
