#include "app/views/TextStyle.h"

#include "app/ThemeManager.h"
#include "platform/Icons.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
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
    f.setPixelSize(size.pixels);
    f.setWeight(weight.value_or(size.weight));
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

} // namespace TextStyle

namespace SymbolIcon {

namespace {

// Symbols whose one-colour icon of the theme draws them better than the icon of the shared table (the
// shared table's are the full-colour status icons at larger sizes).
QIcon oneColourIcon(const QString& symbolName) {
    static const QHash<QString, QString> preferred = {
        {QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("data-error")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("data-warning")},
        {QStringLiteral("info.circle.fill"), QStringLiteral("data-information")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("dialog-cancel")},
        {QStringLiteral("person.crop.circle.badge.exclamationmark"), QStringLiteral("user-identity")},
    };
    const QString name = preferred.value(symbolName);
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) {
        return QIcon::fromTheme(name);
    }
    return Icons::icon(symbolName);
}

} // namespace

QPixmap pixmap(const QString& symbolName, int size, const QColor& colour, qreal dpr) {
    // Rows, toasts and banners draw the same few symbols on every repaint: tint each one once.
    const QString key = QStringLiteral("SymbolIcon|%1|%2|%3|%4|%5")
                            .arg(symbolName, QString::number(size), QString::number(colour.rgba()),
                                 QString::number(dpr), QIcon::themeName());
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) {
        return cached;
    }
    const QIcon icon = oneColourIcon(symbolName);
    const QSize px(qRound(size * dpr), qRound(size * dpr));
    QImage img = icon.pixmap(px).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (img.size() != px) {
        img = img.scaled(px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // The symbol takes the caller's colour, as a silhouette; white marks drawn on the theme's filled shapes
    // (the "!" of a warning sign) stay cut out of it.
    const QRgb tint = colour.rgb();
    const double tintAlpha = colour.alphaF();
    for (int y = 0; y < img.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = qUnpremultiply(row[x]);
            const int a = qAlpha(px);
            if (a == 0) {
                continue;
            }
            const double lightness = (qRed(px) + qGreen(px) + qBlue(px)) / (3.0 * 255.0);
            const double keep = std::clamp((0.92 - lightness) / 0.2, 0.0, 1.0);
            const int alpha = int(std::lround(a * keep * tintAlpha));
            row[x] = qPremultiply(qRgba(qRed(tint), qGreen(tint), qBlue(tint), alpha));
        }
    }
    QPixmap pm = QPixmap::fromImage(img);
    pm.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, pm);
    return pm;
}

void paint(QPainter& painter, const QRectF& rect, const QString& symbolName, const QColor& colour) {
    const int size = int(std::min(rect.width(), rect.height()));
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(symbolName, size, colour, dpr);
    const QRectF target(rect.center().x() - size / 2.0, rect.center().y() - size / 2.0, size, size);
    painter.drawPixmap(target, pm, QRectF(pm.rect()));
}

} // namespace SymbolIcon
