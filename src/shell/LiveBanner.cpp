/*
 * Works out the live banner's state as pure functions of a reservation and a time, and
 * LiveBannerModel keeps that state current. The model reads its clock once per computation. Its
 * one-second timer runs only while a reservation is set. stateChanged fires on every
 * setReservation, but on a tick only when the state differs, so a view can redraw once per signal.
 */
#include "shell/LiveBanner.h"

#include <QRegularExpression>

namespace LiveBanner {

std::optional<QDateTime> slotTime(const QString& text) {
    static const QRegularExpression form(QStringLiteral(
        "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]+)?(Z|[+-][0-9]{2}:[0-9]{2})$"));
    if (!form.match(text).hasMatch()) {
        return std::nullopt;
    }
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        return std::nullopt;
    }
    return time;
}

bool isWithin(const LiveReservation& reservation, const QDateTime& now) {
    const std::optional<QDateTime> start = slotTime(reservation.slotStart);
    if (!start) {
        return false;
    }
    // Example: a 30-minute slot starting at 20:00 is open from 19:55:00 through 20:30:00, both
    // instants included.
    return now >= start->addSecs(-leadSeconds) && now <= start->addSecs(reservation.durationMin * 60);
}

QString title(bool within) {
    return within ? QStringLiteral("放送できます") : QStringLiteral("生放送予約");
}

QString bannerSubtitle(const LiveReservation& reservation, bool within, const QDateTime& now) {
    if (within) {
        return reservation.title.value_or(QStringLiteral("生放送")) +
               QStringLiteral(" ・ スタジオに入って配信");
    }
    const std::optional<QDateTime> start = slotTime(reservation.slotStart);
    if (!start) {
        return reservation.labelJst;
    }
    const qint64 ms = now.msecsTo(*start);
    // The start has come but the slot is closed, so it has ended; the label then shows without a
    // countdown.
    if (ms <= 0) {
        return reservation.labelJst;
    }
    const qint64 s = ms / 1000;
    QString countdown;
    if (s < 3600) {
        // Anything under two minutes counts as one minute, so the countdown never reads zero. For
        // example, 90 s reads 1 minute, 150 s reads 2, and 3,725 s reads 1 hour 2 minutes.
        const qint64 m = s < 120 ? 1 : s / 60;
        countdown = QStringLiteral("あと%1分").arg(m);
    } else {
        countdown = QStringLiteral("あと%1時間%2分").arg(s / 3600).arg((s % 3600) / 60);
    }
    return reservation.labelJst + QStringLiteral(" ・ ") + countdown;
}

State state(const LiveReservation& reservation, const QDateTime& now) {
    const bool within = isWithin(reservation, now);
    return State{within, title(within), bannerSubtitle(reservation, within, now)};
}

} // namespace LiveBanner

LiveBannerModel::LiveBannerModel(QObject* parent)
    : QObject(parent), m_clock([] { return QDateTime::currentDateTimeUtc(); }) {
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &LiveBannerModel::refresh);
}

void LiveBannerModel::setReservation(std::optional<LiveReservation> reservation) {
    m_reservation = std::move(reservation);
    if (m_reservation) {
        m_timer.start();
    } else {
        m_timer.stop();
    }
    // Without a reservation the state falls back to its default: not within, with empty title and
    // subtitle.
    m_state = m_reservation ? LiveBanner::state(*m_reservation, m_clock()) : LiveBanner::State{};
    emit stateChanged();
}

void LiveBannerModel::setClock(std::function<QDateTime()> clock) {
    m_clock = std::move(clock);
    // A new clock takes effect at once, so a test sees the state for its time without waiting for
    // a tick.
    refresh();
}

void LiveBannerModel::refresh() {
    if (!m_reservation) {
        return;
    }
    LiveBanner::State next = LiveBanner::state(*m_reservation, m_clock());
    if (next != m_state) {
        m_state = std::move(next);
        emit stateChanged();
    }
}
