#pragma once

// Icons by the symbol names the screens use ("mic.fill", "play.fill", …), drawn from the installed
// freedesktop icon theme. A name without a mapping, or a theme icon that is not installed, gives a plain
// glyph instead: never a null icon, never a crash.

#include <QIcon>
#include <QString>

namespace Icons {

// Chooses the bundled freedesktop theme ("breeze") when it is installed and no theme is set.
void installTheme();

// The freedesktop icon name for a symbol name, empty when the table has none.
QString themeIconName(const QString& symbolName);

// The icon for a symbol name.
QIcon icon(const QString& symbolName);

} // namespace Icons
