#pragma once

// Pictures of windows that the screenshot tests write for a person to look at: build/screenshots/<name>.

#include "support/TestSupport.h"

#include <QDir>
#include <QPixmap>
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

} // namespace Screenshots
