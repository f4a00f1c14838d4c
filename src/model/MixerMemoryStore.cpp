#include "model/MixerMemoryStore.h"

#include "platform/Preferences.h"

namespace MixerMemoryStore {

QList<MixerMemory> load() {
    const auto data = Preferences::shared().dataValue(preferenceKey);
    if (!data) {
        return {};
    }
    try {
        return JsonCodec::decode<QList<MixerMemory>>(*data);
    } catch (const JsonDecodingError&) {
        return {};
    }
}

void save(const QList<MixerMemory>& memories) {
    QByteArray data;
    try {
        data = JsonCodec::encode(memories, JsonFormatting::compact, JsonKeyOrder::asWritten);
    } catch (const JsonEncodingError&) {
        return;
    }
    Preferences::shared().setData(preferenceKey, data);
}

} // namespace MixerMemoryStore
