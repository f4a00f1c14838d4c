/*
 * Holds the signed-in user's live-slot state and runs every hosting call that changes it. Each
 * call returns a future whose continuation runs in this object's context. Each operation first
 * reads the session token, most count themselves busy through beginBusy/endBusy, failures publish
 * their text via fail, and successes clear it. refresh fetches slots and reservations together,
 * publishes them under a generation check, then fetches the shows. book and cancel chain a refresh
 * before they report. After a refresh publishes, syncLiveNotifications hands the upcoming
 * reservations to the installed reminder hooks.
 */
#include "live/LiveStore.h"

#include "hosting/HostingAPI.h"
#include "hosting/HostingKeychain.h"
#include "live/SlotTime.h"
#include "platform/DomainError.h"

#include <algorithm>

namespace {

template <class T> QFuture<T> ready(T value) {
    // Lets an operation without a token return an already finished future holding its empty
    // result.
    return QtFuture::makeReadyFuture<T>(std::move(value));
}

QFuture<void> readyVoid() {
    return QtFuture::makeReadyFuture();
}

} // namespace

LiveStore::LiveStore(QObject* parent) : QObject(parent) {}

// ---- Derived ---------------------------------------------------------------------------------------------

QList<LiveReservation> LiveStore::upcomingReservations() const {
    QList<LiveReservation> out;
    for (const LiveReservation& r : m_reservations) {
        if (r.isUpcoming()) {
            out << r;
        }
    }
    return out;
}

std::optional<LiveReservation> LiveStore::nextReservation() const {
    // Holds the parsed start of best, so each reservation's start is parsed once rather than again
    // for every comparison.
    std::optional<LiveReservation> best;
    std::optional<QDateTime> bestTime;
    for (const LiveReservation& r : m_reservations) {
        if (!r.isUpcoming()) {
            continue;
        }
        const std::optional<QDateTime> time = SlotTime::date(r.slotStart);
        // The ranking works as follows. Parsed starts compare as times, and a parsed start beats
        // an unparsed one. Two unparsed starts compare as text. An unparsed candidate never
        // displaces a parsed best, because no branch sets earlier for it. Ties keep the first one
        // seen.
        bool earlier = false;
        if (!best) {
            earlier = true;
        } else if (time && bestTime) {
            earlier = *time < *bestTime;
        } else if (time && !bestTime) {
            earlier = true; // a start that parses comes before one that does not
        } else if (!time && !bestTime) {
            earlier = r.slotStart < best->slotStart;
        }
        if (earlier) {
            best = r;
            bestTime = time;
        }
    }
    return best;
}

QList<LiveSlot> LiveStore::openSlots() const {
    QList<LiveSlot> out;
    for (const LiveSlot& s : m_slots) {
        if (s.available) {
            out << s;
        }
    }
    return out;
}

// ---- Fields ----------------------------------------------------------------------------------------------

void LiveStore::beginBusy() {
    // Only the step from 0 to 1 emits, so overlapping operations signal busy once.
    if (m_busyCount++ == 0) {
        emit isBusyChanged();
    }
}

void LiveStore::endBusy() {
    // The guard keeps an unmatched endBusy from taking the count below zero. Only the step from 1
    // to 0 emits.
    if (m_busyCount > 0 && --m_busyCount == 0) {
        emit isBusyChanged();
    }
}

void LiveStore::setLastError(const std::optional<QString>& text) {
    // The same text again emits nothing, so an identical failure does not notify twice.
    if (m_lastError != text) {
        m_lastError = text;
        emit lastErrorChanged();
    }
}

QString LiveStore::errorText(const std::exception& error) {
    return ::errorText(error);
}

void LiveStore::fail(const std::exception& error) {
    // This only publishes the text; the caller still has to end its busy count.
    setLastError(errorText(error));
}

void LiveStore::setBroadcaster(const BroadcasterProfile& profile) {
    if (!(m_broadcaster == profile)) {
        m_broadcaster = profile;
        emit broadcasterChanged();
    }
}

void LiveStore::setReminderHooks(std::function<void()> requestAuthorization,
                                 std::function<void(const QList<LiveReminderEntry>&)> syncReminders) {
    // Either hook may be empty, and syncLiveNotifications then skips it.
    m_requestAuthorization = std::move(requestAuthorization);
    m_syncReminders = std::move(syncReminders);
}

