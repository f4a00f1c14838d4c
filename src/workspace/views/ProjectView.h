#pragma once

// The content of one project window: the recording screen while the project has no track or a take is
// being written, the editing screen otherwise, with the topic planner as a 320-point column beside it, the
// floating controls over the block list (or docked below it, or below the design screen), the editor's keys
// and the window's toasts.
//
// The editing screen, top to bottom: the transport bar, the phase indicator (録る → 整える → 出す), the tab
// row of block editing and video design (only with camera video), then either the video design editor or
// the editing body: the video preview (only with camera video) beside the whole-recording waveform, the
// music lane and the block list.
//
// Places. The window lays the screens it holds into named places (`setSlotWidget`) when it is made. The
// block list's place shows the empty state instead while the project has no blocks.
//
// Threads: main thread only.

#include <QHash>
#include <QPointer>
#include <QWidget>

class EditorController;
class EditorVideoActions;
class FloatingControls;
class QScrollArea;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
class SessionUndoController;
class TransportBar;

class ProjectView : public QWidget {
    Q_OBJECT

public:
    enum class Slot {
        recordingScreen,
        blockList,
        waveform,
        musicLane,
        videoPane,
        designEditor,
        plannerPanel,
        mixerConsole,
    };
    enum class EditorMode { blocks, design };

    ProjectView(EditorController* controller, EditorVideoActions* video, SessionUndoController* undo,
                QWidget* parent = nullptr);
    ~ProjectView() override;

    // Lays `widget` into `slot` (the view takes it over; the previous one is deleted).
    void setSlotWidget(Slot slot, QWidget* widget);
    // The screen in `slot`; null until the window laid one in.
    QWidget* slotWidget(Slot slot) const;

    TransportBar* transportBar() const { return m_bar; }
    FloatingControls* floatingControls() const { return m_fab; }
    bool isRecordingMode() const;
    bool isTopicPanelVisible() const { return m_topicPanelVisible; }
    void setTopicPanelVisible(bool visible);
    EditorMode editorMode() const { return m_mode; }
    void setEditorMode(EditorMode mode);

    // The checks of the window's appearance: the planner for planned topics, topic markers for groups.
    void windowAppeared();

signals:
    // The recording screen asks for an audio file to import.
    void importRequested();
    // The window went from the editing screen to the recording screen or back.
    void recordingModeChanged(bool isRecordingMode);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct SlotBox;
    QWidget* makeSlot(Slot slot);
    QWidget* buildEditingScreen();
    QWidget* buildPhaseStepper();
    void installKeys();
    void refresh();
    // Moves the strip the floating controls dock into below the screen in `slot`.
    void placeFabDock(Slot slot);

    QPointer<EditorController> m_controller;
    QHash<int, SlotBox*> m_slots;
    QStackedWidget* m_screens = nullptr;
    QWidget* m_recording = nullptr;
    QWidget* m_editing = nullptr;
    TransportBar* m_bar = nullptr;
    QWidget* m_tabsRow = nullptr;
    QList<QWidget*> m_tabs;
    QStackedWidget* m_body = nullptr;
    QWidget* m_editingBody = nullptr;
    QWidget* m_videoColumn = nullptr;
    QWidget* m_waveformArea = nullptr;
    QStackedWidget* m_listArea = nullptr;
    QWidget* m_emptyState = nullptr;
    QWidget* m_plannerColumn = nullptr;
    FloatingControls* m_fab = nullptr;
    QWidget* m_fabDock = nullptr;
    QScrollArea* m_mixerScroll = nullptr;
    bool m_topicPanelVisible = false;
    EditorMode m_mode = EditorMode::blocks;
    bool m_wasRecordingMode = false;
};
