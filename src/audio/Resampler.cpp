/*
 * Wraps one libswresample context, set up once in the constructor with planar float and the same
 * default layout on both sides, so only the rate changes. process and flush pass straight to
 * swr_convert, and outputCapacityFor sizes output buffers from the rate ratio plus what the
 * context still holds. Failures at setup or during conversion become MediaError.
 */
#include "audio/Resampler.h"

#include "audio/MediaError.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <climits>
#include <cmath>

Resampler::Resampler(double inputRate, double outputRate, int channelCount)
    : m_inputRate(inputRate), m_outputRate(outputRate), m_channels(channelCount) {
    // Rates must be whole numbers because the context takes int rates: 44100.5 fails the floor
    // test, and NaN fails every comparison.
    const bool valid = channelCount >= 1 && channelCount <= 64 && inputRate >= 1 && outputRate >= 1 &&
                       inputRate <= 768000 && outputRate <= 768000 && std::floor(inputRate) == inputRate &&
                       std::floor(outputRate) == outputRate;
    if (!valid) {
        throw MediaError(MediaErrorCode::invalidArgument, QString(),
                         QStringLiteral("cannot resample %1 Hz to %2 Hz with %3 channels")
                             .arg(inputRate)
                             .arg(outputRate)
                             .arg(channelCount));
    }
    AVChannelLayout layout;
    // Both sides get this same layout, so the channels are never remixed.
    av_channel_layout_default(&layout, channelCount);
    int r = swr_alloc_set_opts2(&m_context, &layout, AV_SAMPLE_FMT_FLTP, static_cast<int>(outputRate),
                                &layout, AV_SAMPLE_FMT_FLTP, static_cast<int>(inputRate), 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (r >= 0) {
        // A longer filter than the default: flat to 0.9 of Nyquist, alias-free below it.
        av_opt_set_int(m_context, "filter_size", 64, 0);
        av_opt_set_int(m_context, "phase_shift", 10, 0);
        av_opt_set_double(m_context, "cutoff", 0.97, 0);
        // Initialised only when allocation succeeded; either failure reaches the check below.
        r = swr_init(m_context);
    }
    if (r < 0) {
        // Freed here because a constructor that throws never runs the destructor.
        swr_free(&m_context);
        throw MediaError(MediaErrorCode::invalidArgument, QString(),
                         QStringLiteral("resampler setup failed"));
    }
}

Resampler::~Resampler() {
    swr_free(&m_context);
}

int64_t Resampler::outputCapacityFor(int64_t inputFrames) const {
    // Example: 1000 frames from 44100 to 48000 Hz give ceil(1088.4) = 1089, plus 256 frames of
    // margin, plus the frames already buffered in the context.
    return static_cast<int64_t>(std::ceil(double(inputFrames) * m_outputRate / m_inputRate)) + 256 +
           swr_get_out_samples(m_context, 0);
}

int64_t Resampler::process(const float* const* input, int64_t inputFrames, float* const* output,
                           int64_t outputCapacity) {
    // swr_convert counts frames as int, so a larger block is refused rather than cut short.
    if (inputFrames > INT_MAX || outputCapacity > INT_MAX) {
        throw MediaError(MediaErrorCode::invalidArgument, QString(), QStringLiteral("block too large"));
    }
    // Each pointer is one channel's float plane, passed as the byte-pointer array swr_convert
    // takes.
    const int r = swr_convert(m_context, reinterpret_cast<uint8_t**>(const_cast<float**>(output)),
                              static_cast<int>(outputCapacity),
                              const_cast<const uint8_t**>(reinterpret_cast<const uint8_t* const*>(input)),
                              static_cast<int>(inputFrames));
    if (r < 0) {
        throw MediaError(MediaErrorCode::readFailed, QString(), QStringLiteral("resampling failed"));
    }
    return r;
}

int64_t Resampler::flush(float* const* output, int64_t outputCapacity) {
    // Null input with zero frames makes swr_convert give out what its filter still holds; the int
    // limits of process apply here too.
    return process(nullptr, 0, output, outputCapacity);
}
