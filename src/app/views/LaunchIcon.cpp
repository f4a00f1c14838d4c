/*
 * Renders the logo SVG resource into square pixmaps, cached by pixel size and device pixel ratio.
 * icon() gathers several of these sizes into one window icon.
 */
#include "app/views/LaunchIcon.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace LaunchIcon {

namespace {
QSvgRenderer& renderer() {
    // Loaded on first use and kept for the rest of the program.
    static QSvgRenderer r(QStringLiteral(":/LaunchIcon.svg"));
    return r;
}
} // namespace

QPixmap pixmap(int size, qreal dpr) {
    // Size 64 at a ratio of 1.5 gives 96 physical pixels; max(1, …) keeps a zero size from making
    // an empty pixmap.
    const int px = std::max(1, qRound(size * dpr));
    // The splash draws the logo on every frame of its animation: the picture is rendered once per size.
    const QString key = QStringLiteral("LaunchIcon|%1|%2").arg(px).arg(dpr);
    QPixmap pm;
    if (QPixmapCache::find(key, &pm)) {
        return pm;
    }
    pm = QPixmap(px, px);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // If the resource does not load, a filled rounded square is drawn, its corner radius 22% of
    // the side.
    if (renderer().isValid()) {
        renderer().render(&p, QRectF(0, 0, px, px));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1F, 0x6E, 0x4A));
        p.drawRoundedRect(QRectF(0, 0, px, px), px * 0.22, px * 0.22);
    }
    p.end();
    // Set after painting, so layouts read the pixmap's logical size rather than its physical size.
    pm.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, pm);
    return pm;
}

QIcon icon() {
    QIcon i;
    for (int s : {16, 32, 48, 64, 128, 256}) {
        // Each size is rendered at a ratio of 1 and cached like any other.
        i.addPixmap(pixmap(s));
    }
    return i;
}

} // namespace LaunchIcon
