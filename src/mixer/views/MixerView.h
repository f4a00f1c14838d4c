#pragma once

// The mixer console: the bottom bar of every editor window, collapsed at first.
//
// Collapsed it is one title line (ミキサー, the channel count, キュー中 or モニタリング中); expanded it adds
// a header row (input device picker and refresh, mixer memories, flattening, the headphone volume while
// something is cued) and one ChannelStripView per strip group beside the master section (master meter and
// fader, main-mix cue).
//
// Entry point for the editor window:
//     MixerView(document, recorder, undoStack, toasts, parent)
// with the window's CorvaleDocument, RecordingEngine, the editor's QUndoStack (null: no undo) and the
// window's ToastCenter (null: outcomes are not shown). All four must outlive the view. The rules live in
// MixerConsole (console()); the view only lays them out and forwards gestures.
//
// Strip widgets are kept while the group list stays the same, so a drag is never torn down by the
// project change it causes; meters repaint only on the recorder's level updates.

#include "mixer/MixerConsole.h"

#include <QList>
#include <QWidget>

class ChannelStripView;
class MixerButton;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QToolButton;
class VerticalFader;
class VerticalLevelMeter;

class MixerView : public QWidget {
    Q_OBJECT

public:
    MixerView(CorvaleDocument* document, RecordingEngine* recorder, QUndoStack* undoStack,
              ToastCenter* toasts, QWidget* parent = nullptr);

    MixerConsole* console() const { return m_console; }

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    // The parts, for tests.
    QList<ChannelStripView*> strips() const { return m_strips; }
    VerticalFader* masterFader() const { return m_masterFader; }
    VerticalLevelMeter* masterMeter() const { return m_masterMeter; }
    QString masterReadout() const;
    QString titleStatus() const;
    QString channelCountText() const;
    QComboBox* devicePicker() const { return m_devices; }
    QToolButton* refreshButton() const { return m_refresh; }
    QToolButton* memoryButton() const { return m_memoryButton; }
    QMenu* memoryMenu() const { return m_memoryMenu; }
    QPushButton* flattenButton() const { return m_flatten; }
    QWidget* monitorVolumeControl() const { return m_monitorControl; }
    QSlider* monitorVolumeSlider() const { return m_monitorSlider; }
    MixerButton* mainCueButton() const { return m_mainCue; }
    QLabel* noInputLabel() const { return m_noInput; }
    // Opens the save prompt ("ミキサーメモリーを保存"); returns at once (window-modal).
    void promptSaveMemory();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refresh();
    void refreshLevels();
    void rebuildStrips();
    void rebuildMemoryMenu();
    void refreshDevices();

    MixerConsole* m_console;
    bool m_expanded = false;
    QList<MixerConsole::StripGroup> m_groups;

    QWidget* m_titleRow;
    QLabel* m_arrow;
    QLabel* m_titleLabel;
    QLabel* m_count;
    QLabel* m_status;
    QWidget* m_panel;
    QComboBox* m_devices;
    QToolButton* m_refresh;
    QToolButton* m_memoryButton;
    QMenu* m_memoryMenu;
    QPushButton* m_flatten;
    QWidget* m_monitorControl;
    QSlider* m_monitorSlider;
    QWidget* m_body;
    QLabel* m_noInput;
    QWidget* m_stripsHost;
    QHBoxLayout* m_stripsLayout;
    QList<ChannelStripView*> m_strips;
    VerticalLevelMeter* m_masterMeter;
    VerticalFader* m_masterFader;
    QWidget* m_master;
    QLabel* m_masterReadout;
    MixerButton* m_mainCue;
};
