#pragma once

// The controls of the caption style editor as data: what each edits, its label, range and value format,
// whether a change is one undo step, and when it is shown. The editor's panel is built from this list, and
// the rules (visibility, formats, undo policy) are tested here without a window.
//
// Undo policy: toggles, pickers, preset chips and the band image write with an undo step; sliders and colour
// wells write without one (a drag or a colour pick is a continuous edit).

#include "model/TelopStyle.h"

#include <QList>
#include <QString>
#include <functional>

namespace TelopStyleControls {

enum class Kind { title, chips, divider, segmented, toggle, slider, colour, bandImage, menu, note };
enum class Format { none, percent, thousandths, oneDecimal, hundredths, milliseconds, lead };

struct Control {
    QString id; // the field it edits (or the item's own name)
    Kind kind = Kind::title;
    QString label;
    bool undo = false;
    double minimum = 0;
    double maximum = 1;
    Format format = Format::none;
    QStringList options; // segmented and menu pickers, in the enumeration's order
    // Shown for this style (`karaoke`: whether the editor offers karaoke).
    std::function<bool(const TelopStyle&, bool karaoke)> shown;
    // Numeric and Boolean fields (a picker's value is its option index).
    std::function<double(const TelopStyle&)> get;
    std::function<void(TelopStyle&, double)> set;
    // Colour fields.
    std::function<QString(const TelopStyle&)> getColour;
    std::function<void(TelopStyle&, const QString&)> setColour;
};

// Every item of the panel, top to bottom (the motion section included).
const QList<Control>& all();
const Control* find(const QString& id);
// The ids of the items shown for `style`, in order.
QStringList shownIDs(const TelopStyle& style, bool supportsKaraoke);
// The text of a slider's value.
QString formatted(Format format, double value);

} // namespace TelopStyleControls
