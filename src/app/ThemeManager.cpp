#include "app/ThemeManager.h"

#include "platform/Preferences.h"

ThemeManager& ThemeManager::shared() {
    static ThemeManager* instance = new ThemeManager();
    return *instance;
}

ThemeManager::ThemeManager(Preferences* preferences, QObject* parent)
    : QObject(parent), m_preferences(preferences) {
    Preferences& prefs = this->preferences();
    if (const auto stored = prefs.stringValue(selectedThemeIDKey)) {
        // Anything but the three exact raw strings (a different letter case too) means the first look; the
        // stored text stays until the next choice overwrites it.
        m_themeID = ThemeIDs::fromRawValue(*stored).value_or(ThemeID::selvane);
    }
    m_hasPicked = prefs.boolValue(themePickedKey).value_or(false);
}

Preferences& ThemeManager::preferences() const {
    return m_preferences ? *m_preferences : Preferences::shared();
}

void ThemeManager::setThemeID(ThemeID id) {
    m_themeID = id;
    emit themeIDChanged(id);
    preferences().setString(selectedThemeIDKey, ThemeIDs::rawValue(id));
}

void ThemeManager::setHasPicked(bool picked) {
    m_hasPicked = picked;
    emit hasPickedChanged(picked);
    preferences().setBool(themePickedKey, picked);
}
