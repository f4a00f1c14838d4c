#pragma once

// The floating transport controls of the editing screen: a drag handle over a column of split, marker and
// play/stop buttons, and beside it a horizontal jog wheel that scrubs the playhead.
//
// The cluster rests 18 points from the left and 74 from the bottom of the block list it floats over; the
// handle drags it anywhere, and its offset from the resting place is kept in the preferences
// ("editorFabX", "editorFabY", shared by every window) and clamped to the list when a drag ends or the
// list is resized. A double click on the handle brings it home. The split and marker buttons are shown
// only while blocks are being edited.
//
// Docking. Floating, the cluster covers a part of the list, and the list keeps a gutter beside its rows
// where the cluster rests (on the side the cluster is nearer), so that no row lies under it at any scroll
// position. That only works while the list is tall enough for the cluster and some rows above it; on a lower
// list (a small screen with the video pane and the mixer open), and on the video design tab, where there is
// no list to float over, the cluster docks instead: the same buttons and wheel in one row, in a strip below
// the content that the content makes room for. Nothing it covers is then out of reach, and it covers nothing.
// It floats again once the list is tall enough.
//
// Threads: main thread only.

#include "editor/EditorRules.h"

#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QWidget>

class EditorController;
class QBoxLayout;
class SymbolButton;

class JogWheel : public QWidget {
    Q_OBJECT

public:
    explicit JogWheel(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {150, 56}; }
    double scroll() const { return m_wheel.scroll(); }

signals:
    // A step of the playhead, in seconds (right is forward).
    void scrubbed(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    EditorRules::JogWheel m_wheel;
    double m_pressX = 0;
    bool m_dragging = false;
};

class FloatingControls : public QWidget {
    Q_OBJECT

public:
    enum class Placement { floating, docked };

    static inline const QString fabXKey = QStringLiteral("editorFabX");
    static inline const QString fabYKey = QStringLiteral("editorFabY");
    static constexpr int leadingInset = 18;
    static constexpr int bottomInset = 74;
    // The height of the list kept free above the resting cluster before it floats.
    static constexpr int rowsRoom = 120;

    // Floats over `host` (the block list's place) and docks into `dock` (a strip with a layout, hidden
    // while the cluster floats).
    FloatingControls(EditorController* controller, QWidget* host, QWidget* dock);

    // Whether the cluster is shown at all (the editing screen of a project with blocks).
    void setShown(bool shown);
    // The split and marker buttons, and whether the cluster may float (the block list is on screen).
    void setShowEditActions(bool show);
    Placement placement() const { return m_placement; }
    // The size of the floating cluster with the buttons shown now.
    QSize floatingSize() const;
    // Where the floating cluster rests over the list's place (`host` coordinates), a drag under way left
    // out; empty while docked or hidden. The list keeps its rows clear of it.
    QRect coveredRect() const;

    // The remembered offset from the resting place.
    QPointF offset() const { return m_offset; }
    // Ends a drag of the handle by `translation` (what a mouse drag does; public for the tests).
    void dragHandleBy(QPointF translation);
    void returnHome();

    SymbolButton* splitButton() const { return m_split; }
    SymbolButton* markerButton() const { return m_marker; }
    SymbolButton* playButton() const { return m_play; }
    QWidget* handle() const { return m_handle; }
    JogWheel* jogWheel() const { return m_jog; }

signals:
    // The cluster docked or floats again, was dropped elsewhere, or its floating size changed: the list's
    // gutter follows coveredRect().
    void placementChanged();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    // Where controls of `size` float, moved by `drag` from their resting offset: never above the list's top
    // edge.
    QPoint floatingOrigin(QSize size, QPointF drag) const;
    void store();
    void clampToHost();
    // Floats or docks, as the list's room allows; deferred to the end of the current layout pass.
    void schedulePlacement();
    void updatePlacement();
    void setPlacement(Placement placement);

    QPointer<EditorController> m_controller;
    QWidget* m_host;
    QWidget* m_dock;
    QWidget* m_handle;
    QWidget* m_column;
    QBoxLayout* m_buttons;
    SymbolButton* m_split;
    SymbolButton* m_marker;
    SymbolButton* m_play;
    JogWheel* m_jog;
    QPointF m_offset;
    QPointF m_drag;
    QPointF m_pressAt;
    bool m_dragging = false;
    bool m_shown = true;
    bool m_editActions = true;
    bool m_placementPending = false;
    Placement m_placement = Placement::floating;
};
