#include "audio/BGMOverlay.h"

#include "platform/FileSafety.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A frame index from a time product, or nothing when it is not representable (an edited project file).
bool toFrameIndex(double value, int64_t* out) {
    if (!std::isfinite(value) || value > 9.0e18 || value < -9.0e18) {
        return false;
    }
    *out = static_cast<int64_t>(value);
    return true;
}

} // namespace

BGMOverlay::BGMOverlay(QString audioDirectory) : m_audioDirectory(std::move(audioDirectory)) {}

BGMOverlay::~BGMOverlay() = default;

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
    const int C = std::max(channels, 0);
    if (int64_t(m_presence.size()) < frames) {
        m_presence.assign(size_t(frames), 0.0f);
    }

    // Presence of the programme, before any music is added.
    const float attack = float(std::exp(-1.0 / (sampleRate * attackSeconds)));
    const float release = float(std::exp(-1.0 / (sampleRate * releaseSeconds)));
    float env = m_duckEnv;
    float* presence = m_presence.data();
    for (int64_t i = 0; i < frames; ++i) {
        float peak = 0;
        for (int c = 0; c < C; ++c) {
            peak = std::max(peak, std::fabs(into[c][i]));
        }
        const float coef = env < peak ? attack : release;
        env = peak + (env - peak) * coef;
        float p = (env - presenceFloor) / presenceSpan;
        if (p <= 0) {
            p = 0;
        } else if (p > 1) {
            p = 1;
        }
        presence[i] = p;
    }
    m_duckEnv = env;

    for (const BGMClip& clip : clips) {
        mixClip(clip, into, C, frames, outputStart, sampleRate, master);
    }
}

void BGMOverlay::mixClip(const BGMClip& clip, float* const* into, int C, int64_t frames, double outputStart,
                         double sampleRate, float master) {
    if (clip.isMuted || !(clip.gain > 0.0001) || !(clip.duration > 0.01)) {
        return;
    }
    const double windowEnd = outputStart + double(frames) / sampleRate;
    const double clipEnd = clip.startTime + clip.duration;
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
    const float* presence = m_presence.data();
    const double secondsPerFrame = 1.0 / sampleRate;

    int64_t pos = first;
    for (;;) {
        const double local = outputStart + double(pos) / sampleRate - clip.startTime;
        int64_t src = 0;
        if (!toFrameIndex(srcRate * local, &src)) {
            return;
        }
        if (clip.loops) {
            src %= length;
            if (src < 0) {
                src += length;
            }
        } else if (src >= length) {
            return;
        }
        const int64_t n = std::min(length - src, last - pos);
        if (n < 1) {
            return;
        }
        std::shared_ptr<AudioBuffer>& buffer = m_readBuffers[clip.fileName];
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
            const double first = std::ceil((clip.fadeIn + 1e-6 - local) * sampleRate);
            lo = first <= 0 ? 0 : (first >= double(got) ? got : int64_t(first));
        }
        if (hasFadeOut) {
            const double end = std::floor((clip.duration - clip.fadeOut - 1e-6 - local) * sampleRate);
            hi = end <= 0 ? 0 : (end >= double(got) ? got : int64_t(end));
        }
        lo = std::min(lo, hi);
        while (lo < hi && !clearOfFades(lo)) {
            ++lo;
        }
        while (hi > lo && !clearOfFades(hi - 1)) {
            --hi;
        }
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
                        dst[k] += g > 0 ? g * src[k] : 0.0f;
                    }
                }
            }
        }
        for (int64_t k = std::max(lo, hi); k < got; ++k) {
            exactFrame(k);
        }
        pos += got;
        if (got < n || pos >= last) {
            return;
        }
    }
}
