#pragma once

// The audio side of a broadcast: the captured input, mixed with queued jingles, tapped in blocks of 2048
// frames, metered, encoded to mono AAC in ADTS frames and handed to the send queue.
//
// Design note
// - Threads. The capture callback (device thread) folds the input's channels to mono and copies the frames
//   into a lock-free ring; it never allocates, locks or waits, and counts the frames a full ring refuses.
//   The encoder thread (our own, one per broadcast) takes the frames 2048 at a time, adds the jingles,
//   measures the level, calls the PCM and level callbacks, encodes and pushes one byte run per block into
//   the send queue. Jingles are queued from the main thread under a small mutex the encoder thread also
//   takes (never the audio callback).
// - Jingles play one after another at unity gain over the input; a jingle queued while another plays
//   waits for it. The mix is not clipped before the encoder (AAC carries values above 1.0).
// - The level of a block is 6 × the RMS of the mono mix, capped at 1.0.
// - stop() returns after the encoder thread has ended; the callbacks are never called after it.
// - pushFrames() is the capture callback's work without a device, for the benchmark and the tests (one
//   producer thread at a time).

#include "live/SendQueue.h"

#include <QByteArray>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class AdtsEncoder;
struct AudioBufferView;
template <typename Slot> class SpscRing;

class BroadcastAudio {
public:
    static constexpr int tapFrames = 2048;

    // Called on the encoder thread.
    using LevelCallback = std::function<void(float level)>;
    using PcmCallback = std::function<void(const float* mono, int frames, double streamTimeAtEnd)>;

    // Throws DomainError (the encoder's text) when no AAC encoder can be made for `sampleRate`.
    BroadcastAudio(double sampleRate, std::shared_ptr<SendQueue> queue, LevelCallback onLevel,
                   PcmCallback onPcm = {});
    ~BroadcastAudio();
    BroadcastAudio(const BroadcastAudio&) = delete;
    BroadcastAudio& operator=(const BroadcastAudio&) = delete;

    double sampleRate() const { return m_sampleRate; }
    int sampleRateIndex() const;

    // Starts the encoder thread. Does nothing when started.
    void start();
    // Ends the encoder thread and returns after it; blocks still in the ring are dropped.
    void stop();

    // Device thread: the capture callback's work (fold to mono, into the ring). Real-time safe.
    void capture(const AudioBufferView& buffer);
    // As capture(), for mono frames from a producer of its own; returns the frames the ring took.
    qint64 pushFrames(const float* mono, qint64 frames);
    // Frames the ring can take now (for a producer that waits instead of losing frames).
    qint64 freeFrames() const;

    // Any thread: queues a mono jingle at this broadcast's sample rate.
    void enqueueJingle(std::shared_ptr<const std::vector<float>> samples);
    // Jingles queued or playing.
    int pendingJingles() const;

    // Any thread.
    qint64 framesEncoded() const { return m_framesEncoded.load(std::memory_order_acquire); }
    qint64 framesLostToFullRing() const { return m_lost.load(std::memory_order_relaxed); }

    // The meter's rule: 6 × RMS of the samples, capped at 1.0; 0 for no samples.
    static float levelOf(const float* samples, int frames);
    // The fold of `channels` deinterleaved channels to mono: their mean.
    static void foldToMono(const float* const* channels, int channelCount, int frames, float* out);

private:
    struct Block;
    void run();
    void processTap();

    const double m_sampleRate;
    std::shared_ptr<SendQueue> m_queue;
    LevelCallback m_onLevel;                 // encoder thread
    PcmCallback m_onPcm;                     // encoder thread
    std::unique_ptr<AdtsEncoder> m_encoder;  // encoder thread (after start)
    std::unique_ptr<SpscRing<Block>> m_ring; // written by the capture side, read by the encoder thread
    std::vector<float> m_tap;                // encoder thread
    int m_tapFilled = 0;                     // encoder thread
    qint64 m_streamFrames = 0;               // encoder thread
    std::atomic<qint64> m_framesEncoded{0};
    std::atomic<qint64> m_lost{0};
    std::atomic<bool> m_stopRequested{false};
    std::thread m_thread; // owner thread starts and joins it

    mutable std::mutex m_jingleMutex;
    std::deque<std::shared_ptr<const std::vector<float>>> m_jingles; // guarded
    size_t m_jinglePosition = 0;                                     // guarded: within the front jingle
};
