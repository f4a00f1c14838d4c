/*
 * Describes the caption style editor as a fixed, ordered list of controls. Each control has a
 * kind, a label, accessors for one TelopStyle field and a visibility predicate that takes the
 * style and whether karaoke is supported. The factories bind a pointer-to-member into get/set
 * lambdas, so a view can drive numeric controls through one double-valued interface and colours
 * through getColour/setColour. all() builds the list once; find() looks one up by id, shownIDs()
 * filters it for the current style, and formatted() turns a value into its label text.
 */
#include "video/captions/TelopStyleControls.h"

#include <cmath>

namespace TelopStyleControls {

namespace {

using Style = TelopStyle;

bool always(const Style&, bool) {
    return true;
}
bool hasBand(const Style& s, bool) {
    return s.band != Style::Band::none;
}

// Titles and dividers carry no accessors and are always visible.
Control title(const QString& id, const QString& label) {
    Control c;
    c.id = id;
    c.kind = Kind::title;
    c.label = label;
    c.shown = always;
    return c;
}

Control divider(const QString& id) {
    Control c;
    c.id = id;
    c.kind = Kind::divider;
    c.shown = always;
    return c;
}

// Reads the bool as 1.0 or 0.0 and writes any non-zero value as true. Toggles are marked for undo.
Control toggle(const QString& id, const QString& label, bool Style::*field,
               std::function<bool(const Style&, bool)> shown = always) {
    Control c;
    c.id = id;
    c.kind = Kind::toggle;
    c.label = label;
    c.undo = true;
    c.shown = std::move(shown);
    c.get = [field](const Style& s) { return s.*field ? 1.0 : 0.0; };
    c.set = [field](Style& s, double v) { s.*field = v != 0; };
    return c;
}

// The range is only stored for the view; get and set pass the double through without clamping it
// to lo..hi.
Control slider(const QString& id, const QString& label, double Style::*field, double lo, double hi,
               Format format, std::function<bool(const Style&, bool)> shown = always) {
    Control c;
    c.id = id;
    c.kind = Kind::slider;
    c.label = label;
    c.minimum = lo;
    c.maximum = hi;
    c.format = format;
    c.shown = std::move(shown);
    c.get = [field](const Style& s) { return s.*field; };
    c.set = [field](Style& s, double v) { s.*field = v; };
    return c;
}

// Colours use the string accessors; get and set stay empty.
Control colour(const QString& id, const QString& label, QString Style::*field,
               std::function<bool(const Style&, bool)> shown = always) {
    Control c;
    c.id = id;
    c.kind = Kind::colour;
    c.label = label;
    c.shown = std::move(shown);
    c.getColour = [field](const Style& s) { return s.*field; };
    c.setColour = [field](Style& s, const QString& v) { s.*field = v; };
    return c;
}

// The enum is exchanged as its integer index, so option order must match the enum order. set
// rounds and ignores out-of-range indices. With three options, 1.6 selects index 2 and 3.2 changes
// nothing.
template <typename E>
Control picker(const QString& id, Kind kind, const QString& label, E Style::*field,
               const QStringList& options, std::function<bool(const Style&, bool)> shown = always) {
    Control c;
    c.id = id;
    c.kind = kind;
    c.label = label;
    c.undo = true;
    c.options = options;
    c.shown = std::move(shown);
    c.get = [field](const Style& s) { return double(int(s.*field)); };
    c.set = [field, n = options.size()](Style& s, double v) {
        const int i = int(std::lround(v));
        if (i >= 0 && i < n) {
            s.*field = E(i);
        }
    };
    return c;
}

// Append order is display order. The preset chips control has no label or accessors of its own.
QList<Control> build() {
    QList<Control> list;
    list.append(title("presetsTitle", QStringLiteral("サンプルから選ぶ")));
    Control chips;
    chips.id = "presets";
    chips.kind = Kind::chips;
    chips.undo = true;
    chips.shown = always;
    list.append(chips);
    list.append(divider("divider1"));
    list.append(picker("position", Kind::segmented, QStringLiteral("位置"), &Style::position,
                       {QStringLiteral("上"), QStringLiteral("中央"), QStringLiteral("下")}));
    list.append(toggle("customPos", QStringLiteral("自由位置"), &Style::customPos));
    auto custom = [](const Style& s, bool) { return s.customPos; };
    list.append(slider("posX", QStringLiteral("よこ位置"), &Style::posX, 0, 1, Format::percent, custom));
    list.append(slider("posY", QStringLiteral("たて位置"), &Style::posY, 0, 1, Format::percent, custom));
    list.append(slider("fontScale", QStringLiteral("文字サイズ"), &Style::fontScale, 0.028, 0.09,
                       Format::thousandths));
    list.append(colour("textColorHex", QStringLiteral("文字色"), &Style::textColorHex));
    list.append(toggle("bold", QStringLiteral("太字"), &Style::bold));
    list.append(toggle("vertical", QStringLiteral("縦書き"), &Style::vertical));
    list.append(toggle("stroke", QStringLiteral("縁取り"), &Style::stroke));
    // Outline colour and width stay visible when either the plain or the double outline is on.
    auto outlined = [](const Style& s, bool) { return s.stroke || s.doubleOutline; };
    list.append(colour("strokeColorHex", QStringLiteral("縁取りの色"), &Style::strokeColorHex, outlined));
    list.append(slider("outlineWidth", QStringLiteral("縁取りの太さ"), &Style::outlineWidth, 0.3, 3.0,
                       Format::oneDecimal, outlined));
    list.append(toggle("doubleOutline", QStringLiteral("二重アウトライン"), &Style::doubleOutline));
    list.append(colour("outlineOuterHex", QStringLiteral("外側の色"), &Style::outlineOuterHex,
                       [](const Style& s, bool) { return s.doubleOutline; }));
    list.append(picker("band", Kind::segmented, QStringLiteral("背景帯"), &Style::band,
                       {QStringLiteral("なし"), QStringLiteral("帯"), QStringLiteral("グラデ")}));
    Control image;
    image.id = "bandImageName";
    image.kind = Kind::bandImage;
    image.label = QStringLiteral("素材帯");
    image.undo = true;
    image.shown = hasBand;
    list.append(image);
    // A band image replaces the band's own colour and opacity, so those controls appear only for a
    // band without one.
    auto ownBand = [](const Style& s, bool) { return s.band != Style::Band::none && !s.bandImageName; };
    list.append(colour("bandColorHex", QStringLiteral("帯の色"), &Style::bandColorHex, ownBand));
    list.append(slider("bandOpacity", QStringLiteral("帯の濃さ"), &Style::bandOpacity, 0.1, 1.0,
                       Format::percent, ownBand));
    list.append(
        toggle("bandFullWidth", QStringLiteral("画面幅いっぱいの帯"), &Style::bandFullWidth, hasBand));
    list.append(slider("bandCornerFrac", QStringLiteral("帯の角丸"), &Style::bandCornerFrac, 0, 0.6,
                       Format::hundredths, hasBand));
    list.append(slider("bandPadH", QStringLiteral("余白(横)"), &Style::bandPadH, 0.1, 1.5, Format::hundredths,
                       hasBand));
    list.append(slider("bandPadV", QStringLiteral("余白(縦)"), &Style::bandPadV, 0.1, 1.0, Format::hundredths,
                       hasBand));
    list.append(divider("divider2"));

    // The motion section.
    list.append(title("motionTitle", QStringLiteral("アニメーション")));
    list.append(picker("textReveal", Kind::menu, QStringLiteral("文字の出方"), &Style::textReveal,
                       {QStringLiteral("なし"), QStringLiteral("フェード"), QStringLiteral("1文字ずつ"),
                        QStringLiteral("せり上がり"), QStringLiteral("ポップ"), QStringLiteral("波"),
                        QStringLiteral("集まる"), QStringLiteral("キネティック")}));
    // Per-character delay is hidden for no reveal and for fade.
    list.append(slider("charStagger", QStringLiteral("文字送り"), &Style::charStagger, 0.005, 0.12,
                       Format::milliseconds, [](const Style& s, bool) {
                           return s.textReveal != TextReveal::none && s.textReveal != TextReveal::fade;
                       }));
    // Band motion controls also appear for a band image when the band itself is none.
    auto bandOrImage = [](const Style& s, bool) {
        return s.band != Style::Band::none || s.bandImageName.has_value();
    };
    list.append(picker("bandReveal", Kind::menu, QStringLiteral("帯の出方"), &Style::bandReveal,
                       {QStringLiteral("文字と同じ"), QStringLiteral("ワイプ"), QStringLiteral("中央から"),
                        QStringLiteral("スライド"), QStringLiteral("フェード")},
                       bandOrImage));
    list.append(slider("bandLeadDelay", QStringLiteral("帯と文字の時差"), &Style::bandLeadDelay, -0.5, 0.5,
                       Format::lead,
                       [bandOrImage](const Style& s, bool k) { return bandOrImage(s, k) && s.hasMotion(); }));
    // Depends only on the editor's karaoke support, never on the style.
    auto karaokeOffered = [](const Style&, bool karaoke) { return karaoke; };
    Control karaokeDivider = divider("karaokeDivider");
    karaokeDivider.shown = karaokeOffered;
    list.append(karaokeDivider);
    list.append(
        toggle("karaoke", QStringLiteral("カラオケ(読み上げで色が流れる)"), &Style::karaoke, karaokeOffered));
    list.append(colour("karaokeColorHex", QStringLiteral("ハイライト色"), &Style::karaokeColorHex,
                       [](const Style& s, bool karaoke) { return karaoke && s.karaoke; }));
    Control karaokeNote;
    karaokeNote.id = "karaokeNote";
    karaokeNote.kind = Kind::note;
    karaokeNote.label = QStringLiteral("文字起こしの単語タイミングに合わせて発話済みの語を塗ります");
    karaokeNote.shown = [](const Style& s, bool karaoke) { return karaoke && s.karaoke; };
    list.append(karaokeNote);
    list.append(toggle("idleWiggle", QStringLiteral("表示中にゆらす(浮遊)"), &Style::idleWiggle));
    Control note;
    note.id = "motionNote";
    note.kind = Kind::note;
    note.label = QStringLiteral("字幕・章頭で 1 文字ずつ/帯を別々に動かせます");
    note.shown = always;
    list.append(note);
    return list;
}

} // namespace

// Built once on first use; the pointers find() returns stay valid for the program's lifetime.
const QList<Control>& all() {
    static const QList<Control> list = build();
    return list;
}

// Returns a pointer to the first control with `id`, or nullptr when none matches.
const Control* find(const QString& id) {
    for (const Control& c : all()) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

// A control without a predicate counts as shown. The result keeps display order.
QStringList shownIDs(const TelopStyle& style, bool supportsKaraoke) {
    QStringList ids;
    for (const Control& c : all()) {
        if (!c.shown || c.shown(style, supportsKaraoke)) {
            ids.append(c.id);
        }
    }
    return ids;
}

// Percent truncates while the others round, so 0.625 shows as "62%". 0.044 in thousandths shows as
// "44", 0.35 in hundredths as "35", and 0.045 in milliseconds as "45ms".
QString formatted(Format format, double v) {
    switch (format) {
    case Format::none:
        return {};
    case Format::percent:
        return QString::number(qint64(std::trunc(v * 100))) + "%";
    case Format::thousandths:
        return QString::asprintf("%.0f", v * 1000);
    case Format::oneDecimal:
        return QString::asprintf("%.1f", v);
    case Format::hundredths:
        return QString::asprintf("%.0f", v * 100);
    case Format::milliseconds:
        return QString::asprintf("%.0f", v * 1000) + "ms";
    // Within ±0.01 both start together ("同時"). Otherwise the label names who leads with truncated
    // milliseconds: 0.25 gives "帯+250" and −0.2 gives "文字+200".
    case Format::lead:
        if (v > 0.01) {
            return QStringLiteral("帯+") + QString::number(qint64(std::trunc(v * 1000)));
        }
        if (v < -0.01) {
            return QStringLiteral("文字+") + QString::number(qint64(std::trunc(-v * 1000)));
        }
        return QStringLiteral("同時");
    }
    return {};
}

} // namespace TelopStyleControls
