// The lists kept in the preferences through StoredList (the sound preset library, the mixer memories):
// any stored value reads entry by entry, never throws, counts what it skipped, and is copied aside before
// it is replaced; what is saved then reads back whole and equal. The same bytes go under each key.

#include "FuzzSupport.h"
#include "mixer/SoundPreset.h"
#include "model/MixerMemory.h"
#include "model/MixerMemoryStore.h"
#include "model/StoredList.h"
#include "platform/DomainError.h"
#include "platform/Preferences.h"

#include <QDir>

namespace {

template <class T> void check(const QString& key, const QByteArray& stored) {
    Preferences& prefs = Preferences::shared();
    FUZZ_CHECK(prefs.setValue(key, stored));

    StoredList::Reading reading;
    QList<T> items;
    try {
        items = StoredList::load<T>(key, &reading);
    } catch (const std::exception& e) {
        FuzzSupport::fail("loading a stored list threw", errorText(e));
    }
    FUZZ_CHECK(reading.present);
    FUZZ_CHECK(reading.skipped >= 0 && (reading.skipped == 0 || !reading.intact));
    if (!reading.intact) {
        // Only a list that could be copied aside may be replaced; the scratch folder is writable.
        const QDir copies(StoredList::unreadableCopiesFolder());
        FUZZ_CHECK(StoredList::writeCopy(key), QStringLiteral("%1 exists %2, %3 copies")
                                                   .arg(copies.path())
                                                   .arg(copies.exists())
                                                   .arg(copies.entryList(QDir::Files).size()));
    }
    FUZZ_CHECK(StoredList::save(key, items), key);
    StoredList::Reading again;
    FUZZ_CHECK(StoredList::load<T>(key, &again) == items, key);
    FUZZ_CHECK(again.intact && again.skipped == 0, key);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzSupport::setUp();
    const QByteArray stored = FuzzSupport::bytes(data, size).toByteArray();
    check<SoundPreset>(QStringLiteral("soundPresets"), stored);
    check<MixerMemory>(MixerMemoryStore::preferenceKey, stored);
    return 0;
}
