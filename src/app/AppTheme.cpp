/*
 * Builds the three looks as function-local constants. Each is created on its first call and
 * returned by reference for the rest of the process. The braces fill AppTheme's fields in the
 * order they are declared: id, dark flag, font design, corner scale, decor, four accent shades,
 * onAccent, three background stops, ink, card fill, card stroke, then the four speaker colours.
 */
#include "app/AppTheme.h"

namespace {

QColor hex(QRgb rgb, double opacity = 1.0) {
    // QColor::fromRgb ignores the alpha byte of a QRgb, so opacity is set on its own:
    // hex(0xEAF5EE, 0.06) is that colour at 6 % opacity.
    QColor c = QColor::fromRgb(rgb);
    c.setAlphaF(float(opacity));
    return c;
}

} // namespace

const AppTheme& AppTheme::selvane() {
    // The one dark look; its corner scale of 1.0 leaves radii as requested.
    static const AppTheme theme{
        ThemeID::selvane,
        true,
        FontDesign::standard,
        1.0,
        BackgroundDecor::forestGlow,
        hex(0x298C5C),
        hex(0x0D3D2B),
        hex(0x73C794),
        hex(0xCFEEDB),
        QColor(Qt::white),
        hex(0x0B1F17),
        hex(0x0D3D2B),
        hex(0x081710),
        hex(0xEAF5EE),
        hex(0xEAF5EE, 0.06),
        hex(0xEAF5EE, 0.13),
        {hex(0x73C794), hex(0x6FADE6), hex(0xEFB65A), hex(0xE78AA6)},
    };
    return theme;
}

const AppTheme& AppTheme::nimora() {
    // A light look whose corner scale of 1.6 rounds every radius more: a 10-point corner becomes
    // 16.
    static const AppTheme theme{
        ThemeID::nimora,
        false,
        FontDesign::rounded,
        1.6,
        BackgroundDecor::nimoraBokeh,
        hex(0xFF3D93),
        hex(0xD64A8C),
        hex(0xD64A8C),
        hex(0xFF3D93),
        QColor(Qt::white),
        hex(0xFFE3F0),
        hex(0xFFF7FB),
        hex(0xEFE7FF),
        hex(0x4E4374),
        hex(0xFFFFFF),
        hex(0xFF8FC1, 0.55),
        {hex(0xE0669D), hex(0x5A8FC4), hex(0xC98A2C), hex(0x3FBB92)},
    };
    return theme;
}

const AppTheme& AppTheme::velmar() {
    // A light look whose corner scale of 0.35 makes corners nearly square: a 10-point corner
    // becomes 3.5.
    static const AppTheme theme{
        ThemeID::velmar,
        false,
        FontDesign::serif,
        0.35,
        BackgroundDecor::paperGrid,
        hex(0xC9542A),
        hex(0xB85528),
        hex(0xBE5A2E),
        hex(0xC9542A),
        hex(0xFAF5EA),
        hex(0xFAF5EA),
        hex(0xF3EBDA),
        hex(0xECE1CB),
        hex(0x211A11),
        hex(0xFFFDF8),
        hex(0x211A11, 0.22),
        {hex(0xC9542A), hex(0x2E7D8F), hex(0x2F7A6C), hex(0xB8871F)},
    };
    return theme;
}
