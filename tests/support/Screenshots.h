#pragma once

// Pictures of windows that the screenshot tests write for a person to look at: build/screenshots/<name>.

#include "support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

namespace Screenshots {

inline QString outputFolder() {
    const QString dir = TestSupport::binaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

inline void save(const QPixmap& pm, const QString& name) {
    ASSERT_FALSE(pm.isNull());
    const QString path = outputFolder() + "/" + name;
    ASSERT_TRUE(pm.save(path)) << path.toStdString();
    std::printf("wrote %s\n", qPrintable(path));
}

// Where two pictures of the same size differ, `ignore` aside.
inline QRect differingArea(const QImage& a, const QImage& b, const QRect& ignore = QRect()) {
    QRect differs;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y) && !ignore.contains(x, y)) {
                differs |= QRect(x, y, 1, 1);
            }
        }
    }
    return differs;
}

// A grab of `widget` once it has settled: two grabs a little apart agree (`ignore` aside, a part that moves
// on its own clock).
inline QImage settledGrab(QWidget* widget, const QRect& ignore = QRect()) {
    QImage last = widget->grab().toImage();
    for (int i = 0; i < 40; ++i) {
        QTest::qWait(50);
        QImage next = widget->grab().toImage();
        if (differingArea(last, next, ignore).isEmpty()) {
            return next;
        }
        last = std::move(next);
    }
    return last;
}

// A screen changed to a look draws as one opened in it (`ignore` aside); when not, both pictures are written
// as <name>-changed.png and <name>-opened.png.
inline void expectDrawnAlike(const QImage& changed, const QImage& opened, const QString& name,
                             const QRect& ignore = QRect()) {
    ASSERT_EQ(changed.size(), opened.size());
    const QRect differs = differingArea(changed, opened, ignore);
    EXPECT_TRUE(differs.isEmpty()) << "drawn otherwise than when opened in the look: x " << differs.x()
                                   << " y " << differs.y() << " " << differs.width() << "×"
                                   << differs.height();
    if (!differs.isEmpty()) {
        save(QPixmap::fromImage(changed), name + QStringLiteral("-changed.png"));
        save(QPixmap::fromImage(opened), name + QStringLiteral("-opened.png"));
    }
}

} // namespace Screenshots
