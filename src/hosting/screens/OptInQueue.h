#pragma once

// The partner-media opt-in changes of one store, sent one at a time per show.
//
// A switch may be flipped again before the service has answered the last change. Changes of one show are
// never sent side by side (their answers could arrive in any order and leave the service on the older
// choice): while one is on its way, the newest choice waits, and when the answer is in, it is sent if it
// differs from what was sent. The last choice wins; choices in between are dropped. Each send goes through
// HostingStore::setOptIn with the show as the store lists it then, so a failure is the store's lastError.
//
// Threads: main thread only. The queue is a child of its store and ends with it.

#include "hosting/HostingRecords.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <optional>

class HostingStore;

class OptInQueue : public QObject {
    Q_OBJECT

public:
    // The queue of `store`, made on first use.
    static OptInQueue* of(HostingStore* store);

    // The user's newest choice for `show`.
    void request(const RemoteShowSummary& show, bool optIn);
    // The choice waiting or on its way for `slug`, nothing when the store's value stands.
    std::optional<bool> pendingChoice(const QString& slug) const;
    // The value a switch shows: the pending choice, else the store's entry, else the show's own value.
    bool displayedValue(const RemoteShowSummary& show) const;

signals:
    void changed(const QString& slug);

private:
    explicit OptInQueue(HostingStore* store);
    void send(const QString& slug);

    struct Entry {
        RemoteShowSummary show;
        bool wanted = false;
        bool sent = false;
        bool sending = false;
    };
    QPointer<HostingStore> m_store;
    QHash<QString, Entry> m_entries;
};