// ---- Operations ------------------------------------------------------------------------------------------

QFuture<void> LiveStore::refresh() {
    const std::optional<QString> token = HostingKeychain::load();
    // Without a token nothing becomes busy and the returned future is already finished.
    if (!token) {
        return readyVoid();
    }
    beginBusy();
    // m_refreshStarted only grows, so a refresh started later always gets a larger generation.
    const quint64 generation = ++m_refreshStarted;
    // Both requests start before either is awaited, so they run side by side. The reservations
    // future is captured and joined inside the slots continuation.
    QFuture<LiveSlotsResponse> slotsCall = HostingAPI::liveSlots(*token);
    QFuture<LiveReservationsResponse> reservationsCall = HostingAPI::liveReservations(*token);
    return slotsCall
        .then(this,
              [this, reservationsCall, generation, token](QFuture<LiveSlotsResponse> slotsDone) mutable {
                  return reservationsCall
                      .then(this,
                            [this, slotsDone, generation,
                             token](QFuture<LiveReservationsResponse> reservationsDone) -> QFuture<void> {
                                LiveSlotsResponse slotReply;
                                LiveReservationsResponse reservations;
                                // A failure of either call fails the whole refresh and publishes
                                // nothing, so slots and reservations are never taken from
                                // different refreshes.
                                try {
                                    slotReply = slotsDone.result();
                                    reservations = reservationsDone.result();
                                } catch (const std::exception& e) {
                                    fail(e);
                                    endBusy();
                                    return readyVoid();
                                }
                                // For example, refreshes 1 and 2 overlap and 2 publishes first,
                                // setting m_refreshPublished to 2. When 1 finishes, 1 < 2 and its
                                // data is dropped. A refresh that finishes after an older one
                                // still publishes, because its number is larger.
                                if (generation < m_refreshPublished) {
                                    endBusy(); // a newer refresh has published already
                                    return readyVoid();
                                }
                                // This is set before the shows call, so the shows continuation can
                                // tell whether a newer refresh has published in the meantime.
                                m_refreshPublished = generation;
                                m_slots = slotReply.slots_;
                                // slotsChanged and reservationsChanged fire on every publish, even
                                // when the data is equal. slotMinutesChanged fires only on a
                                // change.
                                emit slotsChanged();
                                if (m_slotMinutes != slotReply.slotMinutes) {
                                    m_slotMinutes = slotReply.slotMinutes;
                                    emit slotMinutesChanged();
                                }
                                m_reservations = reservations.reservations;
                                emit reservationsChanged();
                                setBroadcaster(reservations.broadcaster);
                                setLastError(std::nullopt);
                                // Reminders follow each newly published reservation list.
                                syncLiveNotifications();
                                // The busy count begun above ends only when this shows call
                                // finishes, whatever its outcome. A failure of the shows call
                                // leaves lastError untouched.
                                return HostingAPI::myShows(*token).then(
                                    this, [this, generation](QFuture<QList<RemoteShowSummary>> showsDone) {
                                        try {
                                            QList<RemoteShowSummary> shows = showsDone.result();
                                            // The comparison is >= so that this refresh's own
                                            // shows are kept unless a newer refresh has published
                                            // since.
                                            if (generation >= m_refreshPublished) {
                                                m_shows = std::move(shows);
                                                emit showsChanged();
                                            }
                                        } catch (const std::exception&) {
                                            // The show list is a convenience of the booking sheet.
                                        }
                                        endBusy();
                                    });
                            })
                      .unwrap();
              })
        .unwrap();
}

QFuture<void> LiveStore::loadGuidelines() {
    const std::optional<QString> token = HostingKeychain::load();
    if (!token) {
        return readyVoid();
    }
    // Unlike the other operations, this one does not count itself busy.
    return HostingAPI::liveOnboarding(*token).then(this, [this](QFuture<LiveOnboardingResponse> done) {
        try {
            const LiveOnboardingResponse response = done.result();
            if (m_guidelines != response.guidelines) {
                m_guidelines = response.guidelines;
                emit guidelinesChanged();
            }
            setBroadcaster(response.broadcaster);
            setLastError(std::nullopt);
        } catch (const std::exception& e) {
            fail(e);
        }
    });
}

