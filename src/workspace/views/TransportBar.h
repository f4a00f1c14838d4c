#pragma once

// The toolbar at the top of the editing screen: the play control with the playhead time and the source
// length, the tools menu "ツール", the status of the window's long jobs, the undo and redo buttons, the
// entry to the hosting screens and the switch of the topic planner; and every dialog it opens (export
// format, export finished, transcription method, preset kind, the preset picker, the file panels).
//
// The bar decides nothing itself: each control calls one operation of the window's EditorController and
// shows what the controller publishes. Screens of later subsystems (hosting, show notes, short clips, the
// edit shortcuts, video export) are asked for through `sheetRequested`; the window opens them.
//
// Threads: main thread only.

#include "editor/EpisodeHandOver.h"
#include "editor/views/EditorControls.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class EditorController;
class EditorVideoActions;
class PlaybackClock;
class QHBoxLayout;
class QLabel;
class QMenu;
class QMessageBox;
class QProgressBar;
class QToolButton;
class SessionUndoController;

// The text of the playhead: "%02d:%02d.%d" of the clock's source time (minutes not capped, tenths cut).
class TransportTimeText : public QLabel {
    Q_OBJECT

public:
    TransportTimeText(PlaybackClock* clock, QWidget* parent = nullptr);
    static QString text(double seconds);
};

// Undo and redo of the window's session undo controller.
class UndoRedoButtons : public QWidget {
    Q_OBJECT

public:
    UndoRedoButtons(SessionUndoController* undo, QWidget* parent = nullptr);
    QToolButton* undoButton() const { return m_undo; }
    QToolButton* redoButton() const { return m_redo; }

private:
    void refresh();
    QPointer<SessionUndoController> m_undo_controller;
    QToolButton* m_undo;
    QToolButton* m_redo;
};

class TransportBar : public QWidget {
    Q_OBJECT

public:
    // The screens of later subsystems the bar opens.
    enum class Sheet { showNotes, shorts, editShortcuts, channelDenoise };

    // Moves `file` where the user chooses; returns the new path, empty when cancelled. Throws on failure.
    using FileMover = std::function<QString(const QString& file)>;
    // Asks for one audio file to register as a preset; empty when cancelled.
    using FileChooser = std::function<QString()>;

    TransportBar(EditorController* controller, EditorVideoActions* video, SessionUndoController* undo,
                 QWidget* parent = nullptr);

    void setFileMover(FileMover mover) { m_moveFile = std::move(mover); }
    void setPresetFileChooser(FileChooser chooser) { m_choosePresetFile = std::move(chooser); }
    // Asks for one video file to import; empty when cancelled.
    void setVideoFileChooser(FileChooser chooser) { m_chooseVideoFile = std::move(chooser); }

    // Whether a live transcript of the take is there to adopt.
    void setHasLiveTranscript(bool has) { m_hasLiveTranscript = has; }

    // For the window and the tests.
    QAbstractButton* playButton() const { return m_play; }
    QLabel* timeLabel() const { return m_time; }
    QLabel* durationLabel() const { return m_duration; }
    QLabel* statusLabel() const { return m_statusText; }
    QToolButton* toolsButton() const { return m_tools; }
    UndoRedoButtons* undoRedo() const { return m_undoRedo; }
    QMenu* toolsMenu() const { return m_menu; }
    // Rebuilds the menu from the current state (done each time it opens).
    void rebuildToolsMenu();
    // The menu entry with this object name (after rebuildToolsMenu), or null.
    QAction* menuAction(const QString& objectName) const;

    // The dialogs, opened without blocking (tests press their buttons).
    QMessageBox* showExportFormatDialog();
    QMessageBox* showTranscribeChoice();
    QMessageBox* showExportFinished(const QString& file);
    void showSoundPicker();
    void choosePresetFile();

signals:
    void importRequested();
    void topicPanelToggled();
    void hostingRequested(const std::optional<EpisodeHandOver>& episode);
    void sheetRequested(TransportBar::Sheet sheet);
    void useLiveTranscriptRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void refreshStatus();
    void restyle();
    void saveFile(const QString& file, const QString& toastPrefix, bool reportFailure);
    QMessageBox* dialog(const QString& objectName, const QString& title, const QString& text);

    QPointer<EditorController> m_controller;
    QPointer<EditorVideoActions> m_video;
    SymbolButton* m_play = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_duration = nullptr;
    QToolButton* m_tools = nullptr;
    QMenu* m_menu = nullptr;
    QWidget* m_status = nullptr;
    BusySpinner* m_spinner = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_statusCaption = nullptr;
    QLabel* m_statusText = nullptr;
    UndoRedoButtons* m_undoRedo = nullptr;
    QToolButton* m_hosting = nullptr;
    QToolButton* m_planner = nullptr;
    QWidget* m_divider = nullptr;
    FileMover m_moveFile;
    FileChooser m_choosePresetFile;
    FileChooser m_chooseVideoFile;
    bool m_hasLiveTranscript = false;
};
