#pragma once

// The headphone monitor's output: a stream of its own on the system's default output, fed through a
// bounded queue of stereo blocks.
//
// The recording engine's processing thread makes one block per captured block and queues it; the output's
// device thread plays queued blocks back to back at the volume set last. The queue holds at most
// `queueBlocks` blocks: when it is full the new block is dropped and counted, so the monitor's delay never
// grows beyond the queue; when it runs dry the output plays silence and counts an underrun. Neither side
// allocates, locks or waits.

#include "audio/SpscRing.h"
#include "platform/AudioDevices.h"

#include <atomic>
#include <memory>
#include <vector>

class RecordingMonitorOutput {
public:
    RecordingMonitorOutput(double sampleRate, int blockFrames, int queueBlocks = 6);
    ~RecordingMonitorOutput();
    RecordingMonitorOutput(const RecordingMonitorOutput&) = delete;
    RecordingMonitorOutput& operator=(const RecordingMonitorOutput&) = delete;

    // Owner thread. start() opens the default output at the input's rate and starts it; throws
    // AudioDeviceError. stop() returns after the last callback.
    void start();
    void stop();
    bool isRunning() const;
    void setVolume(float volume) { m_volume.store(volume, std::memory_order_relaxed); }

    // Producer thread: two channel pointers of the next free block (room for blockFrames() frames), or null
    // when the queue is full (the block is counted as dropped). commitBlock() queues it.
    float* const* beginBlock();
    void commitBlock(int frames);
    int blockFrames() const { return m_blockFrames; }

    // Any thread.
    quint64 droppedBlocks() const { return m_dropped.load(std::memory_order_relaxed); }
    quint64 underruns() const { return m_underruns.load(std::memory_order_relaxed); }
    size_t queuedBlocks() const { return m_queue.size(); }

private:
    struct Block {
        std::vector<float> samples; // two channels of blockFrames frames, one after the other
        float* channels[2] = {nullptr, nullptr};
        int frames = 0;
    };
    void render(const AudioBufferView& buffer);

    double m_sampleRate;
    int m_blockFrames;
    SpscRing<Block> m_queue;
    int m_readOffset = 0; // device thread: frames of the oldest block already played
    std::unique_ptr<AudioStream> m_stream;
    std::atomic<float> m_volume{1.0f};
    std::atomic<quint64> m_dropped{0};
    std::atomic<quint64> m_underruns{0};
};
