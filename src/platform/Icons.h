#pragma once

// Icons by the symbol names the screens use ("mic.fill", "play.fill", …), drawn from the installed
// freedesktop icon theme (breeze). One table maps every symbol name to a theme icon; symbolNames() lists
// it, and a test holds the screens to it: a symbol a screen passes must be in the table, and the theme must
// have its icon.
//
// Symbols are one-colour shapes, like text: they are drawn from the theme's one-colour drawing (its
// "-symbolic" icon, or the drawing of the small sizes rendered sharp at a larger scale) as a silhouette in
// a colour. icon() takes the colour from the application's palette each time it is painted, so menu and
// button icons follow the current look (light ink on the dark look); tinted() takes the caller's colour.
// A name without a mapping, or a theme icon that is not installed, gives a plain glyph (a rounded square
// with the name's first letter) instead: never a null icon, never a crash.
//
// Threads: main thread (the pixmap cache).

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <functional>

namespace Icons {

// Chooses the bundled freedesktop theme ("breeze") when it is installed and no theme is set.
void installTheme();

// Every symbol name the table maps, sorted.
QStringList symbolNames();

// The freedesktop icon name for a symbol name, empty when the table has none.
QString themeIconName(const QString& symbolName);

// Whether the current theme can draw the symbol (it is mapped and the theme has its icon).
bool hasThemeIcon(const QString& symbolName);

// The icon for a symbol, in the palette's window-text colour (highlighted text when selected, the
// disabled text colour when disabled), read when it is painted.
QIcon icon(const QString& symbolName);

// The symbol as a silhouette in `colour`: `size` device-independent pixels square at `devicePixelRatio`.
// White marks drawn inside the theme's filled shapes (the "!" of a warning sign) stay cut out.
QPixmap tinted(const QString& symbolName, int size, const QColor& colour, qreal devicePixelRatio = 1.0);

// The rule that turns the colour a screen asks for into the colour an icon is drawn in (the look installs
// one that keeps icons legible on its surfaces). Applies to tinted() and to icon() in its normal state;
// disabled and selected icons keep the palette's colours. An empty function draws the colours as asked.
void setColourPolicy(std::function<QColor(const QColor&)> policy);

} // namespace Icons
