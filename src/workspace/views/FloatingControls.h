#pragma once

// The floating transport controls of the editing screen: a drag handle over a column of split, marker and
// play/stop buttons, and beside it a horizontal jog wheel that scrubs the playhead.
//
// The cluster rests 18 points from the left and 74 from the bottom of the content it floats over; the
// handle drags it anywhere, and its offset from the resting place is kept in the preferences
// ("editorFabX", "editorFabY", shared by every window) and clamped to the content when a drag ends or the
// content is resized. A double click on the handle brings it home. The split and marker buttons are shown
// only while blocks are being edited.
//
// Threads: main thread only.

#include "editor/EditorRules.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>

class EditorController;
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
    static inline const QString fabXKey = QStringLiteral("editorFabX");
    static inline const QString fabYKey = QStringLiteral("editorFabY");
    static constexpr int leadingInset = 18;
    static constexpr int bottomInset = 74;

    // Floats over `host` (its parent).
    FloatingControls(EditorController* controller, QWidget* host);

    void setShowEditActions(bool show);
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    void store();
    void clampToHost();

    QPointer<EditorController> m_controller;
    QWidget* m_host;
    QWidget* m_handle;
    QWidget* m_column;
    SymbolButton* m_split;
    SymbolButton* m_marker;
    SymbolButton* m_play;
    JogWheel* m_jog;
    QPointF m_offset;
    QPointF m_drag;
    QPointF m_pressAt;
    bool m_dragging = false;
};
