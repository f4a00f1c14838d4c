#pragma once

// The colours every screen draws with.
//
// Fixed colours are made once. Themed colours are read from ThemeManager::shared() at every call and never
// subscribe to it: a widget that uses them shows a new look when it paints again. Brand::info() is taken
// from Brand::green() on its first use and keeps that value for the life of the process.

#include <QColor>
#include <QList>
#include <QString>

namespace Brand {

// Fixed colours.
QColor recLo();
QColor recDot();
QColor recText();
QColor amber();
QColor amberText();
QColor sePurple();
QColor videoCanvasTop();
QColor videoCanvasBottom();
inline QColor warn() {
    return amber();
}
inline QColor danger() {
    return recDot();
}
QColor info();

// Themed colours, from the current look.
QColor green();
QColor forest();
QColor leaf();
inline QColor mint() {
    return leaf();
}
inline QColor leafLight() {
    return leaf();
}
QColor leafBright();
QColor ink();
QColor glassFill();
QColor glassStroke();
QColor canvasMid();
QColor canvasBottom();
QColor panelFill();
QColor inset();
QList<QColor> speakerPalette();
bool isDark();

// The colour of a marker kind, given by its stored case name ("clap", "manual", "cue", "topic"); a name
// that is none of them takes the amber of the cue marks.
QColor markerColor(const QString& markerKind);

// `colour` with its opacity multiplied by `opacity`.
QColor withOpacity(QColor colour, double opacity);

} // namespace Brand
