#pragma once

// The engine of the coach tours: the steps of one tour, the controller that knows which step shows and how
// the tour ended, the merge rule of anchor maps, and where the overlay puts its cut-out, glyphs and bubble.

#include "recording/RecordingServices.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

// TourStep, one step of a tour, is the recording screens' type (they are built before the guidance and name
// it in their tour interface), so that the recording and the editing tours run on the same controller.

class CoachTourController : public QObject {
    Q_OBJECT

public:
    explicit CoachTourController(QObject* parent = nullptr);
    ~CoachTourController() override;

    const QList<TourStep>& steps() const { return m_steps; }
    qint64 index() const { return m_index; }
    bool isActive() const { return m_active; }
    std::optional<TourStep> current() const;
    bool isLast() const { return m_index >= m_steps.size() - 1; }

    // An empty list changes nothing, and so does a start while another controller's tour is running: one
    // tour at a time. Otherwise the new tour starts at its first step; a callback stored before is dropped
    // without being called.
    void start(const QList<TourStep>& steps, std::function<void(bool suppressed)> onFinish);
    // The next step, or the normal end on the last.
    void advance();
    // Ends the running tour; the callback (cleared first, so it may start another tour) gets `suppressed`.
    void finish(bool suppressed);
    // Ends the running tour without its callback: nothing is stored (its screen went away).
    void drop();

    // Whether any controller's tour is running.
    static bool anyActive();

signals:
    void changed();

private:
    QList<TourStep> m_steps;
    qint64 m_index = 0;
    bool m_active = false;
    std::function<void(bool)> m_onFinish;
};

using TourAnchorMap = QMap<QString, QRectF>;

namespace TourAnchors {
// Merges `next` into `value`; for an id in both, `next` wins.
void reduce(TourAnchorMap& value, const TourAnchorMap& next);
} // namespace TourAnchors

struct CoachMarkGlyph {
    QString symbol;
    QPointF centre;
};

// Where the overlay draws, in its own coordinates.
namespace CoachMarkLayout {
// The anchor grown by 6 points on every side, moved by -overlayOrigin; none without an anchor.
std::optional<QRectF> target(const TourStep& step, const TourAnchorMap& anchors,
                             const QPointF& overlayOrigin);
double bubbleWidth(double overlayWidth);
double assumedHalfHeight(const TourStep& step);
QPointF bubbleCentre(const QSizeF& overlay, const std::optional<QRectF>& target, const TourStep& step);
QList<CoachMarkGlyph> glyphs(const std::optional<QString>& hint, const QRectF& target);
// "とばす" for a step that waits, "はじめる" on the last, otherwise "次へ".
QString mainButtonTitle(const TourStep& step, bool isLast);
QString counter(qint64 index, qint64 count);
} // namespace CoachMarkLayout
