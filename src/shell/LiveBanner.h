#pragma once

// What the home window's live banner shows for the next live-broadcast reservation: whether the slot is
// open for broadcasting (from five minutes before its start until its end), the title, and the second
// line with a countdown to the start.
//
// The reservation is the hosting client's record (LiveReservation); of it the banner reads the slot's start
// (`slotStart`, ISO 8601 text), its length (`durationMin`), its display text (`labelJst`) and its title.
// A start that does not parse leaves the slot closed. The model re-works the state every second on its own
// timer, so the countdown and the switch to red happen on time even while nothing else redraws the window.
//
// Threads: main thread only.

#include "hosting/LiveRecords.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

namespace LiveBanner {

// Seconds before the start from which the slot counts as open.
inline constexpr qint64 leadSeconds = 300;

// A slot time as the service sends it: ISO 8601 internet date-time (date, "T", time, "Z" or an offset
// with a colon), with fractional seconds or without; nothing when it is neither.
std::optional<QDateTime> slotTime(const QString& text);

struct State {
    bool within = false;
    QString title;
    QString subtitle;
    bool operator==(const State&) const = default;
};

// From start − 5 minutes to start + duration, both ends included; never without a start.
bool isWithin(const LiveReservation& reservation, const QDateTime& now);
QString title(bool within);
QString bannerSubtitle(const LiveReservation& reservation, bool within, const QDateTime& now);
State state(const LiveReservation& reservation, const QDateTime& now);

} // namespace LiveBanner

class LiveBannerModel : public QObject {
    Q_OBJECT

public:
    explicit LiveBannerModel(QObject* parent = nullptr);

    // The reservation to show (none hides the banner).
    void setReservation(std::optional<LiveReservation> reservation);
    const std::optional<LiveReservation>& reservation() const { return m_reservation; }

    // The state at the last refresh; meaningful only while there is a reservation.
    const LiveBanner::State& state() const { return m_state; }

    // Replaces the clock (for tests); the default is the system clock.
    void setClock(std::function<QDateTime()> clock);
    // Works the state out again now; announces it only when it changed.
    void refresh();
    bool isTicking() const { return m_timer.isActive(); }

signals:
    void stateChanged();

private:
    std::optional<LiveReservation> m_reservation;
    LiveBanner::State m_state;
    std::function<QDateTime()> m_clock;
    QTimer m_timer;
};
