/*
 * Loads every edit-reminder setting from Preferences once, at construction, with defaults for
 * missing or wrongly typed values. Each setter writes its field and preference key, then
 * afterChange emits changed and runs the sync hook unless suspendSync is set. Cadences are kept as
 * one compact JSON array under a single key and are always replaced as a whole list.
 */
#include "guidance/EditReminderSettings.h"

#include "platform/Preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <limits>
#include <memory>

namespace {

std::unique_ptr<EditReminderSettings> sharedSettings;

const char* const keyMaster = "editReminder.master";
const char* const keyHour = "editReminder.hour";
const char* const keyMinute = "editReminder.minute";
const char* const keyCadenceEnabled = "editReminder.cadenceEnabled";
const char* const keyNudgeEnabled = "editReminder.nudgeEnabled";
const char* const keyNudgeInterval = "editReminder.nudgeIntervalDays";
const char* const keyOffsetPreset = "editReminder.offsetPreset";
const char* const keyCadences = "editReminder.cadences";

bool readBool(const Preferences& p, const char* key, bool fallback) {
    return p.boolValue(QString::fromLatin1(key)).value_or(fallback);
}

int readInt(const Preferences& p, const char* key, int fallback) {
    // Only a stored integer counts (a whole double is not one).
    const QVariant v = p.value(QString::fromLatin1(key));
    if (v.typeId() != QMetaType::LongLong && v.typeId() != QMetaType::Int) {
        return fallback;
    }
    const qint64 n = v.toLongLong();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) {
        return fallback;
    }
    return int(n);
}

QList<ShowCadence> readCadences(const Preferences& p) {
    const std::optional<QByteArray> data = p.dataValue(QString::fromLatin1(keyCadences));
    if (!data) {
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        return {};
    }
    QList<ShowCadence> out;
    for (const QJsonValue& v : doc.array()) {
        const std::optional<ShowCadence> c =
            v.isObject() ? ShowCadence::fromJson(v.toObject()) : std::nullopt;
        // One malformed entry discards the whole list, so the result is no cadences rather than a
        // partial set.
        if (!c) {
            return {};
        }
        out.append(*c);
    }
    return out;
}

} // namespace

EditReminderSettings::EditReminderSettings(Preferences& preferences, QObject* parent)
    : QObject(parent), m_preferences(preferences) {
    // Defaults: reminders on, 09:00, cadences and nudges on, a nudge every 2 days, offset preset
    // 1.
    m_masterEnabled = readBool(preferences, keyMaster, true);
    m_reminderHour = readInt(preferences, keyHour, 9);
    m_reminderMinute = readInt(preferences, keyMinute, 0);
    m_cadenceEnabled = readBool(preferences, keyCadenceEnabled, true);
    m_uneditedNudgeEnabled = readBool(preferences, keyNudgeEnabled, true);
    m_nudgeIntervalDays = readInt(preferences, keyNudgeInterval, 2);
    m_offsetPreset = readInt(preferences, keyOffsetPreset, 1);
    m_cadences = readCadences(preferences);
}

EditReminderSettings& EditReminderSettings::shared() {
    if (!sharedSettings) {
        // Created on first call from the shared preferences; after resetShared() the next call
        // reads them again.
        sharedSettings = std::make_unique<EditReminderSettings>(Preferences::shared());
    }
    return *sharedSettings;
}

void EditReminderSettings::resetShared() {
    sharedSettings.reset();
}

void EditReminderSettings::afterChange() {
    // changed is emitted even while suspendSync is set; only the hook is held back.
    emit changed();
    if (!suspendSync && m_syncHook) {
        m_syncHook();
    }
}

void EditReminderSettings::setBoolKey(bool& field, const char* key, bool value) {
    // Values are stored as given, with no range check on hour, minute or preset.
    field = value;
    m_preferences.setBool(QString::fromLatin1(key), value);
    afterChange();
}

void EditReminderSettings::setIntKey(int& field, const char* key, int value) {
    field = value;
    m_preferences.setInteger(QString::fromLatin1(key), value);
    afterChange();
}

void EditReminderSettings::setMasterEnabled(bool value) {
    setBoolKey(m_masterEnabled, keyMaster, value);
}
void EditReminderSettings::setReminderHour(int value) {
    setIntKey(m_reminderHour, keyHour, value);
}
void EditReminderSettings::setReminderMinute(int value) {
    setIntKey(m_reminderMinute, keyMinute, value);
}
void EditReminderSettings::setCadenceEnabled(bool value) {
    setBoolKey(m_cadenceEnabled, keyCadenceEnabled, value);
}
void EditReminderSettings::setUneditedNudgeEnabled(bool value) {
    setBoolKey(m_uneditedNudgeEnabled, keyNudgeEnabled, value);
}
void EditReminderSettings::setNudgeIntervalDays(int value) {
    setIntKey(m_nudgeIntervalDays, keyNudgeInterval, value);
}
void EditReminderSettings::setOffsetPreset(int value) {
    setIntKey(m_offsetPreset, keyOffsetPreset, value);
}

void EditReminderSettings::setCadences(const QList<ShowCadence>& value) {
    m_cadences = value;
    // Persisted before afterChange, so a hook that reads the preferences sees the new list.
    persistCadences();
    afterChange();
}

std::optional<ShowCadence> EditReminderSettings::cadence(const QString& slug) const {
    for (const ShowCadence& c : m_cadences) {
        if (c.slug == slug) {
            return c;
        }
    }
    return std::nullopt;
}

void EditReminderSettings::setCadence(const ShowCadence& cadence) {
    // Works on a copy and hands it to setCadences, so one change is persisted once and triggers
    // one sync. The first cadence with the slug is replaced; if none matches, the cadence is
    // appended.
    QList<ShowCadence> next = m_cadences;
    bool replaced = false;
    for (ShowCadence& c : next) {
        if (c.slug == cadence.slug) {
            c = cadence;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        next.append(cadence);
    }
    setCadences(next);
}

void EditReminderSettings::persistCadences() {
    QJsonArray array;
    // Written in list order, which is the order readCadences restores.
    for (const ShowCadence& c : m_cadences) {
        array.append(c.toJson());
    }
    m_preferences.setData(QString::fromLatin1(keyCadences),
                          QJsonDocument(array).toJson(QJsonDocument::Compact));
}
