/*
 * Builds the built-in caption style catalogue once, on first use of all(), and offers lookup,
 * filtering and the rule for applying a preset to a style. Each entry starts from a default
 * TelopStyle and has a few fields changed by a lambda. It carries its own id as presetID and a
 * fixed sample caption. find() and offered() scan the catalogue in its order, and apply() merges a
 * chosen preset with the style in use.
 */
#include "video/captions/TelopPresets.h"

#include <functional>

namespace {

// Starts from a default style so each preset states only its differences. presetID is set after
// `change`, so a lambda cannot give a preset another id.
TelopPreset make(const char* id, const QString& name, const std::function<void(TelopStyle&)>& change) {
    TelopPreset p;
    p.id = QString::fromLatin1(id);
    p.name = name;
    p.sample = QStringLiteral("ここに字幕が入ります");
    p.style = TelopStyle{};
    change(p.style);
    p.style.presetID = p.id;
    return p;
}

// Append order is the order all() returns. "classic" has an empty change and so is exactly the
// default style.
QList<TelopPreset> build() {
    using Band = TelopStyle::Band;
    using Position = TelopStyle::Position;
    QList<TelopPreset> list;
    list.append(make("classic", QStringLiteral("白・縁取り"), [](TelopStyle&) {}));
    list.append(make("blackband", QStringLiteral("黒帯字幕"), [](TelopStyle& s) {
        s.fontScale = 0.044;
        s.band = Band::solid;
        s.bandOpacity = 0.62;
        s.stroke = false;
    }));
    list.append(make("pop", QStringLiteral("ポップ黄"), [](TelopStyle& s) {
        s.fontScale = 0.054;
        s.textColorHex = QStringLiteral("#FFD54A");
    }));
    list.append(make("topthin", QStringLiteral("上・細身"), [](TelopStyle& s) {
        s.position = Position::top;
        s.fontScale = 0.036;
        s.bold = false;
    }));
    list.append(make("centerbig", QStringLiteral("センター大"), [](TelopStyle& s) {
        s.position = Position::center;
        s.fontScale = 0.062;
        s.band = Band::gradient;
        s.bandColorHex = QStringLiteral("#000000");
        s.bandOpacity = 0.45;
    }));
    list.append(make("greenband", QStringLiteral("森グリーン帯"), [](TelopStyle& s) {
        s.fontScale = 0.046;
        s.textColorHex = QStringLiteral("#EAF7EE");
        s.band = Band::solid;
        s.bandColorHex = QStringLiteral("#16522E");
        s.bandOpacity = 0.82;
        s.stroke = false;
    }));
    list.append(make("tvdouble", QStringLiteral("テレビ風二重"), [](TelopStyle& s) {
        s.fontScale = 0.052;
        s.textColorHex = QStringLiteral("#FFE14D");
        s.stroke = false;
        s.doubleOutline = true;
    }));
    list.append(make("redband", QStringLiteral("赤帯白抜き"), [](TelopStyle& s) {
        s.fontScale = 0.046;
        s.band = Band::solid;
        s.bandColorHex = QStringLiteral("#C62828");
        s.bandOpacity = 0.9;
        s.stroke = false;
    }));
    list.append(make("night", QStringLiteral("夜グラデ"), [](TelopStyle& s) {
        s.fontScale = 0.046;
        s.textColorHex = QStringLiteral("#EAF2FF");
        s.band = Band::gradient;
        s.bandColorHex = QStringLiteral("#0B1D3A");
        s.bandOpacity = 0.78;
        s.stroke = false;
    }));
    list.append(make("karaokeGold", QStringLiteral("カラオケ金"), [](TelopStyle& s) {
        s.band = Band::solid;
        s.bandOpacity = 0.62;
        s.stroke = false;
        s.karaoke = true;
        s.karaokeColorHex = QStringLiteral("#FFD54A");
    }));
    list.append(make("popIn", QStringLiteral("ポップ登場"), [](TelopStyle& s) {
        s.fontScale = 0.05;
        s.textReveal = TextReveal::pop;
        s.charStagger = 0.045;
    }));
    list.append(make("kinetic", QStringLiteral("キネティック"), [](TelopStyle& s) {
        s.fontScale = 0.058;
        s.textReveal = TextReveal::kinetic;
        s.charStagger = 0.05;
    }));
    list.append(make("waveFloat", QStringLiteral("波ゆらぎ"), [](TelopStyle& s) {
        s.fontScale = 0.052;
        s.textColorHex = QStringLiteral("#FFD54A");
        s.textReveal = TextReveal::wave;
        s.charStagger = 0.05;
        s.idleWiggle = true;
    }));
    list.append(make("wipeBand", QStringLiteral("帯ワイプ"), [](TelopStyle& s) {
        s.fontScale = 0.046;
        s.textColorHex = QStringLiteral("#EAF7EE");
        s.band = Band::solid;
        s.bandColorHex = QStringLiteral("#16522E");
        s.bandOpacity = 0.82;
        s.stroke = false;
        s.textReveal = TextReveal::fade;
        s.bandReveal = BandReveal::wipe;
        s.bandLeadDelay = 0.15;
    }));
    list.append(make("typing", QStringLiteral("タイプ打ち"), [](TelopStyle& s) {
        s.fontScale = 0.042;
        s.textColorHex = QStringLiteral("#D8FFE3");
        s.band = Band::solid;
        s.bandColorHex = QStringLiteral("#04130A");
        s.bandOpacity = 0.8;
        s.bold = false;
        s.stroke = false;
        s.textReveal = TextReveal::typewriter;
        s.charStagger = 0.06;
    }));
    return list;
}

} // namespace

namespace TelopPresets {

const QList<TelopPreset>& all() {
    // A function-local static is built once, and C++ makes its first initialisation thread-safe.
    static const QList<TelopPreset> list = build();
    return list;
}

// Linear scan returning a copy of the first preset whose id matches. An unknown or empty id gives
// nullopt.
std::optional<TelopPreset> find(const QString& id) {
    for (const TelopPreset& p : all()) {
        if (p.id == id) {
            return p;
        }
    }
    return std::nullopt;
}

// Keeps catalogue order. When karaoke is unsupported, presets whose style turns karaoke on are
// left out.
QList<TelopPreset> offered(bool supportsKaraoke) {
    QList<TelopPreset> list;
    for (const TelopPreset& p : all()) {
        if (supportsKaraoke || !p.style.karaoke) {
            list.append(p);
        }
    }
    return list;
}

// The result is the preset's style, with the current band image always kept. When the preset's
// definesMotion() is false, the seven reveal, band-motion, karaoke and wiggle fields also come
// from `current`. For example, a typewriter reveal survives choosing such a preset, while font
// size and colours change.
TelopStyle apply(const TelopStyle& current, const TelopPreset& preset) {
    TelopStyle r = preset.style;
    r.bandImageName = current.bandImageName;
    if (!preset.definesMotion()) {
        r.textReveal = current.textReveal;
        r.charStagger = current.charStagger;
        r.bandReveal = current.bandReveal;
        r.bandLeadDelay = current.bandLeadDelay;
        r.karaoke = current.karaoke;
        r.karaokeColorHex = current.karaokeColorHex;
        r.idleWiggle = current.idleWiggle;
    }
    return r;
}

} // namespace TelopPresets
