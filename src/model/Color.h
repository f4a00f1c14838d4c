#pragma once

// A colour of the video design and its stored text form.
//
// Stored as "#" and six upper-case hex digits (red, green, blue), never with opacity. Read with
// surrounding blanks and tabs ignored, the "#" optional, either letter case, six digits or eight with
// the opacity last.

#include <QColor>
#include <QString>
#include <QStringView>
#include <optional>

struct Color {
    // sRGB components, normally 0…1.
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    // The colour of a stored string, or nothing when the string is not a colour.
    static std::optional<Color> fromHex(QStringView hex);
    // "#RRGGBB"; components are held to 0…1 and rounded half away from zero; the opacity is dropped.
    QString hexString() const;

    QColor toQColor() const;
    // Converted to sRGB first (a wide-gamut colour is held to the sRGB range).
    static Color fromQColor(const QColor& color);

    friend bool operator==(const Color&, const Color&) = default;
};
