#pragma once

// The palette and shape of one look. Three constants exist, one per ThemeID, each made once.

#include "app/ThemeID.h"

#include <QColor>
#include <QList>

// How all text of a look is set.
enum class FontDesign { standard, rounded, serif };

// What the themed background draws over its gradient.
enum class BackgroundDecor { forestGlow, nimoraBokeh, paperGrid };

class AppTheme {
public:
    ThemeID id;
    bool isDark;
    FontDesign fontDesign;
    double cornerScale;
    BackgroundDecor decor;
    QColor accent;
    QColor accentDeep;
    QColor accentLight;
    QColor accentBright;
    QColor onAccent;
    QColor bgTop;
    QColor bgMid;
    QColor bgBottom;
    QColor ink;
    QColor cardFill;
    QColor cardStroke;
    QList<QColor> speakerPalette;

    static const AppTheme& selvane();
    static const AppTheme& nimora();
    static const AppTheme& velmar();

    bool operator==(const AppTheme& other) const = default;
};
