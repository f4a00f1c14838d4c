#pragma once

// What the home window's live banner shows for the next live-broadcast reservation: whether the slot is
// open for broadcasting (from five minutes before its start until its end), the title, and the second
// line with a countdown to the start.
//
// The reservation comes from the live subsystem as plain data; its start is parsed there. The model
// re-works the state every second on its own timer, so the countdown and the switch to red happen on
// time even while nothing else redraws the window.
//
// Threads: main thread only.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

// The parts of a live reservation the banner reads.
struct LiveBannerReservation {
    // The slot's start; absent when its text did not parse.
    std::optional<QDateTime> start;
    int durationMin = 0;
    // Display text of the slot ("7/20(日) 21:00").
    QString labelJst;
    std::optional<QString> title;
};

namespace LiveBanner {

// Seconds before the start from which the slot counts as open.
inline constexpr qint64 leadSeconds = 300;

struct State {
    bool within = false;
    QString title;
    QString subtitle;
    bool operator==(const State&) const = default;
};

// From start − 5 minutes to start + duration, both ends included; never without a start.
bool isWithin(const LiveBannerReservation& reservation, const QDateTime& now);
QString title(bool within);
QString bannerSubtitle(const LiveBannerReservation& reservation, bool within, const QDateTime& now);
State state(const LiveBannerReservation& reservation, const QDateTime& now);

} // namespace LiveBanner

class LiveBannerModel : public QObject {
    Q_OBJECT

public:
    explicit LiveBannerModel(QObject* parent = nullptr);

    // The reservation to show (none hides the banner).
    void setReservation(std::optional<LiveBannerReservation> reservation);
    const std::optional<LiveBannerReservation>& reservation() const { return m_reservation; }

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
    std::optional<LiveBannerReservation> m_reservation;
    LiveBanner::State m_state;
    std::function<QDateTime()> m_clock;
    QTimer m_timer;
};
