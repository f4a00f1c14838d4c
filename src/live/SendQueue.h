#pragma once

// The bounded hand-over of encoded audio from the broadcast's encoder thread to the socket's thread.
//
// Design note
// - The encoder thread pushes byte runs (whole ADTS frames); the network thread takes them in order and
//   writes them to the socket only while the socket's own buffer is small, so this queue is the one place
//   where audio waits for the network.
// - Bounded by bytes: a push that would pass the bound first drops the oldest runs, so a slow network
//   loses the oldest audio and the listener hears the newest (each run is whole frames, so the stream
//   stays decodable). Dropped bytes and the peak size are counted for the screen and the benchmark.
// - Any thread; one mutex guards everything, held only for a few pointer moves. The audio callback never
//   touches it (it feeds the encoder thread through a lock-free ring).
// - The consumer registers a wake-up that push() calls under the mutex; the consumer clears it (under the
//   same mutex) before it goes away, so a wake-up never reaches a consumer that is gone.

#include <QByteArray>
#include <deque>
#include <functional>
#include <mutex>

class SendQueue {
public:
    // The default bound holds about 20 seconds of mono AAC at 96 kbit/s.
    static constexpr qint64 defaultCapacityBytes = 256 * 1024;

    explicit SendQueue(qint64 capacityBytes = defaultCapacityBytes) : m_capacity(capacityBytes) {}

    // Producer.
    void push(QByteArray run);
    // Consumer: the oldest run, or an empty array when there is none.
    QByteArray take();
    // Consumer: called after every push until cleared.
    void setWakeUp(std::function<void()> wakeUp);
    void clear();

    qint64 capacityBytes() const { return m_capacity; }
    qint64 sizeBytes() const;
    qint64 peakBytes() const;
    qint64 droppedBytes() const;
    qint64 pushedBytes() const;

private:
    const qint64 m_capacity;
    mutable std::mutex m_mutex;
    std::deque<QByteArray> m_runs;  // guarded
    qint64 m_size = 0;              // guarded
    qint64 m_peak = 0;              // guarded
    qint64 m_dropped = 0;           // guarded
    qint64 m_pushed = 0;            // guarded
    std::function<void()> m_wakeUp; // guarded
};
