/*
 * Adds background music into a block of already mixed programme audio, ducked by how loud that
 * programme is. mix() makes sure the presence buffer is large enough, then runs measure(), which
 * turns the per-frame peaks into an envelope and then into a 0…1 presence per frame, and then
 * addMusic(), which reads each clip's overlapping frames from its file and adds them with fades,
 * gains and ducking. The envelope carries from call to call, as do the open readers and read
 * buffers, which are kept by file name. Any failure silently ends that clip's contribution for the
 * call.
 */
#include "audio/BGMOverlay.h"

#include "audio/VectorOps.h"
#include "platform/FileSafety.h"

#include <algorithm>
#include <cmath>
#include <limits>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

// A frame index from a time product, or nothing when it is not representable (an edited project file).
bool toFrameIndex(double value, int64_t* out) {
    // The ±9e18 bound keeps the cast below within int64_t range (about ±9.22e18); NaN, infinities
    // and larger values return false, and the caller then drops the clip for this call.
    if (!std::isfinite(value) || value > 9.0e18 || value < -9.0e18) {
        return false;
    }
    *out = static_cast<int64_t>(value);
    return true;
}

// The envelope follower over `frames` peaks, in place: each becomes the envelope after its frame. Returns
// the envelope after the last. The attack or release factor is chosen without a branch (a signal's peaks
// go up and down at random, and a mispredicted branch in this one serial chain costs more than the rest of
// the step); the arithmetic is the same single-precision steps either way.
float follow(float* values, int64_t frames, float env, float attack, float release) {
#if defined(__SSE__)
    __m128 e = _mm_set_ss(env);
    const __m128 up = _mm_set_ss(attack);
    const __m128 down = _mm_set_ss(release);
    for (int64_t i = 0; i < frames; ++i) {
        const __m128 peak = _mm_load_ss(values + i);
        // The mask is all ones when the envelope is below the peak, so the and/andnot/or picks
        // attack when rising and release otherwise; at equality release is picked, but env − peak
        // is 0 so the result is the same.
        const __m128 rising = _mm_cmplt_ss(e, peak);
        const __m128 coef = _mm_or_ps(_mm_and_ps(rising, up), _mm_andnot_ps(rising, down));
        // One-pole step towards the peak: a factor near 1 moves slowly. At 48000 Hz, attack is
        // exp(−1/480) ≈ 0.99792 and release is exp(−1/13440) ≈ 0.999926.
        e = _mm_add_ss(peak, _mm_mul_ss(_mm_sub_ss(e, peak), coef));
        _mm_store_ss(values + i, e);
    }
    return _mm_cvtss_f32(e);
#else
    for (int64_t i = 0; i < frames; ++i) {
        const float peak = values[i];
        const float coef = env < peak ? attack : release;
        env = peak + (env - peak) * coef;
        values[i] = env;
    }
    return env;
#endif
}

} // namespace

BGMOverlay::BGMOverlay(QString audioDirectory) : m_audioDirectory(std::move(audioDirectory)) {}

BGMOverlay::~BGMOverlay() = default;

// Only successful opens are cached, so a name that failed is tried again on the next lookup.
AudioFileReader* BGMOverlay::file(const QString& fileName) {
    if (auto it = m_files.constFind(fileName); it != m_files.constEnd()) {
        return it->get();
    }
    const std::optional<QString> path = FileSafety::pathInside(m_audioDirectory, fileName);
    if (!path) {
        return nullptr;
    }
    try {
        auto reader = std::make_shared<AudioFileReader>(*path);
        AudioFileReader* raw = reader.get();
        m_files.insert(fileName, std::move(reader));
        return raw;
    } catch (const std::exception&) {
        return nullptr;
    }
}

void BGMOverlay::mix(float* const* into, int channels, int64_t frames, double outputStart, double sampleRate,
                     const QList<BGMClip>& clips, float master) {
    if (frames < 1 || !(sampleRate > 0) || clips.isEmpty() || into == nullptr) {
        return;
    }
    // assign() only runs when the block is larger than before, so the buffer only grows and
    // steady-size calls do not allocate.
    if (int64_t(m_presence.size()) < frames) {
        m_presence.assign(size_t(frames), 0.0f);
    }
    // The presence is measured before any music is added, so the music never raises its own
    // ducking.
    measure(into, channels, frames, sampleRate, m_presence.data());
    addMusic(into, channels, frames, outputStart, sampleRate, clips, master, m_presence.data());
}

