/*
 * Parses and prints the stored colour text, and converts to and from QColor. fromHex trims blanks,
 * drops one leading '#', gathers the hex digits into one 32-bit number and splits it into bytes.
 * On the output side, each component is held to 0…1 and a non-finite value becomes 0 before
 * scaling.
 */
#include "model/Color.h"

#include <algorithm>
#include <cmath>

namespace {

// Blanks (the Unicode space separators) and the tab, but not line breaks.
bool isBlank(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

std::optional<Color> Color::fromHex(QStringView hex) {
    qsizetype b = 0;
    qsizetype e = hex.size();
    while (b < e && isBlank(hex[b])) {
        ++b;
    }
    while (e > b && isBlank(hex[e - 1])) {
        --e;
    }
    QStringView text = hex.mid(b, e - b);
    if (text.startsWith(u'#')) {
        // Only one '#' is removed, so "##FF0000" leaves a '#' that fails the digit check.
        text = text.mid(1);
    }
    if (text.size() != 6 && text.size() != 8) {
        return std::nullopt;
    }
    quint32 v = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        int d;
        if (u >= u'0' && u <= u'9') {
            d = u - u'0';
        } else if (u >= u'a' && u <= u'f') {
            d = u - u'a' + 10;
        } else if (u >= u'A' && u <= u'F') {
            d = u - u'A' + 10;
        } else {
            return std::nullopt;
        }
        // Eight digits fill exactly 32 bits, so v never overflows quint32.
        v = v * 16 + quint32(d);
    }
    Color c;
    if (text.size() == 6) {
        // For example, "#FF8000" gives v = 0xFF8000: red is 1.0, green is 128/255 ≈ 0.502 and blue
        // is 0.
        c.red = ((v >> 16) & 255) / 255.0;
        c.green = ((v >> 8) & 255) / 255.0;
        c.blue = (v & 255) / 255.0;
    } else {
        // With eight digits the last byte is the opacity, so each colour byte sits 8 bits higher
        // than in the six-digit form.
        c.red = ((v >> 24) & 255) / 255.0;
        c.green = ((v >> 16) & 255) / 255.0;
        c.blue = ((v >> 8) & 255) / 255.0;
        c.opacity = (v & 255) / 255.0;
    }
    return c;
}

QString Color::hexString() const {
    auto byte = [](double component) {
        // NaN or infinity becomes 0 before rounding. For example, 0.5 × 255 = 127.5 rounds to 128
        // and is written as 80.
        const double held = std::isfinite(component) ? std::clamp(component, 0.0, 1.0) : 0.0;
        return int(std::round(held * 255)); // halves away from zero
    };
    return QStringLiteral("#%1%2%3")
        .arg(byte(red), 2, 16, QLatin1Char('0'))
        .arg(byte(green), 2, 16, QLatin1Char('0'))
        .arg(byte(blue), 2, 16, QLatin1Char('0'))
        .toUpper();
}

QColor Color::toQColor() const {
    auto held = [](double x) { return std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0; };
    return QColor::fromRgbF(float(held(red)), float(held(green)), float(held(blue)), float(held(opacity)));
}

Color Color::fromQColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    float r = 0, g = 0, b = 0, a = 1;
    rgb.getRgbF(&r, &g, &b, &a);
    return Color{r, g, b, a};
}
