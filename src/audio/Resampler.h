#pragma once

// Sample-rate conversion of deinterleaved float audio (libswresample), for a fixed channel count.
//
// A resampler is a stream: feed it consecutive input blocks with process(), then call flush() once to get
// the frames still held in its filter. Over a whole stream it delivers round(inputFrames × outRate /
// inRate) frames, give or take one. Not for the audio callback (it may allocate on the first call).

#include <cstdint>

struct SwrContext;

class Resampler {
public:
    // Throws MediaError(invalidArgument) for rates or channel counts it cannot convert.
    Resampler(double inputRate, double outputRate, int channelCount);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    double inputRate() const { return m_inputRate; }
    double outputRate() const { return m_outputRate; }
    int channelCount() const { return m_channels; }

    // An output capacity that is always enough for `inputFrames` more input frames.
    int64_t outputCapacityFor(int64_t inputFrames) const;
    // Converts `inputFrames` frames; writes at most `outputCapacity` frames (extra output stays buffered
    // for the next call) and returns how many were written. Throws MediaError.
    int64_t process(const float* const* input, int64_t inputFrames, float* const* output,
                    int64_t outputCapacity);
    // Drains the filter at the end of the stream; call until it returns 0.
    int64_t flush(float* const* output, int64_t outputCapacity);

private:
    double m_inputRate;
    double m_outputRate;
    int m_channels;
    SwrContext* m_context = nullptr;
};
