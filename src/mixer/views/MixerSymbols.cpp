/*
 * Resolves a symbol name to an image in one of two ways. Names the shared table knows, and names
 * with no mapped icon in the installed theme, go to SymbolIcon or Icons. The rest come from the
 * icon theme. themeName() makes that choice for pixmap(), paint() and icon() alike.
 */
#include "mixer/views/MixerSymbols.h"

#include "app/views/TextStyle.h"
#include "platform/Icons.h"

#include <QHash>
#include <QPainter>

namespace MixerSymbols {

namespace {

QString themeName(const QString& symbolName) {
    static const QHash<QString, QString> table{
        {QStringLiteral("headphones"), QStringLiteral("audio-headphones")},
        {QStringLiteral("repeat"), QStringLiteral("media-playlist-repeat")},
        {QStringLiteral("square.stack"), QStringLiteral("view-list-details")},
        {QStringLiteral("slider.vertical.3"), QStringLiteral("view-media-equalizer")},
        {QStringLiteral("slider.horizontal.below.rectangle"), QStringLiteral("distribute-vertical-equal")},
        {QStringLiteral("xmark.circle"), QStringLiteral("edit-clear")},
    };
    // A name the shared table already maps wins, even when the table below lists it too.
    if (!Icons::themeIconName(symbolName).isEmpty()) {
        return {};
    }
    const QString name = table.value(symbolName);
    // A mapped name the installed theme lacks falls back to the shared table as well.
    return !name.isEmpty() && QIcon::hasThemeIcon(name) ? name : QString();
}

} // namespace

QPixmap pixmap(const QString& symbolName, int size, const QColor& colour, qreal devicePixelRatio) {
    const QString name = themeName(symbolName);
    if (name.isEmpty()) {
        return SymbolIcon::pixmap(symbolName, size, colour, devicePixelRatio);
    }
    QPixmap pm = QIcon::fromTheme(name).pixmap(QSize(size, size), devicePixelRatio);
    QPainter p(&pm);
    // SourceIn keeps each pixel's alpha and replaces its colour, turning a multicoloured theme
    // icon into one flat colour.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRect(QPoint(0, 0), pm.size()), colour);
    return pm;
}

void paint(QPainter& painter, const QRectF& rect, const QString& symbolName, const QColor& colour) {
    // Draws a square of the rect's smaller side, centred: a 20 by 13 rect gets a 13-pixel symbol
    // offset 3.5 from its left.
    const int size = int(std::min(rect.width(), rect.height()));
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(symbolName, size, colour, dpr);
    const QRectF target(rect.center().x() - size / 2.0, rect.center().y() - size / 2.0, size, size);
    painter.drawPixmap(target, pm, QRectF(pm.rect()));
}

QIcon icon(const QString& symbolName) {
    const QString name = themeName(symbolName);
    // Theme icons come back in the theme's own colours; only pixmap() recolours.
    return name.isEmpty() ? Icons::icon(symbolName) : QIcon::fromTheme(name);
}

} // namespace MixerSymbols