QFuture<bool> LiveStore::applyOnboarding(const QString& displayName) {
    const std::optional<QString> token = HostingKeychain::load();
    if (!token) {
        return ready(false);
    }
    beginBusy();
    return HostingAPI::liveApplyOnboarding(*token, displayName)
        .then(this, [this](QFuture<BroadcasterProfile> done) {
            bool ok = false;
            try {
                setBroadcaster(done.result());
                setLastError(std::nullopt);
                ok = true;
            } catch (const std::exception& e) {
                fail(e);
            }
            endBusy();
            return ok;
        });
}

QFuture<std::optional<LiveBookResult>> LiveStore::book(const LiveSlot& slot,
                                                       const std::optional<QString>& title,
                                                       const std::optional<QString>& showSlug) {
    const std::optional<QString> token = HostingKeychain::load();
    if (!token) {
        return ready(std::optional<LiveBookResult>());
    }
    beginBusy();
    // The title and show slug are passed on as given.
    return HostingAPI::liveBook(*token, slot.startUTC, title, std::nullopt, showSlug)
        .then(this,
              [this](QFuture<LiveBookResult> done) -> QFuture<std::optional<LiveBookResult>> {
                  LiveBookResult result;
                  try {
                      result = done.result();
                  } catch (const std::exception& e) {
                      fail(e);
                      endBusy();
                      return ready(std::optional<LiveBookResult>());
                  }
                  // Success clears the error before the refresh, whose own failure may set it
                  // again.
                  setLastError(std::nullopt);
                  // This call's busy count stays up until the chained refresh finishes, so isBusy
                  // stays true across the gap. The booking result is reported even when that
                  // refresh fails.
                  return refresh().then(this, [this, result] {
                      endBusy();
                      return std::optional<LiveBookResult>(result);
                  });
              })
        .unwrap();
}

QFuture<bool> LiveStore::cancel(const LiveReservation& reservation) {
    const std::optional<QString> token = HostingKeychain::load();
    if (!token) {
        return ready(false);
    }
    beginBusy();
    return HostingAPI::liveCancel(*token, reservation.id)
        .then(this,
              [this](QFuture<void> done) -> QFuture<bool> {
                  try {
                      done.waitForFinished(); // rethrows the call's failure
                  } catch (const std::exception& e) {
                      fail(e);
                      endBusy();
                      return ready(false);
                  }
                  setLastError(std::nullopt);
                  // As in book, true is reported once the refresh finishes, whatever the refresh's
                  // outcome.
                  return refresh().then(this, [this] {
                      endBusy();
                      return true;
                  });
              })
        .unwrap();
}

QFuture<std::optional<LiveGoLiveInfo>> LiveStore::goLiveInfo(const LiveReservation& reservation) {
    const std::optional<QString> token = HostingKeychain::load();
    if (!token) {
        return ready(std::optional<LiveGoLiveInfo>());
    }
    // This is not counted as busy. A failure gives an empty optional and publishes its text.
    return HostingAPI::liveGoLiveInfo(*token, reservation.id)
        .then(this, [this](QFuture<LiveGoLiveInfo> done) {
            try {
                std::optional<LiveGoLiveInfo> info = done.result();
                setLastError(std::nullopt);
                return info;
            } catch (const std::exception& e) {
                fail(e);
                return std::optional<LiveGoLiveInfo>();
            }
        });
}

// ---- Reminders -------------------------------------------------------------------------------------------

QList<LiveReminderEntry> LiveStore::reminderEntries() const {
    QList<LiveReminderEntry> entries;
    // Only upcoming reservations whose start parses become entries. The start is kept as SlotTime
    // gives it, in UTC, and a missing title becomes untitled.
    for (const LiveReservation& r : upcomingReservations()) {
        const std::optional<QDateTime> start = SlotTime::date(r.slotStart);
        if (!start) {
            continue;
        }
        entries << LiveReminderEntry{r.id, r.title.value_or(untitled), *start};
    }
    return entries;
}

void LiveStore::syncLiveNotifications() {
    if (m_requestAuthorization) {
        // The authorization hook runs before every hand-over, not only before the first.
        m_requestAuthorization();
    }
    if (m_syncReminders) {
        m_syncReminders(reminderEntries());
    }
}