void BGMOverlay::measure(const float* const* programme, int channels, int64_t frames, double sampleRate,
                         float* presence) {
    if (frames < 1 || !(sampleRate > 0) || programme == nullptr) {
        return;
    }
    // A negative channel count is treated as 0, which gives every frame a peak of 0.
    const int C = std::max(channels, 0);
    const float attack = float(std::exp(-1.0 / (sampleRate * attackSeconds)));
    const float release = float(std::exp(-1.0 / (sampleRate * releaseSeconds)));
    // Three passes over the chunk: the per-frame peak (independent frames), the follower (the one serial
    // recursion), the mapping to 0…1 (independent again). Each frame sees the same operations in the same
    // order as in one pass.
    if (C == 2) { // the common case, in lanes
        const float* left = programme[0];
        const float* right = programme[1];
        ZS_SIMD(omp simd)
        for (int64_t i = 0; i < frames; ++i) {
            // Starting from 0, like the general loop's peak, gives both paths the same result,
            // including skipping a NaN sample, since std::max keeps its first argument when the
            // comparison is false.
            presence[i] = std::max(std::max(0.0f, std::fabs(left[i])), std::fabs(right[i]));
        }
    } else {
        for (int64_t i = 0; i < frames; ++i) {
            float peak = 0;
            for (int c = 0; c < C; ++c) {
                peak = std::max(peak, std::fabs(programme[c][i]));
            }
            presence[i] = peak;
        }
    }
    m_duckEnv = follow(presence, frames, m_duckEnv, attack, release);
    ZS_SIMD(omp simd)
    for (int64_t i = 0; i < frames; ++i) {
        // A linear map of the envelope: 0.015 gives 0, 0.08 gives 1, and 0.0475 gives (0.0475 −
        // 0.015) / 0.065 = 0.5; anything outside is clamped.
        float p = (presence[i] - presenceFloor) / presenceSpan;
        p = p <= 0 ? 0.0f : p;
        p = p > 1 ? 1.0f : p;
        presence[i] = p;
    }
}

void BGMOverlay::addMusic(float* const* into, int channels, int64_t frames, double outputStart,
                          double sampleRate, const QList<BGMClip>& clips, float master,
                          const float* presence) {
    if (frames < 1 || !(sampleRate > 0) || clips.isEmpty() || into == nullptr || presence == nullptr) {
        return;
    }
    const int C = std::max(channels, 0);
    for (const BGMClip& clip : clips) {
        mixClip(clip, into, C, frames, outputStart, sampleRate, master, presence);
    }
}

