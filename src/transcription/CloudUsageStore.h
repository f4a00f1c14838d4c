#pragma once

// The cloud-transcription usage of the current month as the hosting service last reported it: minutes
// used and the monthly limit. Kept unrounded in the preferences ("cloudUsedSeconds", "cloudLimitSeconds")
// so the figures survive restarts; published rounded to whole minutes (halves away from zero).
//
// Main thread only: the cloud client hops there before update().

#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

class CloudUsageStore : public QObject {
    Q_OBJECT
    // Whole minutes, or an invalid QVariant when unknown.
    Q_PROPERTY(QVariant usedMinutes READ usedMinutesValue NOTIFY usedMinutesChanged)
    Q_PROPERTY(QVariant limitMinutes READ limitMinutesValue NOTIFY limitMinutesChanged)
    Q_PROPERTY(QVariant remainingMinutes READ remainingMinutesValue NOTIFY remainingMinutesChanged)

public:
    inline static const QString usedKey = QStringLiteral("cloudUsedSeconds");
    inline static const QString limitKey = QStringLiteral("cloudLimitSeconds");

    // Reads the stored figures from Preferences::shared().
    explicit CloudUsageStore(QObject* parent = nullptr);

    static CloudUsageStore& shared();

    std::optional<int> usedMinutes() const { return m_usedMinutes; }
    std::optional<int> limitMinutes() const { return m_limitMinutes; }
    // limit − used, never below 0; unknown when either is.
    std::optional<int> remainingMinutes() const;

    // Stores the seconds and publishes the minutes.
    void update(double usedSeconds, double limitSeconds);

    static int minutes(double seconds);

    QVariant usedMinutesValue() const { return m_usedMinutes ? QVariant(*m_usedMinutes) : QVariant(); }
    QVariant limitMinutesValue() const { return m_limitMinutes ? QVariant(*m_limitMinutes) : QVariant(); }
    QVariant remainingMinutesValue() const;

signals:
    void usedMinutesChanged();
    void limitMinutesChanged();
    void remainingMinutesChanged();

private:
    std::optional<int> m_usedMinutes;
    std::optional<int> m_limitMinutes;
};
