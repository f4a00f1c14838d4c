/*
 * Keeps all samples in one flat vector, with one pointer per channel into it. pointIntoStorage
 * recomputes those pointers after construction, copying and assignment, so each buffer's pointers
 * refer only to its own storage.
 */
#include "audio/AudioBuffer.h"

#include <algorithm>

AudioBuffer::AudioBuffer(int channelCount, int64_t capacity, double sampleRate)
    : m_capacity(std::max<int64_t>(capacity, 0)), m_sampleRate(sampleRate) {
    const int channels = std::max(channelCount, 0);
    // Channel c occupies storage [c·capacity, (c+1)·capacity). For example, 2 channels with
    // capacity 4 make 8 floats, and channel 1 starts at index 4.
    m_storage.assign(static_cast<size_t>(channels) * static_cast<size_t>(m_capacity), 0.0f);
    m_pointers.resize(static_cast<size_t>(channels));
    pointIntoStorage();
}

AudioBuffer::AudioBuffer(const AudioBuffer& other)
    : m_storage(other.m_storage), m_pointers(other.m_pointers.size()), m_capacity(other.m_capacity),
      m_frameLength(other.m_frameLength), m_sampleRate(other.m_sampleRate) {
    pointIntoStorage();
}

AudioBuffer& AudioBuffer::operator=(const AudioBuffer& other) {
    if (this != &other) {
        m_storage = other.m_storage;
        m_pointers.resize(other.m_pointers.size());
        m_capacity = other.m_capacity;
        m_frameLength = other.m_frameLength;
        m_sampleRate = other.m_sampleRate;
        pointIntoStorage();
    }
    return *this;
}

void AudioBuffer::pointIntoStorage() {
    for (size_t c = 0; c < m_pointers.size(); ++c) {
        m_pointers[c] = m_storage.data() + c * static_cast<size_t>(m_capacity);
    }
}

void AudioBuffer::setFrameLength(int64_t frames) {
    m_frameLength = std::clamp<int64_t>(frames, 0, m_capacity);
}

void AudioBuffer::clear(int64_t frames) {
    // A negative count clears the whole capacity, and a larger count is clamped to the capacity.
    // frameLength is left unchanged.
    const int64_t n = frames < 0 ? m_capacity : std::min(frames, m_capacity);
    for (float* p : m_pointers) {
        std::fill(p, p + n, 0.0f);
    }
}