void BGMOverlay::mixClip(const BGMClip& clip, float* const* into, int C, int64_t frames, double outputStart,
                         double sampleRate, float master, const float* presence) {
    // The negated comparisons also reject NaN gain or duration.
    if (clip.isMuted || !(clip.gain > 0.0001) || !(clip.duration > 0.01)) {
        return;
    }
    const double windowEnd = outputStart + double(frames) / sampleRate;
    const double clipEnd = clip.startTime + clip.duration;
    // Half-open overlap test in seconds: a clip that ends exactly at outputStart, or starts
    // exactly at windowEnd, adds nothing.
    if (!(outputStart < clipEnd && clip.startTime < windowEnd)) {
        return;
    }
    AudioFileReader* reader = file(clip.fileName);
    if (reader == nullptr) {
        return;
    }
    int64_t length = 0;
    double srcRate = 0;
    try {
        length = reader->frameCount();
        srcRate = reader->sampleRate();
    } catch (const std::exception&) {
        return;
    }
    if (length < 1) {
        return;
    }
    int64_t first = 0;
    int64_t last = 0;
    // first is the first block frame at or after the clip start, and last is the frame at the clip
    // end. For example, at 48000 Hz with outputStart 10 and startTime 10.5, first = 24000; both
    // are then clamped to the block.
    if (!toFrameIndex(std::ceil(sampleRate * (clip.startTime - outputStart)), &first) ||
        !toFrameIndex(std::floor(sampleRate * (clipEnd - outputStart)), &last)) {
        return;
    }
    first = std::max<int64_t>(first, 0);
    last = std::min(frames, last);
    if (first >= last) {
        return;
    }

    const bool hasFadeIn = clip.fadeIn > 0.01;
    const bool hasFadeOut = clip.fadeOut > 0.01;
    const float gain = float(clip.gain);
    const float duck = float(clip.duckAmount);
    const double secondsPerFrame = 1.0 / sampleRate;

    int64_t pos = first;
    for (;;) {
        // Seconds since the clip start for block frame pos, then converted to a source frame at
        // the file's own rate.
        const double local = outputStart + double(pos) / sampleRate - clip.startTime;
        int64_t src = 0;
        if (!toFrameIndex(srcRate * local, &src)) {
            return;
        }
        if (clip.loops) {
            // Looping wraps the source frame: with length 1000, src 2500 becomes 500; a negative
            // remainder is shifted up by length.
            src %= length;
            if (src < 0) {
                src += length;
            }
        } else if (src >= length) {
            return;
        }
        // Reads no further than the end of the file or the clip's last frame in this block,
        // whichever comes first.
        const int64_t n = std::min(length - src, last - pos);
        if (n < 1) {
            return;
        }
        std::shared_ptr<AudioBuffer>& buffer = m_readBuffers[clip.fileName];
        // The buffer is made again when it cannot hold a whole block or the file's channel count
        // changed; n never exceeds frames, since last ≤ frames.
        if (!buffer || buffer->capacity() < frames || buffer->channelCount() != reader->channelCount()) {
            try {
                buffer = std::make_shared<AudioBuffer>(reader->channelCount(), frames, srcRate);
            } catch (const std::exception&) {
                m_readBuffers.remove(clip.fileName);
                return;
            }
        }
        int64_t got = 0;
        try {
            if (reader->position() != src) { // a lossy file is not decoded again from a seek point
                reader->seek(src);
            }
            got = reader->read(buffer->data(), n);
        } catch (const std::exception&) {
            return;
        }
        const int S = buffer->channelCount();
        if (got <= 0 || S < 1) {
            return;
        }
        const float* const* source = buffer->data();
        float* const* out = into;
        // One frame by the rule as written, for frames near a fade.
        const auto exactFrame = [&](int64_t k) {
            const double t = local + double(k) / sampleRate;
            double fade = 1;
            if (hasFadeIn || hasFadeOut) {
                double term = std::numeric_limits<double>::infinity();
                if (hasFadeIn) {
                    term = t / clip.fadeIn;
                }
                if (hasFadeOut) {
                    term = std::min(term, (clip.duration - t) / clip.fadeOut);
                }
                fade = term <= 0 ? 0.0 : (term > 1 ? 1.0 : term);
            }
            const float g =
                (master * (float(fade) * gain)) * ((presence[pos + k] * duck) * -duckDepth + 1.0f);
            if (!(g > 0) || C < 1) {
                return;
            }
            // A mono output takes the average of the source channels. Otherwise output channel c
            // takes source channel min(c, S − 1), so a mono file feeds every channel and extra
            // source channels are dropped.
            if (C == 1) {
                float sum = 0;
                for (int s = 0; s < S; ++s) {
                    sum += source[s][k];
                }
                out[0][pos + k] += g * (sum / float(S));
            } else {
                for (int c = 0; c < C; ++c) {
                    out[c][pos + k] += g * source[std::min(c, S - 1)][k];
                }
            }
        };
        // Away from the fades (by far more than any rounding of t) the fade is exactly 1, so the gain is
        // master × gain × ducking; those frames take a loop without divisions or branches.
        const auto clearOfFades = [&](int64_t k) {
            const double approx = local + double(k) * secondsPerFrame;
            return (!hasFadeIn || approx >= clip.fadeIn + 1e-6) &&
                   (!hasFadeOut || clip.duration - approx >= clip.fadeOut + 1e-6);
        };
        int64_t lo = 0;
        int64_t hi = got;
        if (hasFadeIn) {
            // lo is the first frame at least 1e-6 s past the fade-in, and hi is the end before the
            // fade-out margin. For example, with local 1.0, fadeIn 2 and 48000 Hz, ceil(1.000001 ×
            // 48000) = 48001, which is clamped to got.
            const double first = std::ceil((clip.fadeIn + 1e-6 - local) * sampleRate);
            lo = first <= 0 ? 0 : (first >= double(got) ? got : int64_t(first));
        }
        if (hasFadeOut) {
            const double end = std::floor((clip.duration - clip.fadeOut - 1e-6 - local) * sampleRate);
            hi = end <= 0 ? 0 : (end >= double(got) ? got : int64_t(end));
        }
        lo = std::min(lo, hi);
        // These walks correct rounding in lo and hi with the same approximate time as
        // clearOfFades, so every frame in [lo, hi) really has fade 1.
        while (lo < hi && !clearOfFades(lo)) {
            ++lo;
        }
        while (hi > lo && !clearOfFades(hi - 1)) {
            --hi;
        }
        // Head frames still inside the fade-in or its margin go through the exact rule; the tail
        // loop below covers the rest from hi on.
        for (int64_t k = 0; k < lo; ++k) {
            exactFrame(k);
        }
        if (hi > lo && C >= 1) {
            const float mg = master * gain;
            const float* pres = presence + pos;
            if (C == 1) {
                for (int64_t k = lo; k < hi; ++k) {
                    const float g = mg * ((pres[k] * duck) * -duckDepth + 1.0f);
                    if (g > 0) {
                        float sum = 0;
                        for (int s = 0; s < S; ++s) {
                            sum += source[s][k];
                        }
                        out[0][pos + k] += g * (sum / float(S));
                    }
                }
            } else {
                for (int c = 0; c < C; ++c) {
                    const float* src = source[std::min(c, S - 1)];
                    float* dst = out[c] + pos;
                    for (int64_t k = lo; k < hi; ++k) {
                        const float g = mg * ((pres[k] * duck) * -duckDepth + 1.0f);
                        // Adds 0 where g ≤ 0, matching the mono path's skip without a branch.
                        dst[k] += g > 0 ? g * src[k] : 0.0f;
                    }
                }
            }
        }
        for (int64_t k = std::max(lo, hi); k < got; ++k) {
            exactFrame(k);
        }
        // A short read ends the clip for this call. Otherwise, after reaching the file's end, a
        // looping clip continues from the wrapped source frame 0 until last.
        pos += got;
        if (got < n || pos >= last) {
            return;
        }
    }
}
