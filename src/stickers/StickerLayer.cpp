/*
 * Maps layer kinds to and from their stored names, and builds new layers.
 */
#include "stickers/StickerLayer.h"

namespace StickerLayerKinds {

QString rawValue(StickerLayerKind kind) {
    switch (kind) {
    case StickerLayerKind::base:
        return QStringLiteral("base");
    case StickerLayerKind::voice:
        return QStringLiteral("voice");
    case StickerLayerKind::se:
        return QStringLiteral("se");
    }
    // Reached only for a value outside the three enumerators, which gets an empty name.
    return {};
}

std::optional<StickerLayerKind> fromRawValue(const QString& raw) {
    // Each kind's name is compared in turn, so only an exact, case-sensitive match succeeds.
    for (StickerLayerKind kind : {StickerLayerKind::base, StickerLayerKind::voice, StickerLayerKind::se}) {
        if (raw == rawValue(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

} // namespace StickerLayerKinds

StickerLayer StickerLayer::make(StickerLayerKind kind, const QString& name, const QString& filePath,
                                double startTime, double duration) {
    StickerLayer layer;
    // Each call gets a fresh id; gain and mute keep their defaults, 1.0 and unmuted.
    layer.id = QUuid::createUuid();
    layer.kind = kind;
    layer.name = name;
    layer.filePath = filePath;
    layer.startTime = startTime;
    layer.duration = duration;
    return layer;
}
