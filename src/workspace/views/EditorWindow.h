#pragma once

// The window of one open project: its document, its undo stack, its engines, its menus and every screen it
// holds.
//
// The window owns the CorvaleDocument, one QUndoStack, one ToastCenter and the EditorController (with the
// window's playback, transcription, live-caption and recording engines) for as long as it is open; every
// undoable change of the project lands on that stack. Its content is the ProjectView (recording or editing
// screen, transport bar, floating controls). Its menus: ファイル (新規, 開く…, 保存, 閉じる) and 編集
// (取り消す, やり直す) with the usual shortcuts (Ctrl+N, Ctrl+O, Ctrl+S, Ctrl+W, Ctrl+Z, Ctrl+Shift+Z).
//
// Design note
// -----------
// The window sits just under the shell and links the screens it holds: it builds them itself when it is
// made, for its own document, engines and undo stack. In the view's places: the recording screen (with the
// window's link to phone cameras and the recording tours), the block list, the whole-recording waveform (or
// seek bar), the mixer console, the music lane, the topic planner, the video pane and the video design
// screen. The sheets the transport bar asks for (show notes, short clips, the edit shortcuts, the per-channel
// noise cut) and the publish sheet of an exported episode are opened here too. The controller gets the
// services of the subsystems it cannot link (WindowServices). What the window asks of the application goes
// out as signals: a new or another package, and the shows tab for the hosting button without an episode.
//
// Failures of the editor's actions are shown in the window's alert titled "うまくいきませんでした".
//
// Saving: a document with a location saves in place (it also autosaves a few seconds after each change
// and when the window closes); an untitled one asks where to put its package first. Closing an untitled
// document with changes asks whether to save them; a save that fails keeps the window open and says why.
//
// Threads: main thread only.

#include "app/views/WindowPlacement.h"
#include "editor/EpisodeHandOver.h"
#include "workspace/views/TransportBar.h"

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QUndoStack>
#include <functional>
#include <memory>

class CameraCaptureEngine;
class CorvaleDocument;
class EditorTours;
class PhoneClipSource;
class RecordingModeView;
class EditorController;
class EditorVideoActions;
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

    // `cameras`: the application's one camera engine, which the recording screen drives; it outlives the
    // window. None: the recording screen has no local cameras.
    explicit EditorWindow(std::unique_ptr<CorvaleDocument> document, CameraCaptureEngine* cameras = nullptr,
                          QWidget* parent = nullptr);
    ~EditorWindow() override;

    CorvaleDocument* document() const { return m_document.get(); }
    QUndoStack* undoStack() const { return m_undoStack; }
    SessionUndoController* undoController() const { return m_undo; }
    ToastCenter* toastCenter() const { return m_toasts; }
    AppErrorAlert* errorAlert() const { return m_errorAlert; }

    // The name the window shows: the project's name, or "名称未設定" for an untitled one without one.
    QString displayName() const;

    EditorController* controller() const { return m_controller; }
    // The video menu's actions and the window's video export.
    EditorVideoActions* videoActions() const { return m_videoActions; }
    ProjectView* projectView() const { return m_view; }
    // The editor's own screens in the view's slots: the block list and the whole-recording strip.
    BlockListView* blockList() const { return m_blockList; }
    WaveformPane* waveformPane() const { return m_waveform; }

    // The recording screen in its place, and the guided tours over the window's screens.
    RecordingModeView* recordingScreen() const { return m_recordingScreen; }
    EditorTours* tours() const { return m_tours; }
    // The clips of the window's phone link (none when the link could not start).
    PhoneClipSource* phoneClipSource() const { return m_phoneClips; }

    // Opens a sheet the transport bar asks for (window-modal, deleted when closed); returns it.
    QDialog* openSheet(TransportBar::Sheet sheet);
    // The hosting panel in a sheet over the window (deleted when closed), with the exported episode to
    // publish or, from the hosting button, none; returns it.
    QDialog* openHosting(const std::optional<EpisodeHandOver>& episode);

    void setSavePathChooser(SavePathChooser chooser) { m_chooseSavePath = std::move(chooser); }
    void setCloseQuestion(CloseQuestion question) { m_askOnClose = std::move(question); }
    // Asks for an audio file to import as a new track; empty when cancelled.
    void setImportFileChooser(std::function<QString()> chooser) { m_chooseImportFile = std::move(chooser); }

    // The size the window opens at when the screen has room for it.
    static constexpr QSize preferredSize{1100, 760};
    // Room kept around the window for the window manager's title bar and borders.
    static constexpr QSize frameAllowance = WindowPlacement::frameAllowance;
    // Sizes the window to its preferred size, smaller where `available` (a screen's available area) is
    // smaller, and centres its frame in that area.
    void fitInto(const QRect& available);

    // Saves (asking for a place when untitled). False when cancelled or failed (the failure is shown).
    bool save();

    QAction* newAction() const { return m_new; }
    QAction* openAction() const { return m_open; }
    QAction* saveAction() const { return m_save; }
    QAction* closeAction() const { return m_close; }
    QAction* quitAction() const { return m_quit; }
    QAction* undoAction() const { return m_undoAction; }
    QAction* redoAction() const { return m_redoAction; }

signals:
    void newDocumentRequested();
    void openDocumentRequested();
    // The package was saved at a new location (first save of an untitled document).
    void packagePathChanged(const QString& packagePath);
    // "終了" (Ctrl+Q): the application quits, as from the home window.
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildMenus();
    void refresh();
    void showFailure(const std::exception& error, const QString& title);
    void importAudio();
    void installEditorScreens();
    void installScreens(CameraCaptureEngine* cameras);
    void installRecordingScreen(CameraCaptureEngine* cameras);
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
    EditorVideoActions* m_videoActions = nullptr;
    ProjectView* m_view = nullptr;
    BlockListView* m_blockList = nullptr;
    WaveformPane* m_waveform = nullptr;
    RecordingModeView* m_recordingScreen = nullptr;
    EditorTours* m_tours = nullptr;
    PhoneClipSource* m_phoneClips = nullptr;
    std::optional<QString> m_shownAudioPath;
    bool m_appeared = false;
    QAction* m_new = nullptr;
    QAction* m_open = nullptr;
    QAction* m_save = nullptr;
    QAction* m_close = nullptr;
    QAction* m_quit = nullptr;
    bool m_gutterPending = false; // the list's gutter is to follow the floating controls
    QAction* m_undoAction = nullptr;
    QAction* m_redoAction = nullptr;
};
