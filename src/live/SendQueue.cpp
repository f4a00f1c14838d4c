/*
 * A FIFO of encoded runs bounded by bytes and guarded by a mutex. push appends, evicting the
 * oldest runs to fit, and take returns the oldest run. The counters record what passed through and
 * what was lost.
 */
#include "live/SendQueue.h"

#include <algorithm>

void SendQueue::push(QByteArray run) {
    // Empty runs are neither stored nor counted, so an empty result from take always means nothing
    // is waiting.
    if (run.isEmpty()) {
        return;
    }
    std::lock_guard lock(m_mutex);
    m_pushed += run.size();
    if (run.size() > m_capacity) {
        m_dropped += run.size(); // never fits: the newest run itself is lost
        return;
    }
    // For example, with capacity 100 and runs of 40 and 50 queued, a 30-byte push drops the 40,
    // leaving 50 + 30 = 80.
    while (!m_runs.empty() && m_size + run.size() > m_capacity) {
        m_size -= m_runs.front().size();
        m_dropped += m_runs.front().size();
        m_runs.pop_front();
    }
    m_size += run.size();
    m_peak = std::max(m_peak, m_size);
    m_runs.push_back(std::move(run));
    if (m_wakeUp) {
        m_wakeUp();
    }
}

QByteArray SendQueue::take() {
    std::lock_guard lock(m_mutex);
    if (m_runs.empty()) {
        return {};
    }
    QByteArray run = std::move(m_runs.front());
    m_runs.pop_front();
    m_size -= run.size();
    return run;
}

void SendQueue::setWakeUp(std::function<void()> wakeUp) {
    std::lock_guard lock(m_mutex);
    m_wakeUp = std::move(wakeUp);
}

void SendQueue::clear() {
    std::lock_guard lock(m_mutex);
    m_runs.clear();
    // The peak, dropped and pushed counters are left as they are.
    m_size = 0;
}

qint64 SendQueue::sizeBytes() const {
    std::lock_guard lock(m_mutex);
    return m_size;
}

qint64 SendQueue::peakBytes() const {
    std::lock_guard lock(m_mutex);
    return m_peak;
}

qint64 SendQueue::droppedBytes() const {
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

qint64 SendQueue::pushedBytes() const {
    std::lock_guard lock(m_mutex);
    return m_pushed;
}
