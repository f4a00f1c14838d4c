#pragma once

// The application's logo ("LaunchIcon"), shown by the splash and the home window's header. A bundled
// image ":/LaunchIcon.png" is used when the program carries one; otherwise the logo is drawn here: a green
// rounded square with a white sound wave.

#include <QPixmap>

namespace LaunchIcon {

QPixmap pixmap(int size, qreal devicePixelRatio = 1.0);

} // namespace LaunchIcon
