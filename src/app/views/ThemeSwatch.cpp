/*
 * Draws a miniature preview of one look from its AppTheme palette alone. The preview shows a
 * gradient background, a header row of a dot and two bars, and a small card holding a capsule, a
 * bar and a dot. The static paint function does all the drawing. Both the widget's paintEvent and
 * ThemePickerRow call it, so it saves and restores the painter and draws relative to the painter's
 * origin.
 */
#include "app/views/ThemeSwatch.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "app/views/StylePainter.h"

#include <QPainter>

ThemeSwatch::ThemeSwatch(const AppTheme& theme, QWidget* parent) : QWidget(parent), m_theme(theme) {
    setFixedSize(swatchWidth, swatchHeight);
    setAccessibleName(ThemeIDs::displayName(theme.id));
}

void ThemeSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, m_theme);
}

void ThemeSwatch::paint(QPainter& p, const AppTheme& t) {
    using Brand::withOpacity;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card(0, 0, swatchWidth, swatchHeight);
    const QPainterPath outline = StyleKit::continuousRoundedRect(card, 14);
    // Everything drawn until clipping is lifted is cut to the rounded card outline.
    p.setClipPath(outline);
    QLinearGradient bg(0, 0, 1, 1);
    // ObjectMode maps (0,0)–(1,1) onto the filled rectangle, so the gradient runs diagonally from
    // corner to corner.
    bg.setCoordinateMode(QGradient::ObjectMode);
    bg.setColorAt(0, t.bgTop);
    bg.setColorAt(0.5, t.bgMid);
    bg.setColorAt(1, t.bgBottom);
    p.fillRect(card, bg);

    auto bar = [&](QRectF r, QColor c, qreal radius) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(StyleKit::continuousRoundedRect(r, radius));
    };
    // Top row: a dot, a long bar, space, a short bar.
    const QRectF column = card.adjusted(10, 10, -10, -10);
    // rowMid is the vertical centre of the 9 px top row, 4.5 below the column's top.
    const qreal rowMid = column.top() + 9 / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(t.accent);
    p.drawEllipse(QRectF(column.left(), rowMid - 4.5, 9, 9));
    bar(QRectF(column.left() + 9 + 5, rowMid - 2.5, 40, 5), withOpacity(t.ink, 0.85), 2);
    bar(QRectF(column.right() - 16, rowMid - 2.5, 16, 5), withOpacity(t.ink, 0.4), 2);

    // The miniature card at the bottom.
    const QRectF mini(column.left(), column.bottom() - 34, column.width(), 34);
    SurfaceStyle s;
    s.cornerRadius = 8 * t.cornerScale;
    // Dark looks use a faint ink tint for the mini card's fill and stroke instead of their own
    // card colours.
    s.fill = t.isDark ? withOpacity(t.ink, 0.08) : t.cardFill;
    StylePainter::paintSurface(p, mini, s);
    StylePainter::strokeInside(p, mini, s, t.isDark ? withOpacity(t.ink, 0.14) : t.cardStroke, 1);
    const QRectF inner = mini.adjusted(8, 0, -8, 0);
    const qreal midY = inner.center().y();
    p.setPen(Qt::NoPen);
    p.setBrush(t.accent);
    p.drawPath(StyleKit::capsule(QRectF(inner.left(), midY - 6, 30, 12)));
    // The bar is at most 44 wide and shrinks to keep clear of the capsule, the 12 px dot and the 6
    // px gaps. With the fixed 118 wide card, inner is 82 wide, so the bar is min(44, 82 − 30 − 6 −
    // 6 − 12) = min(44, 28) = 28.
    bar(QRectF(inner.left() + 30 + 6, midY - 2.5, std::min<qreal>(44, inner.width() - 30 - 6 - 6 - 12), 5),
        withOpacity(t.ink, 0.6), 2);
    p.setBrush(t.accentLight);
    p.drawEllipse(QRectF(inner.right() - 12, midY - 6, 12, 12));

    // Clipping is lifted before the faint white edge is stroked along the same 14-radius outline.
    p.setClipping(false);
    SurfaceStyle edge;
    edge.cornerRadius = 14;
    StylePainter::strokeInside(p, card, edge, QColor::fromRgbF(1, 1, 1, 0.15f), 1);
    p.restore();
}
