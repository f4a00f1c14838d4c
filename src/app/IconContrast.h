#pragma once

// How far an icon's colour stands out from the surfaces of a look, and the colour an icon is drawn in so
// that it stands out enough.
//
// Icons sit on the look's background (its three gradient stops), its cards and its text fields. An icon
// meets a contrast of at least 3:1 against every one of them; a colour that does not (a red that is too
// light on a pale pink background, ink at 60 % on a tinted one) is made more opaque first, then darker on
// a light look or lighter on a dark one, until it does. Two kinds of colour are left as they are: a colour
// about as light as a light look's surfaces (or as dark as a dark look's), which only makes sense on a
// filled shape of another colour (white on an accent button), and a colour that already meets the mark.
//
// Contrast is measured as the accessibility guidelines measure it (1 to 21), on colours made opaque over
// the surface.

#include "app/AppTheme.h"

#include <QColor>
#include <QList>

namespace IconContrast {

inline constexpr double minimum = 3.0;

// The WCAG contrast ratio of two opaque colours.
double ratio(const QColor& a, const QColor& b);
// `colour` drawn over the opaque `surface`.
QColor over(const QColor& colour, const QColor& surface);
// The surfaces icons of `theme` are drawn on, opaque.
QList<QColor> surfaces(const AppTheme& theme);
// The lowest contrast of `colour` over the surfaces of `theme`.
double lowestRatio(const QColor& colour, const AppTheme& theme);
// The colour an icon meant in `colour` is drawn in on `theme`.
QColor legible(const QColor& colour, const AppTheme& theme);

} // namespace IconContrast
