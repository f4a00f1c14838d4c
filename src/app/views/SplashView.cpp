/*
 * Draws the start-up splash and animates it in two phases. The constructor sets up m_growth, a 0.7
 * s ease-out from 0.92 to 1.0 that writes m_scale and repaints. showEvent starts it the first time
 * the widget is shown, and paintEvent applies m_scale to the logo alone. fadeOut animates an
 * opacity effect down to zero; the splash then hides and deletes itself, so no further call on it
 * may follow.
 */
#include "app/views/SplashView.h"

#include "app/StyleKit.h"
#include "app/views/LaunchIcon.h"
#include "app/views/StylePainter.h"
#include "app/views/TextStyle.h"
#include "platform/MemoryRelease.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>

SplashView::SplashView(QWidget* parent) : QWidget(parent) {
    // Every paint fills the whole rect with the gradient, so Qt can skip clearing the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Zephil Studio"));
    m_growth.setStartValue(0.92);
    m_growth.setEndValue(1.0);
    m_growth.setDuration(700);
    m_growth.setEasingCurve(QEasingCurve::OutCubic);
    // Each step stores the scale and schedules a repaint; OutCubic does not overshoot, so the
    // scale stays within 0.92–1.0.
    connect(&m_growth, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_scale = v.toDouble();
        update();
    });
}

void SplashView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // m_breathing is never reset, so hiding and showing the splash again does not replay the
    // growth.
    if (!m_breathing) {
        m_breathing = true;
        m_growth.start();
    }
}

void SplashView::fadeOut(int milliseconds) {
    // The widget owns the effect, and setGraphicsEffect replaces any earlier one, so a second
    // fadeOut starts again from full opacity.
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(1.0);
    setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(milliseconds);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade, &QPropertyAnimation::finished, this, [this] {
        hide();
        // deleteLater defers the deletion to the event loop, so this slot finishes before the
        // widget goes.
        deleteLater();
        // The fade drew the window-sized splash into new pictures on every frame: hand the memory they
        // leave free in malloc's heap back once the start-up has settled.
        MemoryRelease::soon();
    });
    // DeleteWhenStopped frees the animation once it ends.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void SplashView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QLinearGradient bg(0, 0, 1, 1);
    // ObjectMode maps 0..1 onto the filled rect, so the gradient runs from corner to corner at any
    // size.
    bg.setCoordinateMode(QGradient::ObjectMode);
    bg.setColorAt(0, QColor::fromRgbF(0.05f, 0.24f, 0.17f));
    bg.setColorAt(1, QColor::fromRgbF(0.10f, 0.42f, 0.28f));
    p.fillRect(rect(), bg);

    const QFont nameFont = TextStyle::font(TextStyle::Style::title2, FontDesign::standard, QFont::Bold);
    const QFont tagFont = TextStyle::font(TextStyle::Style::caption, FontDesign::standard);
    const QString name = QStringLiteral("Zephil Studio");
    const QString tagline = QStringLiteral("文字で編集するポッドキャストスタジオ");
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF tagMetrics(tagFont);
    const qreal logo = 110;
    const qreal spacing = 18;
    const qreal total = logo + spacing + nameMetrics.height() + spacing + tagMetrics.height();
    // Logo, name and tagline are centred vertically as one block: a 200-pixel block in a 600-pixel
    // widget starts at y = 200.
    qreal y = (height() - total) / 2.0;

    // The logo, clipped to its continuous rounded square, with its soft shadow, scaled about its centre.
    const QRectF logoRect((width() - logo) / 2.0, y, logo, logo);
    p.save();
    // Translating to the centre, scaling and translating back makes the logo grow about its
    // centre; the shadow and the clip scale with it.
    p.translate(logoRect.center());
    p.scale(m_scale, m_scale);
    p.translate(-logoRect.center());
    const QPainterPath clip = StyleKit::continuousRoundedRect(logoRect, 24);
    StylePainter::paintShadow(p, clip, QColor::fromRgbF(0, 0, 0, 0.35f), 18, QPointF(0, 8));
    p.setClipPath(clip);
    // The pixmap is asked for at the screen's pixel ratio, so it stays sharp on high-density
    // screens.
    const QPixmap icon = LaunchIcon::pixmap(int(logo), devicePixelRatioF());
    p.drawPixmap(logoRect, icon, QRectF(icon.rect()));
    // restore drops the scale and the clip before the text, so the name and the tagline do not
    // scale.
    p.restore();
    // y advances by the unscaled logo size, so the text does not move while the logo grows.
    y += logo + spacing;

    p.setFont(nameFont);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, y, width(), nameMetrics.height()), Qt::AlignHCenter | Qt::AlignVCenter, name);
    y += nameMetrics.height() + spacing;
    p.setFont(tagFont);
    p.setPen(QColor::fromRgbF(1, 1, 1, 0.75f));
    p.drawText(QRectF(0, y, width(), tagMetrics.height()), Qt::AlignHCenter | Qt::AlignVCenter, tagline);
}
