#pragma once

// A block of deinterleaved 32-bit float samples: one contiguous array per channel, full scale ±1.0.
//
// The buffer owns `capacity` frames per channel; `frameLength` says how many of them hold audio. Nothing
// here allocates after construction, so a buffer made up front can be used on the audio thread.

#include <cstddef>
#include <cstdint>
#include <vector>

class AudioBuffer {
public:
    AudioBuffer() = default;
    AudioBuffer(int channelCount, int64_t capacity, double sampleRate = 0);
    // A copy owns its own samples: its channel pointers point into its own storage, never the original's.
    AudioBuffer(const AudioBuffer& other);
    AudioBuffer& operator=(const AudioBuffer& other);
    AudioBuffer(AudioBuffer&&) noexcept = default;
    AudioBuffer& operator=(AudioBuffer&&) noexcept = default;

    int channelCount() const { return static_cast<int>(m_pointers.size()); }
    int64_t capacity() const { return m_capacity; }
    double sampleRate() const { return m_sampleRate; }
    void setSampleRate(double rate) { m_sampleRate = rate; }

    // Frames holding audio, 0 … capacity (clamped).
    int64_t frameLength() const { return m_frameLength; }
    void setFrameLength(int64_t frames);

    float* channel(int index) { return m_pointers[static_cast<size_t>(index)]; }
    const float* channel(int index) const { return m_pointers[static_cast<size_t>(index)]; }
    // One pointer per channel, for the functions that take float* const*.
    float* const* data() { return m_pointers.data(); }
    const float* const* data() const { return m_pointers.data(); }

    // Sets every sample of the first `frames` frames (all of them when negative) to 0.
    void clear(int64_t frames = -1);

private:
    void pointIntoStorage();

    std::vector<float> m_storage;
    std::vector<float*> m_pointers;
    int64_t m_capacity = 0;
    int64_t m_frameLength = 0;
    double m_sampleRate = 0;
};
