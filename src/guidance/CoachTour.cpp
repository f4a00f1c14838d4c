/*
 * Runs one coach tour per controller and keeps a process-wide set of running controllers, so only
 * one tour starts at a time. start fills the steps and joins the set. advance moves through the
 * steps and ends with finish(false). finish and drop leave the set and emit changed. The overlay's
 * geometry comes from plain functions of the current step and the anchor map.
 */
#include "guidance/CoachTour.h"

#include <QSet>
#include <QSizeF>
#include <algorithm>

namespace {

// The controllers whose tour runs (main thread only).
QSet<const CoachTourController*>& running() {
    static QSet<const CoachTourController*> set;
    return set;
}

} // namespace

CoachTourController::CoachTourController(QObject* parent) : QObject(parent) {}

CoachTourController::~CoachTourController() {
    running().remove(this);
}

bool CoachTourController::anyActive() {
    return !running().isEmpty();
}

std::optional<TourStep> CoachTourController::current() const {
    if (!m_active || m_index < 0 || m_index >= m_steps.size()) {
        return std::nullopt;
    }
    return m_steps[m_index];
}

void CoachTourController::start(const QList<TourStep>& steps, std::function<void(bool)> onFinish) {
    // The same controller may restart while it is active, because m_active lets it through even
    // though anyActive() is true. A different controller is refused.
    if (steps.isEmpty() || (!m_active && anyActive())) {
        return;
    }
    m_steps = steps;
    m_onFinish = std::move(onFinish);
    m_index = 0;
    m_active = true;
    running().insert(this);
    emit changed();
}

void CoachTourController::advance() {
    if (!m_active) {
        return;
    }
    if (m_index < m_steps.size() - 1) {
        ++m_index;
        emit changed();
        return;
    }
    finish(false);
}

void CoachTourController::finish(bool suppressed) {
    if (!m_active) {
        return;
    }
    m_active = false;
    running().remove(this);
    // Moved out and cleared before changed and the callback. The controller has already left the
    // running set, so the callback can start a new tour.
    std::function<void(bool)> callback = std::move(m_onFinish);
    m_onFinish = nullptr;
    emit changed();
    if (callback) {
        callback(suppressed);
    }
}

void CoachTourController::drop() {
    if (!m_active) {
        return;
    }
    m_active = false;
    running().remove(this);
    m_onFinish = nullptr;
    emit changed();
}

namespace TourAnchors {
void reduce(TourAnchorMap& value, const TourAnchorMap& next) {
    for (auto it = next.cbegin(); it != next.cend(); ++it) {
        value.insert(it.key(), it.value());
    }
}
} // namespace TourAnchors

namespace CoachMarkLayout {

std::optional<QRectF> target(const TourStep& step, const TourAnchorMap& anchors, const QPointF& origin) {
    const auto it = anchors.constFind(step.anchor());
    if (it == anchors.cend()) {
        return std::nullopt;
    }
    // Example: anchor (100, 50, 40×20) with origin (10, 10) gives (84, 34, 52×32).
    return it.value().translated(-origin).adjusted(-6, -6, 6, 6);
}

double bubbleWidth(double overlayWidth) {
    // Leaves 16 points of margin on each side, capped at 360: an overlay 300 wide gives 268.
    return std::min(overlayWidth - 32, 360.0);
}

double assumedHalfHeight(const TourStep& step) {
    return step.script ? 190 : 90;
}

QPointF bubbleCentre(const QSizeF& overlay, const std::optional<QRectF>& t, const TourStep& step) {
    const double W = overlay.width();
    const double H = overlay.height();
    const double w = bubbleWidth(W);
    const double h = assumedHalfHeight(step);
    double x = W / 2;
    double y = H / 2;
    if (t) {
        x = t->center().x();
        // Example: overlay 400×800, a non-script step (h 90), target bottom 120 above the middle:
        // y = 226, inside [102, 698]. Width 360 clamps x into [196, 204].
        y = t->center().y() < H / 2 ? t->bottom() + h + 16 : t->top() - h - 16;
        y = std::max(y, h + 12);
        y = std::min(y, H - h - 12);
    }
    x = std::max(x, w / 2 + 16);
    x = std::min(x, W - w / 2 - 16);
    return {x, y};
}

QList<CoachMarkGlyph> glyphs(const std::optional<QString>& hint, const QRectF& t) {
    if (hint == QStringLiteral("trim")) {
        return {{QStringLiteral("arrow.left"), QPointF(t.left() + 14, t.center().y())},
                {QStringLiteral("arrow.right"), QPointF(t.right() - 14, t.center().y())}};
    }
    if (hint == QStringLiteral("tap")) {
        return {{QStringLiteral("hand.tap.fill"), QPointF(t.center().x(), t.bottom() + 22)}};
    }
    return {};
}

QString mainButtonTitle(const TourStep& step, bool isLast) {
    if (step.waitsForAction) {
        return QStringLiteral("とばす");
    }
    return isLast ? QStringLiteral("はじめる") : QStringLiteral("次へ");
}

QString counter(qint64 index, qint64 count) {
    return QString::number(index + 1) + QStringLiteral(" / ") + QString::number(count);
}

} // namespace CoachMarkLayout
