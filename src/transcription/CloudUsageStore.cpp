/*
 * Keeps the hosting service's last reported usage as seconds in Preferences and publishes it as
 * whole minutes through three notifying properties. The constructor seeds the minutes from
 * whatever seconds were stored, so they are known from start-up. update() writes the seconds
 * first, then compares old and new minutes, so each signal fires only when the rounded figure
 * really changes.
 */
#include "transcription/CloudUsageStore.h"

#include "platform/Preferences.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

CloudUsageStore::CloudUsageStore(QObject* parent) : QObject(parent) {
    Preferences& preferences = Preferences::shared();
    if (auto used = preferences.doubleValue(usedKey)) {
        m_usedMinutes = minutes(*used);
    }
    if (auto limit = preferences.doubleValue(limitKey)) {
        m_limitMinutes = minutes(*limit);
    }
}

CloudUsageStore& CloudUsageStore::shared() {
    static CloudUsageStore* store = new CloudUsageStore(QCoreApplication::instance());
    return *store;
}

// lround rounds halves away from zero: 90 s is 1.5 min and gives 2; 89 s gives 1.
int CloudUsageStore::minutes(double seconds) {
    return int(std::lround(seconds / 60.0));
}

std::optional<int> CloudUsageStore::remainingMinutes() const {
    if (!m_usedMinutes || !m_limitMinutes) {
        return std::nullopt;
    }
    return std::max(0, *m_limitMinutes - *m_usedMinutes);
}

QVariant CloudUsageStore::remainingMinutesValue() const {
    const auto remaining = remainingMinutes();
    return remaining ? QVariant(*remaining) : QVariant();
}

void CloudUsageStore::update(double usedSeconds, double limitSeconds) {
    Preferences& preferences = Preferences::shared();
    preferences.setDouble(usedKey, usedSeconds);
    preferences.setDouble(limitKey, limitSeconds);
    // Read before either field changes, so the old remaining figure can be compared with the new
    // one; e.g. used 10→12 and limit 60→62 keep 50 remaining and emit only the other two signals.
    const auto remainingBefore = remainingMinutes();
    const std::optional<int> used = minutes(usedSeconds);
    const std::optional<int> limit = minutes(limitSeconds);
    if (m_usedMinutes != used) {
        m_usedMinutes = used;
        emit usedMinutesChanged();
    }
    if (m_limitMinutes != limit) {
        m_limitMinutes = limit;
        emit limitMinutesChanged();
    }
    if (remainingMinutes() != remainingBefore) {
        emit remainingMinutesChanged();
    }
}
