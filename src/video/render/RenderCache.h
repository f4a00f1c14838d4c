#pragma once

// A bounded cache of rendered pictures: least recently used entries leave first once the total cost of the
// entries passes the limit.
//
// Design note
// -----------
// Aim: the caption renderings of an export and of the preview, and decoded design images, are costly to
// make and cheap to keep for a while, but a long programme has thousands of them; nothing here may grow
// without bound. Each entry carries a cost (normally its bytes of pixels); inserting past the limit drops
// the least recently used entries until the rest fits. An entry costlier than the whole limit is handed back
// to the caller but not kept.
//
// Values are shared, immutable objects: a reader keeps its pointer after the entry has left the cache.
//
// Threads: every member may be called from any thread; one lock guards the table. The factory passed to
// getOrCreate runs outside the lock, so two threads that miss the same key at once may both render it; the
// first result stored wins and both get it.

#include <QHash>
#include <array>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

template <typename Key, typename Value> class RenderCache {
public:
    using Pointer = std::shared_ptr<const Value>;

    explicit RenderCache(qint64 costLimit) : m_costLimit(costLimit) {}

    // The entry of `key`, now the most recently used; null when there is none.
    Pointer get(const Key& key) {
        std::lock_guard lock(m_mutex);
        auto it = m_index.find(key);
        if (it == m_index.end()) {
            return nullptr;
        }
        m_order.splice(m_order.begin(), m_order, it.value());
        return it.value()->value;
    }

    // Keeps `value` under `key` (replacing an entry of the same key) unless its cost alone passes the limit.
    void insert(const Key& key, Pointer value, qint64 cost) {
        std::lock_guard lock(m_mutex);
        removeLocked(key);
        if (!value || cost > m_costLimit) {
            return;
        }
        m_order.push_front(Entry{key, std::move(value), cost});
        m_index.insert(key, m_order.begin());
        m_cost += cost;
        while (m_cost > m_costLimit && !m_order.empty()) {
            removeLocked(m_order.back().key);
        }
    }

    // The entry of `key`, made by `make` (value and cost) on a miss. A null value from `make` is not kept.
    Pointer getOrCreate(const Key& key, const std::function<std::pair<Pointer, qint64>()>& make) {
        if (Pointer hit = get(key)) {
            return hit;
        }
        auto [value, cost] = make();
        if (!value) {
            return nullptr;
        }
        {
            std::lock_guard lock(m_mutex);
            auto it = m_index.find(key);
            if (it != m_index.end()) {
                m_order.splice(m_order.begin(), m_order, it.value());
                return it.value()->value;
            }
        }
        insert(key, value, cost);
        return value;
    }

    void clear() {
        std::lock_guard lock(m_mutex);
        m_order.clear();
        m_index.clear();
        m_cost = 0;
    }

    qint64 totalCost() const {
        std::lock_guard lock(m_mutex);
        return m_cost;
    }
    qint64 costLimit() const { return m_costLimit; }
    int count() const {
        std::lock_guard lock(m_mutex);
        return int(m_index.size());
    }
    bool contains(const Key& key) const {
        std::lock_guard lock(m_mutex);
        return m_index.contains(key);
    }

private:
    struct Entry {
        Key key;
        Pointer value;
        qint64 cost;
    };

    void removeLocked(const Key& key) {
        auto it = m_index.find(key);
        if (it == m_index.end()) {
            return;
        }
        m_cost -= it.value()->cost;
        m_order.erase(it.value());
        m_index.erase(it);
    }

    mutable std::mutex m_mutex;
    const qint64 m_costLimit;
    qint64 m_cost = 0;
    std::list<Entry> m_order; // most recently used first
    QHash<Key, typename std::list<Entry>::iterator> m_index;
};

// The last few entries one thread took from a RenderCache, found again by a key that is cheap to build and
// compare (the cache's own key may cost more to build than the work it saves: a frame drawn in bands asks
// for the same entries once a band). Held weakly: an entry lives only as long as the cache or a reader
// keeps it. Use one per thread (thread_local).
template <typename Key, typename Value, size_t Count> class RecentEntries {
public:
    using Pointer = std::shared_ptr<const Value>;

    // The entry remembered for `key`, while it is still alive; null otherwise.
    Pointer find(const Key& key) const {
        for (const Slot& slot : m_slots) {
            if (slot.key && *slot.key == key) {
                return slot.value.lock();
            }
        }
        return nullptr;
    }
    // Remembers `value` for `key`, in place of the oldest.
    void remember(const Key& key, const Pointer& value) { m_slots[m_next++ % Count] = Slot{key, value}; }

private:
    struct Slot {
        std::optional<Key> key;
        std::weak_ptr<const Value> value;
    };
    std::array<Slot, Count> m_slots;
    size_t m_next = 0;
};
