/*
 * Serialises opt-in updates per show slug: request stores the newest choice and starts send unless
 * one is already running, and each answer from the store either resends a newer choice or drops
 * the entry, emitting changed. The read methods use the same entries, so a switch shows the
 * pending choice rather than the store's older value.
 */
#include "hosting/screens/OptInQueue.h"

#include "hosting/HostingStore.h"

OptInQueue::OptInQueue(HostingStore* store) : QObject(store), m_store(store) {
    setObjectName(QStringLiteral("optInQueue"));
}

OptInQueue* OptInQueue::of(HostingStore* store) {
    if (auto* existing =
            store->findChild<OptInQueue*>(QStringLiteral("optInQueue"), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    return new OptInQueue(store);
}

void OptInQueue::request(const RemoteShowSummary& show, bool optIn) {
    Entry& entry = m_entries[show.slug];
    entry.show = show;
    entry.wanted = optIn;
    // While a send runs, only wanted changes; the completion handler compares it with sent.
    if (!entry.sending) {
        send(show.slug);
    }
    emit changed(show.slug);
}

void OptInQueue::send(const QString& slug) {
    if (!m_store) {
        return;
    }
    Entry& entry = m_entries[slug];
    entry.sending = true;
    entry.sent = entry.wanted;
    RemoteShowSummary current = entry.show;
    for (const auto& s : m_store->shows()) {
        if (s.slug == slug) {
            current = s;
            break;
        }
    }
    m_store->setOptIn(current, entry.sent).then(this, [this, slug] {
        auto it = m_entries.find(slug);
        if (it == m_entries.end()) {
            return;
        }
        it->sending = false;
        // Example: on, off, on before the first answer comes back: sent and wanted are both true,
        // so the entry goes; had the last click been off, false would be sent next.
        if (it->wanted != it->sent) {
            send(slug);
        } else {
            m_entries.erase(it);
        }
        emit changed(slug);
    });
}

std::optional<bool> OptInQueue::pendingChoice(const QString& slug) const {
    const auto it = m_entries.constFind(slug);
    if (it == m_entries.constEnd()) {
        return std::nullopt;
    }
    return it->wanted;
}

bool OptInQueue::displayedValue(const RemoteShowSummary& show) const {
    if (const auto pending = pendingChoice(show.slug)) {
        return *pending;
    }
    if (m_store) {
        for (const auto& s : m_store->shows()) {
            if (s.slug == show.slug) {
                return s.radioVelmarOptIn;
            }
        }
    }
    return show.radioVelmarOptIn;
}
