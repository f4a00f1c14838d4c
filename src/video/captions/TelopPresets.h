#pragma once

// The fixed catalogue of built-in caption looks and the rule that applies one to a style.
//
// Every entry is the "classic" look with a few fields changed; its style's presetID is its own id and its
// sample is the placeholder caption. Applying a look replaces the style whole, except that the band image
// always stays, and a look without motion keeps the motion and karaoke settings of the style it replaces.

#include "model/TelopStyle.h"

#include <QList>
#include <optional>

namespace TelopPresets {

// The fifteen looks in chip order.
const QList<TelopPreset>& all();
// The look with `id`, if there is one.
std::optional<TelopPreset> find(const QString& id);
// The looks an editor offers: all of them, or without the karaoke ones when the editor has no karaoke.
QList<TelopPreset> offered(bool supportsKaraoke);
// The style that results from choosing `preset` while `current` is the style.
TelopStyle apply(const TelopStyle& current, const TelopPreset& preset);

} // namespace TelopPresets
