/*
 * Moves captured audio from a device thread to an encoder thread and turns it into ADTS byte runs.
 * capture() and pushFrames() fold or copy frames into preallocated 4096-frame ring slots without
 * allocating. run(), on the thread start() launches, drains those slots into a 2048-frame tap.
 * Each full tap goes through processTap(), which adds jingle samples, reports level and PCM,
 * encodes, and pushes the bytes to the send queue. Besides the ring and atomic counters, the only
 * shared state is the jingle deque under m_jingleMutex, and the destructor stops the thread before
 * the ring and encoder go away.
 */
#include "live/BroadcastAudio.h"

#include "audio/SpscRing.h"
#include "live/AdtsEncoder.h"
#include "platform/AudioDevices.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {
// A full slot holds exactly two taps of 2048 frames, while a shorter slot leaves a partial tap
// that run() completes from the next slot.
constexpr int blockFrames = 4096; // one ring slot
constexpr size_t ringBlocks = 64; // about 5 seconds at 48 kHz
} // namespace

// One ring slot: samples is sized once by the ring's slot factory, and frames says how many
// leading samples are valid, from 1 to blockFrames once committed.
struct BroadcastAudio::Block {
    std::vector<float> samples;
    int frames = 0;
};

BroadcastAudio::BroadcastAudio(double sampleRate, std::shared_ptr<SendQueue> queue, LevelCallback onLevel,
                               PcmCallback onPcm)
    : m_sampleRate(sampleRate), m_queue(std::move(queue)), m_onLevel(std::move(onLevel)),
      m_onPcm(std::move(onPcm)), m_encoder(std::make_unique<AdtsEncoder>(sampleRate)),
      m_ring(std::make_unique<SpscRing<Block>>(ringBlocks,
                                               [] {
                                                   // Each slot's buffer is allocated here, up front, so
                                                   // the writers only memcpy into it and never allocate
                                                   // on the device thread.
                                                   Block b;
                                                   b.samples.resize(blockFrames);
                                                   return b;
                                               })),
      m_tap(tapFrames) {}

BroadcastAudio::~BroadcastAudio() {
    stop();
}

int BroadcastAudio::sampleRateIndex() const {
    return m_encoder->sampleRateIndex();
}

// A call while the thread runs is ignored; after stop() has joined, joinable() is false and a new
// thread can be started.
void BroadcastAudio::start() {
    if (m_thread.joinable()) {
        return;
    }
    // The flag is cleared before launching; otherwise a thread started after stop() would see the
    // old request and exit at once.
    m_stopRequested.store(false);
    m_thread = std::thread([this] { run(); });
}

