/*
 * Plays the monitor signal through its own output stream. The producer gets a slot's two channel
 * pointers from beginBlock(), fills them and queues the slot with commitBlock(). The device
 * callback render() copies queued slots into each device buffer, scaled by the current volume.
 * m_readOffset lets one slot span several callbacks. A full queue drops a block and an empty one
 * leaves silence, each adding to a counter.
 */
#include "audio/RecordingMonitor.h"

#include <algorithm>
#include <cstring>

RecordingMonitorOutput::RecordingMonitorOutput(double sampleRate, int blockFrames, int queueBlocks)
    : m_sampleRate(sampleRate), m_blockFrames(std::max(blockFrames, 1)),
      m_queue(size_t(std::max(queueBlocks, 1)), [frames = std::max(blockFrames, 1)] {
          Block block;
          block.samples.assign(size_t(frames) * 2, 0.0f);
          return block;
      }) {}

RecordingMonitorOutput::~RecordingMonitorOutput() {
    stop();
}

void RecordingMonitorOutput::start() {
    if (isRunning()) {
        return;
    }
    // A stream that still exists but stopped or failed is closed before a new one is opened.
    stop();
    AudioStreamRequest request;
    request.sampleRate = m_sampleRate;
    request.channels = 2;
    auto stream =
        AudioDevices::openOutput(request, [this](const AudioBufferView& buffer, qint64) { render(buffer); });
    stream->start();
    m_stream = std::move(stream);
}

void RecordingMonitorOutput::stop() {
    if (m_stream) {
        m_stream->close();
        m_stream.reset();
    }
}

bool RecordingMonitorOutput::isRunning() const {
    return m_stream && m_stream->isRunning() && !m_stream->hasFailed();
}

float* const* RecordingMonitorOutput::beginBlock() {
    Block* block = m_queue.beginWrite();
    if (!block) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    // The pointers are set here, not when the slot is made, so that they always name the slot's own storage.
    block->channels[0] = block->samples.data();
    block->channels[1] = block->samples.data() + m_blockFrames;
    return block->channels;
}

void RecordingMonitorOutput::commitBlock(int frames) {
    Block* block = m_queue.beginWrite();
    if (!block) {
        return;
    }
    // Clamping keeps the reader inside the slot's storage; 300 frames into a 256-frame block queue
    // 256.
    block->frames = std::clamp(frames, 0, m_blockFrames);
    m_queue.commitWrite();
}

void RecordingMonitorOutput::render(const AudioBufferView& buffer) {
    const float volume = m_volume.load(std::memory_order_relaxed);
    int done = 0;
    while (done < buffer.frameCount) {
        Block* block = m_queue.beginRead();
        if (!block) {
            m_underruns.fetch_add(1, std::memory_order_relaxed);
            return; // the rest of the buffer stays silent
        }
        // A device buffer may span several blocks or end inside one. With 256-frame blocks, a
        // 512-frame buffer takes two blocks.
        const int n = std::min(buffer.frameCount - done, block->frames - m_readOffset);
        for (int c = 0; c < buffer.channelCount; ++c) {
            // Device channels beyond the second all read the block's second channel.
            const float* in =
                block->samples.data() + size_t(std::min(c, 1)) * size_t(m_blockFrames) + size_t(m_readOffset);
            float* out = buffer.channels[c] + done;
            for (int i = 0; i < n; ++i) {
                out[i] = in[i] * volume;
            }
        }
        done += n;
        m_readOffset += n;
        // A slot goes back to the writer only once it is fully played.
        if (m_readOffset >= block->frames) {
            m_readOffset = 0;
            m_queue.commitRead();
        }
    }
}
