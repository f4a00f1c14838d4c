#pragma once

// The current look of the whole application.
//
// One shared instance holds the look's id and whether the user has passed the look page of onboarding,
// keeps both in the preferences ("selectedThemeID", "themePicked") and announces every assignment, also
// one that repeats the current value. The preferences are read once, when the instance is made.
//
// Threads: main thread only.

#include "app/AppTheme.h"
#include "app/ThemeID.h"

#include <QObject>

class Preferences;

class ThemeManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(ThemeID themeID READ themeID WRITE setThemeID NOTIFY themeIDChanged)
    Q_PROPERTY(bool hasPicked READ hasPicked WRITE setHasPicked NOTIFY hasPickedChanged)

public:
    static inline const QString selectedThemeIDKey = QStringLiteral("selectedThemeID");
    static inline const QString themePickedKey = QStringLiteral("themePicked");

    // The one instance every screen reads and the picker and onboarding assign.
    static ThemeManager& shared();

    // Reads the two preferences from `preferences`, or from Preferences::shared() when none is given (the
    // shared store is then looked up again at every write, so a test that swaps it is followed).
    explicit ThemeManager(Preferences* preferences = nullptr, QObject* parent = nullptr);

    ThemeID themeID() const { return m_themeID; }
    // Stores, announces, then writes "selectedThemeID"; the same value is announced and written again.
    void setThemeID(ThemeID id);

    bool hasPicked() const { return m_hasPicked; }
    void setHasPicked(bool picked);

    // The current look's palette.
    const AppTheme& theme() const { return ThemeIDs::theme(m_themeID); }

signals:
    void themeIDChanged(ThemeID id);
    void hasPickedChanged(bool picked);

private:
    Preferences& preferences() const;

    Preferences* m_preferences;
    ThemeID m_themeID = ThemeID::selvane;
    bool m_hasPicked = false;
};
