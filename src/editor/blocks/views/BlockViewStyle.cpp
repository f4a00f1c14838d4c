/*
 * Implements the block list's shared drawing helpers. Symbols are drawn at the painter's pixel
 * ratio, and capsules get an optional inset outline. Times are truncated, never rounded, and
 * speaker and marker colours are read from Brand at each call. font() keeps every font it makes in
 * a function-local hash keyed by style, weight and the theme's font design, so a change of design
 * looks up new keys instead of returning fonts of the old one; chipFont() builds on that cache.
 */
#include "editor/blocks/views/BlockViewStyle.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "app/ThemeManager.h"
#include "app/views/TextStyle.h"
#include "editor/blocks/BlockRowDetails.h"
#include "platform/Icons.h"

#include <QFontDatabase>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPixmapCache>
#include <cmath>

namespace BlockViewStyle {

QPixmap symbol(const QString& symbolName, int size, const QColor& colour, qreal dpr) {
    return SymbolIcon::pixmap(symbolName, size, colour, dpr);
}

void paintSymbol(QPainter& painter, const QRectF& rect, const QString& symbolName, const QColor& colour) {
    // The symbol is square, as wide as the shorter side of `rect` after rounding, so a degenerate
    // rectangle draws nothing.
    const int size = int(std::lround(std::min(rect.width(), rect.height())));
    if (size <= 0) {
        return;
    }
    // The pixmap is made at the device's pixel ratio to stay sharp on dense screens; a painter
    // without a device falls back to 1.0.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = symbol(symbolName, size, colour, dpr);
    // Centres the square in `rect`: a 20 by 12 rect at the origin gives size 12, drawn at (4, 0).
    const QRectF target(rect.center().x() - size / 2.0, rect.center().y() - size / 2.0, size, size);
    // The whole pixmap is the source, so one made at a higher ratio is scaled into the logical
    // square.
    painter.drawPixmap(target, pm, QRectF(QPointF(0, 0), QSizeF(pm.size())));
}

void paintCapsule(QPainter& painter, const QRectF& rect, const QColor& colour, double fillOpacity,
                  double strokeOpacity, qreal strokeWidth) {
    // Saving and restoring leaves the caller's pen, brush and hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Brand::withOpacity(colour, fillOpacity));
    painter.drawPath(StyleKit::capsule(rect));
    // The outline is drawn only when both its opacity and width are positive, on a path inset by
    // the stroke width so it stays inside `rect`.
    if (strokeOpacity > 0 && strokeWidth > 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Brand::withOpacity(colour, strokeOpacity), strokeWidth));
        painter.drawPath(StyleKit::capsule(StyleKit::strokeInset(rect, strokeWidth)));
    }
    painter.restore();
}

QString rowTime(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) {
        seconds = 0;
    }
    // Truncation, not rounding: 75.46 gives n = 75 and tenths 4, so "01:15.4". Minutes are not
    // capped, so 3600 gives "60:00.0".
    const long long n = static_cast<long long>(seconds);
    const int tenths = int((seconds - double(n)) * 10);
    return QString::asprintf("%02lld:%02lld.%d", n / 60, n % 60, tenths);
}

QString rowTimeRange(double start, double end) {
    return rowTime(start) + QStringLiteral(" – ") + rowTime(end);
}

QColor speakerColor(const QString& name) {
    const QList<QColor> palette = Brand::speakerPalette();
    if (palette.isEmpty()) {
        return Brand::leaf();
    }
    // The index depends only on the name and the palette's size, so one speaker keeps one colour
    // for a given palette.
    return palette.at(BlockRowDetails::speakerColorIndex(name, int(palette.size())));
}

QColor markerColor(MarkerKind kind) {
    switch (kind) {
    case MarkerKind::clap:
        return Brand::markerColor(QStringLiteral("clap"));
    case MarkerKind::manual:
        return Brand::markerColor(QStringLiteral("manual"));
    case MarkerKind::cue:
        return Brand::markerColor(QStringLiteral("cue"));
    case MarkerKind::topic:
        return Brand::markerColor(QStringLiteral("topic"));
    }
    // Reached only by a value outside the listed kinds.
    return Brand::amber();
}

QString markerSymbol(MarkerKind kind) {
    switch (kind) {
    case MarkerKind::clap:
    // Clap and cue share a symbol; only their colours tell them apart.
    case MarkerKind::cue:
        return QStringLiteral("hands.clap");
    case MarkerKind::manual:
        return QStringLiteral("bookmark.fill");
    case MarkerKind::topic:
        return QStringLiteral("sparkles");
    }
    return QStringLiteral("bookmark.fill");
}

QFont font(TextStyle::Style style, std::optional<QFont::Weight> weight) {
    static QHash<QString, QFont> cache;
    const FontDesign design = ThemeManager::shared().theme().fontDesign;
    // The font design is in the key, so a look with another design never gets a font cached for
    // the old one.
    const QString key =
        QStringLiteral("%1|%2|%3").arg(int(style)).arg(weight ? int(*weight) : -1).arg(int(design));
    auto found = cache.constFind(key);
    if (found != cache.cend()) {
        return *found;
    }
    const QFont made = TextStyle::font(style, design, weight);
    cache.insert(key, made);
    return made;
}

QFont chipFont(int pixelSize, QFont::Weight weight) {
    QFont f = BlockViewStyle::font(TextStyle::Style::caption2, std::optional<QFont::Weight>(weight));
    f.setPixelSize(pixelSize);
    return f;
}

QFont monoDigits(int pixelSize) {
    // The family is chosen once, on the first call, and kept for the rest of the process.
    static const QString family = QFontDatabase::hasFamily(QStringLiteral("Noto Sans Mono CJK JP"))
                                      ? QStringLiteral("Noto Sans Mono CJK JP")
                                      : QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

} // namespace BlockViewStyle
