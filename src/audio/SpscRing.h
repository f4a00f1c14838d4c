#pragma once

// A bounded single-producer single-consumer queue of slots made up front: the hand-over from a real-time
// thread to a worker thread.
//
// All slots are constructed when the ring is made (the caller sizes what they hold then), so neither side
// allocates, locks or waits: the producer asks for the next free slot, fills it in place and publishes it;
// the consumer takes the oldest published slot, reads it in place and releases it. A full ring refuses the
// producer (the caller counts the loss); an empty ring gives the consumer nothing. One thread produces and
// one consumes; the indices are the only shared state (acquire/release atomics).

#include <atomic>
#include <cstddef>
#include <functional>
#include <new>
#include <vector>

template <typename Slot> class SpscRing {
public:
    // `capacity` slots (at least 1), each made by `make`.
    SpscRing(size_t capacity, const std::function<Slot()>& make) {
        m_slots.reserve(capacity + 1);
        for (size_t i = 0; i < capacity + 1; ++i) {
            m_slots.push_back(make());
        }
    }
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    size_t capacity() const { return m_slots.size() - 1; }

    // Producer. The next free slot, or null when the ring is full. Nothing is published until commitWrite().
    Slot* beginWrite() {
        const size_t head = m_head.load(std::memory_order_relaxed);
        const size_t next = advance(head);
        if (next == m_tail.load(std::memory_order_acquire)) {
            return nullptr;
        }
        return &m_slots[head];
    }
    void commitWrite() {
        m_head.store(advance(m_head.load(std::memory_order_relaxed)), std::memory_order_release);
    }

    // Consumer. The oldest published slot, or null when there is none. It stays valid until commitRead().
    Slot* beginRead() {
        const size_t tail = m_tail.load(std::memory_order_relaxed);
        if (tail == m_head.load(std::memory_order_acquire)) {
            return nullptr;
        }
        return &m_slots[tail];
    }
    void commitRead() {
        m_tail.store(advance(m_tail.load(std::memory_order_relaxed)), std::memory_order_release);
    }

    // Any thread; a snapshot.
    size_t size() const {
        const size_t head = m_head.load(std::memory_order_acquire);
        const size_t tail = m_tail.load(std::memory_order_acquire);
        return head >= tail ? head - tail : head + m_slots.size() - tail;
    }
    bool empty() const { return size() == 0; }

private:
    size_t advance(size_t index) const { return index + 1 == m_slots.size() ? 0 : index + 1; }

    std::vector<Slot> m_slots;
    alignas(64) std::atomic<size_t> m_head{0}; // next slot the producer fills
    alignas(64) std::atomic<size_t> m_tail{0}; // oldest slot the consumer has not released
};
