/*
 * Builds the fonts of the text styles and draws tinted symbols. The two-argument font reads the
 * current theme's design from ThemeManager and passes it to the three-argument font. That overload
 * looks up the style's pixel size and default weight in a fixed table, and calls family to pick an
 * installed Noto CJK face. SymbolIcon takes its pixmaps from Icons::tinted and centres a square
 * one in a rectangle.
 */
#include "app/views/TextStyle.h"

#include "app/ThemeManager.h"
#include "platform/Icons.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <optional>

namespace TextStyle {

QString family(FontDesign design) {
    const QString wanted = design == FontDesign::serif ? QStringLiteral("Noto Serif CJK JP")
                                                       : QStringLiteral("Noto Sans CJK JP");
    if (QFontDatabase::hasFamily(wanted)) {
        return wanted;
    }
    // When the wanted face is not installed, the application font's family is used instead.
    return QApplication::font().family();
}

QFont font(Style style, std::optional<QFont::Weight> weight) {
    return font(style, ThemeManager::shared().theme().fontDesign, weight);
}

QFont font(Style style, FontDesign design, std::optional<QFont::Weight> weight) {
    // Pixel sizes: the screens were laid out in points of this size, a little larger for Japanese text.
    struct Size {
        int pixels;
        QFont::Weight weight;
    };
    static const QHash<int, Size> sizes = {
        {int(Style::largeTitle), {28, QFont::Normal}}, {int(Style::title), {24, QFont::Normal}},
        {int(Style::title2), {19, QFont::Normal}},     {int(Style::title3), {17, QFont::Normal}},
        {int(Style::headline), {14, QFont::DemiBold}}, {int(Style::body), {14, QFont::Normal}},
        {int(Style::callout), {13, QFont::Normal}},    {int(Style::subheadline), {13, QFont::Normal}},
        {int(Style::footnote), {12, QFont::Normal}},   {int(Style::caption), {12, QFont::Normal}},
        {int(Style::caption2), {11, QFont::Normal}},
    };
    const Size size = sizes.value(int(style));
    QFont f(family(design));
    // A pixel size, unlike a point size, does not change with the screen's DPI setting.
    f.setPixelSize(size.pixels);
    // An explicit weight wins over the style's own: headline is DemiBold unless a weight is
    // passed.
    f.setWeight(weight.value_or(size.weight));
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

} // namespace TextStyle

namespace SymbolIcon {

QPixmap pixmap(const QString& symbolName, int size, const QColor& colour, qreal dpr) {
    return Icons::tinted(symbolName, size, colour, dpr);
}

void paint(QPainter& painter, const QRectF& rect, const QString& symbolName, const QColor& colour) {
    // The symbol is square, sized by the shorter side truncated to an integer: a 30×20 rect gives
    // 20.
    const int size = int(std::min(rect.width(), rect.height()));
    // The pixmap is made at the device's pixel ratio so it stays sharp; a painter without a device
    // uses 1.0.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(symbolName, size, colour, dpr);
    // The square is centred in the rect: a 30×20 rect at (0, 0) draws the symbol at (5, 0).
    const QRectF target(rect.center().x() - size / 2.0, rect.center().y() - size / 2.0, size, size);
    painter.drawPixmap(target, pm, QRectF(pm.rect()));
}

} // namespace SymbolIcon
