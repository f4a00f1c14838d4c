#pragma once

// The application's logo ("LaunchIcon"), shown by the splash and the home window's header. It is drawn
// from the program's one logo file (resources/zephil-studio.svg, built into the program as
// ":/LaunchIcon.svg"), which is also the icon of the desktop entry.

#include <QIcon>
#include <QPixmap>

namespace LaunchIcon {

QPixmap pixmap(int size, qreal devicePixelRatio = 1.0);
// The logo as a window icon.
QIcon icon();

} // namespace LaunchIcon