void BroadcastAudio::stop() {
    m_stopRequested.store(true);
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

// Writes the per-frame mean of the channels, e.g. 0.5 and -0.1 on two channels give 0.2, and zero
// channels give silence. Copying channel 0 first means out needs no zeroing, and a single channel
// is returned unscaled.
void BroadcastAudio::foldToMono(const float* const* channels, int channelCount, int frames, float* out) {
    if (channelCount <= 0) {
        std::fill(out, out + frames, 0.0f);
        return;
    }
    std::memcpy(out, channels[0], size_t(frames) * sizeof(float));
    if (channelCount == 1) {
        return;
    }
    for (int c = 1; c < channelCount; ++c) {
        const float* in = channels[c];
        for (int i = 0; i < frames; ++i) {
            out[i] += in[i];
        }
    }
    const float scale = 1.0f / float(channelCount);
    for (int i = 0; i < frames; ++i) {
        out[i] *= scale;
    }
}

// Splits a device buffer into slot-sized pieces, so 5000 frames take one slot of 4096 and one of
// 904. With no free slot, the remaining frames are added to m_lost and dropped rather than waited
// for.
void BroadcastAudio::capture(const AudioBufferView& buffer) {
    int offset = 0;
    while (offset < buffer.frameCount) {
        const int n = std::min(buffer.frameCount - offset, blockFrames);
        Block* block = m_ring->beginWrite();
        if (!block) {
            m_lost.fetch_add(buffer.frameCount - offset, std::memory_order_relaxed);
            return;
        }
        // Offset pointers for at most 16 channels, kept on the stack; only those channels enter
        // the mean.
        float* channels[16];
        const int count = std::min(buffer.channelCount, 16);
        for (int c = 0; c < count; ++c) {
            channels[c] = buffer.channels[c] + offset;
        }
        foldToMono(channels, count, n, block->samples.data());
        block->frames = n;
        m_ring->commitWrite();
        offset += n;
    }
}

// Same slicing as capture() from one mono buffer, but a full ring ends the loop and the count
// taken is returned, so the caller can retry the rest instead of losing it.
qint64 BroadcastAudio::pushFrames(const float* mono, qint64 frames) {
    qint64 offset = 0;
    while (offset < frames) {
        Block* block = m_ring->beginWrite();
        if (!block) {
            break;
        }
        const int n = int(std::min<qint64>(frames - offset, blockFrames));
        std::memcpy(block->samples.data(), mono + offset, size_t(n) * sizeof(float));
        block->frames = n;
        m_ring->commitWrite();
        offset += n;
    }
    return offset;
}

// Counted in whole slots: 3 free slots report 12288 frames, though each push uses a full slot
// however few frames it carries.
qint64 BroadcastAudio::freeFrames() const {
    return qint64(m_ring->capacity() - m_ring->size()) * blockFrames;
}

void BroadcastAudio::enqueueJingle(std::shared_ptr<const std::vector<float>> samples) {
    if (!samples || samples->empty()) {
        return;
    }
    std::lock_guard lock(m_jingleMutex);
    m_jingles.push_back(std::move(samples));
}

int BroadcastAudio::pendingJingles() const {
    std::lock_guard lock(m_jingleMutex);
    return int(m_jingles.size());
}

// A constant 0.1 signal has RMS 0.1 and level 0.6, and any RMS above about 0.167 reports 1.0; the
// sum is kept in double.
float BroadcastAudio::levelOf(const float* samples, int frames) {
    if (frames <= 0) {
        return 0.0f;
    }
    double sum = 0;
    for (int i = 0; i < frames; ++i) {
        sum += double(samples[i]) * samples[i];
    }
    const double level = 6.0 * std::sqrt(sum / frames);
    return float(std::min(level, 1.0));
}

// Polls every 2 ms while the ring is empty. After 1000 tap frames, a 4096-frame slot is copied as
// 1048 frames, then a processTap(), then 2048 frames, another processTap(), then the final 1000. A
// slot is released only after it has been copied, and on stop a partial tap and unread slots are
// left unprocessed.
void BroadcastAudio::run() {
    while (!m_stopRequested.load(std::memory_order_acquire)) {
        Block* block = m_ring->beginRead();
        if (!block) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        int offset = 0;
        while (offset < block->frames) {
            const int n = std::min(block->frames - offset, tapFrames - m_tapFilled);
            std::memcpy(m_tap.data() + m_tapFilled, block->samples.data() + offset,
                        size_t(n) * sizeof(float));
            m_tapFilled += n;
            offset += n;
            if (m_tapFilled == tapFrames) {
                processTap();
                m_tapFilled = 0;
            }
        }
        m_ring->commitRead();
    }
}

void BroadcastAudio::processTap() {
    // Jingles, one after another, added at unity gain.
    {
        std::lock_guard lock(m_jingleMutex);
        // filled marks where the next jingle starts in this tap, so a jingle ending mid-tap is
        // followed at once by the next, while m_jinglePosition carries the read point across taps.
        int filled = 0;
        while (filled < tapFrames && !m_jingles.empty()) {
            const std::vector<float>& jingle = *m_jingles.front();
            const size_t n = std::min(size_t(tapFrames - filled), jingle.size() - m_jinglePosition);
            for (size_t i = 0; i < n; ++i) {
                m_tap[size_t(filled) + i] += jingle[m_jinglePosition + i];
            }
            filled += int(n);
            m_jinglePosition += n;
            if (m_jinglePosition >= jingle.size()) {
                m_jingles.pop_front();
                m_jinglePosition = 0;
            }
        }
    }
    if (m_onLevel) {
        m_onLevel(levelOf(m_tap.data(), tapFrames));
    }
    // Stream time counts processed taps, so the first tap at 48000 Hz reports 2048/48000, about
    // 0.0427 s, as its end.
    m_streamFrames += tapFrames;
    if (m_onPcm && m_sampleRate > 0) {
        m_onPcm(m_tap.data(), tapFrames, double(m_streamFrames) / m_sampleRate);
    }
    QByteArray run;
    run.reserve(4096);
    m_encoder->encode(m_tap.data(), tapFrames, run);
    // Release pairs with the acquire load in framesEncoded().
    m_framesEncoded.fetch_add(tapFrames, std::memory_order_release);
    // The encoder may return no bytes for a tap; only non-empty runs are queued.
    if (!run.isEmpty()) {
        m_queue->push(std::move(run));
    }
}
