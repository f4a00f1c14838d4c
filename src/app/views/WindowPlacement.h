#pragma once

// Where a top-level window opens: where the window of its kind was when last moved, resized or closed, or,
// the first time, at its first-use size in the middle of the available area of its screen.
//
// The place is kept in the preferences under "windowGeometry.<kind>": the window's own area (x, y, width,
// height, its frame left out) and whether it was maximised. A place on a screen that has gone is forgotten;
// one that reaches past its screen's available area is moved and cut to fit it. It is written a moment after
// the user stops moving or resizing the window and at once when the window closes or hides; a window that was
// never shown writes nothing. A second window of a kind that would open exactly on top of one already
// showing opens a little down and to the right of it.
//
// Threads: main thread.

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>

class QWidget;

class WindowPlacement : public QObject {
    Q_OBJECT

public:
    static inline const QString keyPrefix = QStringLiteral("windowGeometry.");
    // Room kept around a window for the window manager's title bar and borders when it is centred.
    static constexpr QSize frameAllowance{4, 36};
    // How far a window opened on top of another of its kind moves down and to the right.
    static constexpr int cascadeStep = 32;

    // Places `window` (not shown yet) and keeps its place from now on; the object is owned by the window.
    // Without a stored place the window keeps its size and is centred.
    static WindowPlacement* attach(QWidget* window, const QString& kind);

    // Whether the window opened where a stored place put it.
    bool restored() const { return m_restored; }
    // Writes the window's place now.
    void store();

    // Moves `window`'s frame (its size plus frameAllowance) to the middle of `available`, or to its top left
    // when the window is larger.
    static void centre(QWidget* window, const QRect& available);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowPlacement(QWidget* window, const QString& kind);
    void restoreOrCentre();

    QWidget* m_window;
    QString m_key;
    QTimer m_settle;
    bool m_restored = false;
    bool m_shown = false; // shown once: from then on its place is the user's
};
