#pragma once

// The toast of a window's ToastCenter, laid over the window's content.
//
// The overlay is a child of the content widget that takes only the toast's own rectangle, so clicks
// anywhere else (and everywhere while no toast is shown) reach the content below. The toast sits at the
// bottom, at most 520 wide, 16 from the sides and `bottomInset` above the bottom edge; it comes in from the
// bottom edge with a spring and a fade and leaves the same way in 0.2 seconds. A toast that replaces another
// cross-fades with it: the old one fades out in 0.2 seconds under the new one coming in.

#include "app/ToastCenter.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QGraphicsDropShadowEffect;
class QPainter;
class QVariantAnimation;

class ToastOverlay : public QWidget {
    Q_OBJECT

public:
    ToastOverlay(ToastCenter* center, int bottomInset, QWidget* host);

    // The toast's rectangle in the host when fully shown (empty without a toast).
    QRect restingGeometry() const;
    // The action button's rectangle in the overlay (empty without a button).
    QRectF actionRect() const;
    // The toast drawn now (it stays while it leaves).
    const std::optional<ToastMessage>& shown() const { return m_shown; }
    // The toast it replaced, while that one fades out.
    const std::optional<ToastMessage>& replaced() const { return m_replaced; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onCurrentChanged();
    void relayout();
    QSize toastSize() const;
    void animateTo(double target, bool spring);
    void fadeOutReplaced(const ToastMessage& replaced);
    QRectF actionRectFor(const ToastMessage& message) const;
    void paintToast(QPainter& p, const ToastMessage& message, double opacity);

    QPointer<ToastCenter> m_center;
    int m_bottomInset;
    std::optional<ToastMessage> m_shown;
    // 0 hidden below the bottom edge and transparent, 1 resting.
    double m_presence = 0;
    QVariantAnimation* m_animation = nullptr;
    // The toast just replaced, while it fades out, and its opacity.
    std::optional<ToastMessage> m_replaced;
    double m_replacedOpacity = 0;
    QVariantAnimation* m_replacedFade = nullptr;
    QGraphicsDropShadowEffect* m_shadow;
};

// Lays `center`'s toasts over `host` with the given bottom inset; the overlay is owned by `host`.
ToastOverlay* toastLayer(QWidget* host, ToastCenter* center, int bottomInset);
