#pragma once

// One layer of a sound sticker: a generated base sound, a recorded voice take or an effect laid over the
// base. Layers live only in memory while the studio is open; nothing of them is stored.

#include <QString>
#include <QUuid>
#include <optional>

enum class StickerLayerKind { base, voice, se };

namespace StickerLayerKinds {
// "base", "voice", "se".
QString rawValue(StickerLayerKind kind);
// The kind named exactly by `raw`; nothing for any other text ("Voice", "bgm").
std::optional<StickerLayerKind> fromRawValue(const QString& raw);
} // namespace StickerLayerKinds

struct StickerLayer {
    QUuid id;
    StickerLayerKind kind = StickerLayerKind::base;
    QString name;         // shown on the layer's bar
    QString filePath;     // the layer's audio, in the private temporary folder
    double startTime = 0; // seconds from the start of the sticker
    double duration = 0;  // seconds, measured from the file when the layer was made (0: unreadable)
    double gain = 1.0;    // linear
    bool isMuted = false; // left out of the mix

    // A new layer with a new id, unity gain, not muted.
    static StickerLayer make(StickerLayerKind kind, const QString& name, const QString& filePath,
                             double startTime, double duration);

    friend bool operator==(const StickerLayer&, const StickerLayer&) = default;
};
