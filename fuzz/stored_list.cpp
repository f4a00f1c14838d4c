// The sound preset library's list in the preferences (StoredList): any stored value reads entry by entry,
// never throws, counts what it skipped, and is copied aside before it is replaced; what is saved then reads
// back whole and equal.

#include "FuzzSupport.h"
#include "mixer/SoundPreset.h"
#include "model/StoredList.h"
#include "platform/Preferences.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzSupport::setUp();
    const QString key = QStringLiteral("soundPresets");
    Preferences& prefs = Preferences::shared();
    FUZZ_CHECK(prefs.setValue(key, FuzzSupport::bytes(data, size).toByteArray()));

    StoredList::Reading reading;
    QList<SoundPreset> presets;
    try {
        presets = StoredList::load<SoundPreset>(key, &reading);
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
    FUZZ_CHECK(StoredList::save(key, presets));
    StoredList::Reading again;
    FUZZ_CHECK(StoredList::load<SoundPreset>(key, &again) == presets);
    FUZZ_CHECK(again.intact && again.skipped == 0);
    return 0;
}
