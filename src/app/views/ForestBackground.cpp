#include "app/views/ForestBackground.h"

#include "app/views/StylePainter.h"

#include <QPaintEvent>
#include <QPainter>

ForestBackground::ForestBackground(ThemeManager* themeManager, QWidget* parent)
    : QWidget(parent), m_themeManager(themeManager) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(themeManager, &ThemeManager::themeIDChanged, this, [this] {
        invalidate();
        update();
    });
}

const ForestBackground* ForestBackground::behind(const QWidget* widget) {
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
    m_picture = QImage();
    m_blurred = QImage();
    m_blurredRadius = -1;
}

const QImage& ForestBackground::picture() const {
    const qreal dpr = devicePixelRatioF();
    const QSize px(qRound(width() * dpr), qRound(height() * dpr));
    if (m_picture.size() != px || m_picture.isNull()) {
        m_picture = QImage(px.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(dpr);
        QPainter p(&m_picture);
        const AppTheme& theme = m_themeManager ? m_themeManager->theme() : ThemeManager::shared().theme();
        StylePainter::paintBackground(p, QRectF(0, 0, width(), height()), theme);
        m_blurred = QImage();
        m_blurredRadius = -1;
    }
    return m_picture;
}

const QImage& ForestBackground::blurredBackdrop(qreal radius) const {
    const QImage& source = picture();
    if (m_blurred.isNull() || m_blurredRadius != radius) {
        // Blurred at a quarter of the size: the result is smooth anyway and the work sixteen times less.
        const qreal dpr = source.devicePixelRatio();
        const QImage small = source.scaled(std::max(1, source.width() / 4), std::max(1, source.height() / 4),
                                           Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_blurred = StyleKit::blurred(small, radius * dpr / 4.0)
                        .scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_blurred.setDevicePixelRatio(dpr);
        m_blurredRadius = radius;
    }
    return m_blurred;
}

void ForestBackground::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QImage& pic = picture();
    const QRect r = event->rect();
    const qreal dpr = pic.devicePixelRatio();
    p.drawImage(QRectF(r), pic, QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
}

void ForestBackground::resizeEvent(QResizeEvent* event) {
    invalidate();
    QWidget::resizeEvent(event);
}

BrandBackground::BrandBackground(QWidget* parent) : ForestBackground(&ThemeManager::shared(), parent) {}
