/*
 * Paints the themed background afresh on every paint event. It also keeps one blurred copy at a
 * quarter of the size for the surfaces drawn over it. A resize or a theme change drops that copy,
 * and blurredBackdrop rebuilds it when the size or the radius no longer match.
 */
#include "app/views/ForestBackground.h"

#include "app/views/StylePainter.h"

#include <QPaintEvent>
#include <QPainter>

ForestBackground::ForestBackground(ThemeManager* themeManager, QWidget* parent)
    : QWidget(parent), m_themeManager(themeManager) {
    // The background covers the whole rect, so Qt can skip erasing it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(themeManager, &ThemeManager::themeIDChanged, this, [this] {
        invalidate();
        update();
    });
}

const ForestBackground* ForestBackground::behind(const QWidget* widget) {
    // Walks up from the widget itself and stops at its top-level window, so a background in
    // another window is never returned.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (const auto* bg = qobject_cast<const ForestBackground*>(w)) {
            return bg;
        }
        if (w->isWindow()) {
            break;
        }
    }
    return nullptr;
}

void ForestBackground::invalidate() {
    m_blurred = QImage();
    m_blurredRadius = -1;
}

const AppTheme& ForestBackground::theme() const {
    // The QPointer becomes null if the given manager is destroyed; the shared theme is used then.
    return m_themeManager ? m_themeManager->theme() : ThemeManager::shared().theme();
}

const QImage& ForestBackground::blurredBackdrop(qreal radius) const {
    const qreal dpr = devicePixelRatioF();
    // At 800×600 with a ratio of 2 this gives 400×300; max(1, …) keeps a zero-sized widget from
    // making an empty image.
    const QSize small(std::max(1, qRound(width() * dpr / 4.0)), std::max(1, qRound(height() * dpr / 4.0)));
    if (m_blurred.isNull() || m_blurredRadius != radius || m_blurred.size() != small) {
        // Painted straight at a quarter of the size and blurred there: the result is smooth anyway, and
        // the work and the memory sixteen times less.
        QImage picture(small, QImage::Format_ARGB32_Premultiplied);
        {
            QPainter p(&picture);
            p.setRenderHint(QPainter::Antialiasing);
            // Scales logical coordinates down so the full-size background fits the small image.
            p.scale(qreal(small.width()) / std::max(1, width()),
                    qreal(small.height()) / std::max(1, height()));
            StylePainter::paintBackground(p, QRectF(0, 0, width(), height()), theme());
        }
        // The radius shrinks by the same factor as the image, so the blur looks the same once it
        // is stretched back.
        m_blurred = StyleKit::blurred(picture, radius * dpr / 4.0);
        m_blurredRadius = radius;
    }
    return m_blurred;
}

void ForestBackground::paintEvent(QPaintEvent*) {
    // The painter is clipped to the exposed area.
    QPainter p(this);
    StylePainter::paintBackground(p, QRectF(rect()), theme());
}

void ForestBackground::resizeEvent(QResizeEvent* event) {
    invalidate();
    QWidget::resizeEvent(event);
}

BrandBackground::BrandBackground(QWidget* parent) : ForestBackground(&ThemeManager::shared(), parent) {}
