/*
 * Provides the app's colours in two kinds. Fixed colours are built once, from RGB fractions, in
 * function-local statics. Themed colours are read from ThemeManager's current look at every call.
 * Colours derived from the look, such as panelFill and inset, scale the opacity of a themed colour
 * through withOpacity.
 */
#include "app/Brand.h"

#include "app/ThemeManager.h"

namespace {

QColor rgb(double r, double g, double b) {
    return QColor::fromRgbF(float(r), float(g), float(b));
}

const AppTheme& current() {
    return ThemeManager::shared().theme();
}

} // namespace

namespace Brand {

QColor recLo() {
    static const QColor c = rgb(0.788, 0.2, 0.212);
    return c;
}
QColor recDot() {
    static const QColor c = rgb(0.941, 0.443, 0.435);
    return c;
}
QColor recText() {
    static const QColor c = rgb(0.961, 0.788, 0.784);
    return c;
}
QColor amber() {
    static const QColor c = rgb(0.937, 0.714, 0.353);
    return c;
}
QColor amberText() {
    static const QColor c = rgb(0.949, 0.808, 0.576);
    return c;
}
QColor sePurple() {
    static const QColor c = rgb(0.608, 0.549, 0.91);
    return c;
}
QColor videoCanvasTop() {
    static const QColor c = rgb(0.078, 0.169, 0.129);
    return c;
}
QColor videoCanvasBottom() {
    static const QColor c = rgb(0.031, 0.09, 0.063);
    return c;
}
QColor info() {
    // Caches green() on the first call, so it keeps the accent of whichever look was current at
    // that moment; green() itself follows later changes of look.
    static const QColor c = green();
    return c;
}

QColor green() {
    return current().accent;
}
QColor forest() {
    return current().accentDeep;
}
QColor leaf() {
    return current().accentLight;
}
QColor leafBright() {
    return current().accentBright;
}
QColor ink() {
    return current().ink;
}
QColor glassFill() {
    return current().cardFill;
}
QColor glassStroke() {
    return current().cardStroke;
}
QColor canvasMid() {
    return current().bgMid;
}
QColor canvasBottom() {
    return current().bgBottom;
}
QColor panelFill() {
    // Keeps 30 % of the bottom stop's alpha.
    return withOpacity(current().bgBottom, 0.3);
}
QColor inset() {
    const AppTheme& t = current();
    // A dark look sinks an inset into the bottom stop at 60 %; a light look tints it with 7 % of
    // the ink.
    return t.isDark ? withOpacity(t.bgBottom, 0.6) : withOpacity(t.ink, 0.07);
}
QList<QColor> speakerPalette() {
    return current().speakerPalette;
}
bool isDark() {
    return current().isDark;
}

QColor markerColor(const QString& markerKind) {
    if (markerKind == QLatin1String("manual")) {
        const QList<QColor> palette = speakerPalette();
        // "manual" takes the second speaker colour and falls back to amber when the palette has
        // fewer than two entries. Any kind other than "manual" and "topic", including "clap" and
        // "cue", is amber.
        return palette.size() >= 2 ? palette[1] : amber();
    }
    if (markerKind == QLatin1String("topic")) {
        return sePurple();
    }
    return amber();
}

QColor withOpacity(QColor colour, double opacity) {
    // Multiplies the existing alpha instead of replacing it: a colour at 0.5 with opacity 0.6 ends
    // at 0.3.
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

} // namespace Brand
