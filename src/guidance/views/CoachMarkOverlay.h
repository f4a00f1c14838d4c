#pragma once

// Coach marks over a screen: the anchors its controls publish, and the overlay that dims the screen except
// around the current step's control, rings it, draws the gesture glyph, and shows the bubble.
//
// Only the bubble takes clicks: the dim layer is transparent for the mouse, so the user can use the real
// control while a step waits for its action. The overlay follows the anchors (scrolling, resizing) by
// re-measuring them while a tour runs.
//
// Threads: main thread only.

#include "guidance/CoachTour.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

// Controls marked under an anchor id; a later mark of the same id wins, a widget that is gone or hidden
// leaves the map. Every frame is measured when the anchors are asked for, so rows that are rebuilt and
// screens that lay themselves out anew are followed.
class TourAnchorRegistry : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    void mark(QWidget* widget, const QString& id);
    // The visible descendant of `root` with the object name `objectName` (the first one found), whichever
    // widget that is at the time of measuring.
    void markNamed(QWidget* root, const QString& objectName, const QString& id);
    // Frames a screen measures itself: `frame(id)` in `base`'s coordinates, an empty rectangle while the
    // control is not shown.
    void markMeasured(QWidget* base, const QStringList& ids, std::function<QRect(const QString&)> frame);
    // Frames in the coordinates of `host`'s window.
    TourAnchorMap anchors(const QWidget* host) const;

private:
    struct Mark {
        QString id;
        QPointer<QWidget> base;
        // The frame in `base`'s coordinates; empty: not shown.
        std::function<QRect(QWidget* base)> frame;
    };
    QList<Mark> m_marks;
};

class CoachMarkOverlay : public QObject {
    Q_OBJECT

public:
    CoachMarkOverlay(CoachTourController& controller, TourAnchorRegistry& anchors, QWidget* host);
    ~CoachMarkOverlay() override;

    QWidget* dimLayer() const { return m_dim; }
    QWidget* bubble() const { return m_bubble; }
    QPushButton* mainButton() const { return m_main; }
    QPushButton* skipButton() const { return m_skip; }
    QPushButton* suppressButton() const { return m_suppress; }
    QLabel* counterLabel() const { return m_counter; }
    // The cut-out in the host's coordinates, none without a target.
    std::optional<QRectF> targetRect() const { return m_target; }

    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CoachTourController& m_controller;
    TourAnchorRegistry& m_anchors;
    QPointer<QWidget> m_host;
    QWidget* m_dim = nullptr;
    QWidget* m_bubble = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_body = nullptr;
    QWidget* m_scriptBox = nullptr;
    QLabel* m_script = nullptr;
    QLabel* m_counter = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_main = nullptr;
    QPushButton* m_suppress = nullptr;
    QTimer* m_follow = nullptr;
    std::optional<QRectF> m_target;
    std::optional<QString> m_hint;
};
