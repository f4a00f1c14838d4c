#include "app/views/LaunchIcon.h"

#include "app/StyleKit.h"

#include <QFile>
#include <QLinearGradient>
#include <QPainter>

namespace LaunchIcon {

QPixmap pixmap(int size, qreal dpr) {
    const int px = qRound(size * dpr);
    if (QFile::exists(QStringLiteral(":/LaunchIcon.png"))) {
        QPixmap pm = QPixmap(QStringLiteral(":/LaunchIcon.png"))
                         .scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pm.setDevicePixelRatio(dpr);
        return pm;
    }
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(px / 100.0, px / 100.0);
    QLinearGradient bg(0, 0, 100, 100);
    bg.setColorAt(0, QColor(0x3F, 0xA8, 0x72));
    bg.setColorAt(1, QColor(0x0D, 0x3D, 0x2B));
    p.fillPath(StyleKit::continuousRoundedRect(QRectF(0, 0, 100, 100), 22), bg);
    // A sound wave of seven bars, tallest in the middle.
    static constexpr qreal heights[] = {18, 34, 52, 66, 52, 34, 18};
    const qreal barWidth = 7;
    const qreal gap = 4.5;
    const qreal total = 7 * barWidth + 6 * gap;
    qreal x = (100 - total) / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF4, 0xFB, 0xF6));
    for (qreal h : heights) {
        p.drawRoundedRect(QRectF(x, 50 - h / 2.0, barWidth, h), barWidth / 2.0, barWidth / 2.0);
        x += barWidth + gap;
    }
    p.end();
    pm.setDevicePixelRatio(dpr);
    return pm;
}

} // namespace LaunchIcon
