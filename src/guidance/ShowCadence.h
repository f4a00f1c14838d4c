#pragma once

// One show's publishing rhythm and the named rhythm lengths offered on the settings screen.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

struct ShowCadence {
    QString slug;         // the show's slug on the hosting service; the key of the cadence
    QString title;        // as shown in reminder texts
    int intervalDays = 7; // below 1: a single publishing date
    QDateTime nextDate;   // one publishing date of the series (may lie in the past)
    bool enabled = true;

    // The next `count` (at least 1) publishing dates later than `now`, keeping nextDate's local clock time.
    // A single-date cadence gives its date while it lies ahead, otherwise nothing. The anchor is moved
    // forward at most 4000 intervals, so a far older anchor can still give a first date in the past.
    QList<QDateTime> upcomingDeadlines(const QDateTime& now, int count) const;

    // Stored form: "slug", "title", "intervalDays", "nextDate" (seconds since 2001-01-01 00:00:00 UTC),
    // "enabled"; all required.
    QJsonObject toJson() const;
    static std::optional<ShowCadence> fromJson(const QJsonObject& object);

    bool operator==(const ShowCadence&) const = default;
};

enum class CadencePreset { daily = 1, weekly = 7, biweekly = 14, monthly = 30 };

namespace CadencePresets {
inline constexpr CadencePreset all[] = {CadencePreset::daily, CadencePreset::weekly, CadencePreset::biweekly,
                                        CadencePreset::monthly};
std::optional<CadencePreset> fromDays(int days);
// Nearest preset; on a tie the earlier of daily, weekly, biweekly, monthly.
CadencePreset closest(int days);
// "毎日", "毎週", "隔週", "毎月".
QString label(CadencePreset preset);
} // namespace CadencePresets

// Reference date of the stored form.
QDateTime cadenceReferenceDate();
