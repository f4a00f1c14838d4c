#include "audio/AudioMixer.h"

#include "audio/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {
constexpr double kBassFrequency = 100.0;
constexpr double kMidFrequency = 1000.0;
constexpr double kMidQ = 0.7;
constexpr double kTrebleFrequency = 8000.0;
} // namespace

std::vector<AudioMixer::ChannelParams> AudioMixer::params(const QList<ChannelStrip>* strips, int inChannels) {
    if (inChannels <= 0) {
        return {};
    }
    std::vector<ChannelParams> out(static_cast<size_t>(inChannels));
    computeParams(strips, inChannels, ChannelStrip::defaultStrips(inChannels), out.data());
    return out;
}

void AudioMixer::computeParams(const QList<ChannelStrip>* strips, int inChannels,
                               const QList<ChannelStrip>& defaults, ChannelParams* out) {
    // Every strip of the list counts for solo, also those beyond the input channels.
    bool noSolo = true;
    if (strips) {
        noSolo = std::none_of(strips->begin(), strips->end(), [](const ChannelStrip& s) { return s.isSolo; });
    }
    for (int i = 0; i < inChannels; ++i) {
        const ChannelStrip& s = strips && i < strips->size() ? (*strips)[i] : defaults[i];
        const bool sounding = !s.isMuted && (noSolo || s.isSolo);
        const double theta = (s.pan + 1.0) * std::numbers::pi * 0.25;
        const auto angle = static_cast<float>(theta);
        out[i] = {sounding ? static_cast<float>(s.gain * s.trim) : 0.0f, std::cos(angle), std::sin(angle)};
    }
}

void AudioMixer::prepareState(int inChannels, double sampleRate, int frames) {
    if (m_eqs.size() != static_cast<size_t>(inChannels) || m_sampleRate != sampleRate) {
        m_eqs.assign(static_cast<size_t>(inChannels), ChannelEQ{});
        m_sampleRate = sampleRate;
    }
    if (m_scratch.size() < static_cast<size_t>(frames)) {
        m_scratch.assign(static_cast<size_t>(frames), 0.0f);
    }
    if (m_defaultsFor != inChannels) {
        m_defaults = ChannelStrip::defaultStrips(inChannels);
        m_defaultsFor = inChannels;
        m_params.resize(static_cast<size_t>(inChannels));
    }
}

void AudioMixer::downmix(const float* const* input, int inChannels, double sampleRate, float* const* output,
                         int outChannels, int frames, const QList<ChannelStrip>* strips, float master,
                         std::span<const float> blockGains) {
    if (!input || !output || inChannels < 1 || outChannels < 1 || frames < 1) {
        return;
    }
    prepareState(inChannels, sampleRate, frames);
    computeParams(strips, inChannels, m_defaults, m_params.data());
    auto stripAt = [&](int i) -> const ChannelStrip& {
        return strips && i < strips->size() ? (*strips)[i] : m_defaults[i];
    };
    float* scratch = m_scratch.data();
    const auto n = static_cast<size_t>(frames);

    if (outChannels == 1) {
        const ChannelStrip& strip = strips && !strips->isEmpty() ? strips->first() : m_defaults[0];
        std::memcpy(scratch, input[0], n * sizeof(float));
        applyEQ(0, strip, frames);
        float blockFactor = 1.0f;
        if (!blockGains.empty()) {
            blockFactor = blockGains[0] > 0.0f ? blockGains[0] : 0.0f;
        }
        VectorOps::scale(scratch, master * m_params[0].gain * blockFactor, output[0], frames);
        return;
    }

    float* left = output[0];
    float* right = output[1];
    std::fill(left, left + n, 0.0f);
    std::fill(right, right + n, 0.0f);
    int active = 0;
    for (int i = 0; i < inChannels; ++i) {
        float g = m_params[static_cast<size_t>(i)].gain;
        if (!(g > 0.0f)) {
            continue;
        }
        ++active; // block gains do not change the divisor
        if (static_cast<size_t>(i) < blockGains.size()) {
            const float b = blockGains[static_cast<size_t>(i)];
            if (!(b > 0.0f)) {
                continue;
            }
            g *= b;
            if (!(g > 0.0f)) {
                continue;
            }
        }
        const ChannelStrip& strip = stripAt(i);
        updateCoefficientsIfNeeded(i, strip);
        const ChannelEQ& eq = m_eqs[static_cast<size_t>(i)];
        const float* source = input[i];
        if (eq.bass != 0.0 || eq.mid != 0.0 || eq.treble != 0.0) {
            std::memcpy(scratch, input[i], n * sizeof(float));
            applyEQ(i, strip, frames);
            source = scratch;
        }
        const float l = m_params[static_cast<size_t>(i)].left * g;
        const float r = m_params[static_cast<size_t>(i)].right * g;
        if (l != 0.0f) {
            VectorOps::multiplyAdd(source, l, left, frames);
        }
        if (r != 0.0f) {
            VectorOps::multiplyAdd(source, r, right, frames);
        }
    }
    if (inChannels >= 3) {
        master /= static_cast<float>(std::max(active, 1));
    }
    if (master != 1.0f) {
        VectorOps::scale(left, master, left, frames);
        VectorOps::scale(right, master, right, frames);
    }
}

void AudioMixer::applyEQ(int channel, const ChannelStrip& strip, int frames) {
    updateCoefficientsIfNeeded(channel, strip);
    ChannelEQ& eq = m_eqs[static_cast<size_t>(channel)];
    if (eq.bass == 0.0 && eq.mid == 0.0 && eq.treble == 0.0) {
        return;
    }
    float* x = m_scratch.data();
    for (Biquad& s : eq.sections) {
        if (s.isIdentity) {
            continue;
        }
        const float b0 = s.b0, b1 = s.b1, b2 = s.b2, a1 = s.a1, a2 = s.a2;
        float s1 = s.s1, s2 = s.s2;
        for (int i = 0; i < frames; ++i) {
            const float in = x[i];
            const float y = b0 * in + s1;
            s1 = s2 + (b1 * in - a1 * y);
            s2 = b2 * in - a2 * y;
            x[i] = y;
        }
        s.s1 = s1;
        s.s2 = s2;
    }
}

void AudioMixer::updateCoefficientsIfNeeded(int channel, const ChannelStrip& strip) {
    ChannelEQ& eq = m_eqs[static_cast<size_t>(channel)];
    if (eq.bass == strip.eqBass && eq.mid == strip.eqMid && eq.treble == strip.eqTreble) {
        return;
    }
    const Biquad built[3] = {lowShelf(kBassFrequency, strip.eqBass, m_sampleRate),
                             peak(kMidFrequency, strip.eqMid, kMidQ, m_sampleRate),
                             highShelf(kTrebleFrequency, strip.eqTreble, m_sampleRate)};
    for (int k = 0; k < 3; ++k) {
        Biquad next = built[k];
        next.s1 = eq.sections[k].s1; // the memories survive a change of settings
        next.s2 = eq.sections[k].s2;
        eq.sections[k] = next;
    }
    eq.bass = strip.eqBass;
    eq.mid = strip.eqMid;
    eq.treble = strip.eqTreble;
}

namespace {

struct Coefficients {
    double b0, b1, b2, a0, a1, a2;
};

} // namespace

AudioMixer::Biquad AudioMixer::lowShelf(double frequency, double dB, double sampleRate) {
    if (dB == 0.0) {
        return {};
    }
    const double A = std::pow(10.0, dB / 40.0);
    const double w0 = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double cs = std::cos(w0);
    const double sn = std::sin(w0);
    const double alpha = sn / 2.0 * std::sqrt(2.0);
    const double k = 2.0 * std::sqrt(A) * alpha;
    const Coefficients c{A * ((A + 1) - (A - 1) * cs + k), 2 * A * ((A - 1) - (A + 1) * cs),
                         A * ((A + 1) - (A - 1) * cs - k), (A + 1) + (A - 1) * cs + k,
                         -2 * ((A - 1) + (A + 1) * cs),    (A + 1) + (A - 1) * cs - k};
    Biquad b;
    b.b0 = static_cast<float>(c.b0 / c.a0);
    b.b1 = static_cast<float>(c.b1 / c.a0);
    b.b2 = static_cast<float>(c.b2 / c.a0);
    b.a1 = static_cast<float>(c.a1 / c.a0);
    b.a2 = static_cast<float>(c.a2 / c.a0);
    b.isIdentity = false;
    return b;
}

AudioMixer::Biquad AudioMixer::highShelf(double frequency, double dB, double sampleRate) {
    if (dB == 0.0) {
        return {};
    }
    const double A = std::pow(10.0, dB / 40.0);
    const double w0 = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double cs = std::cos(w0);
    const double sn = std::sin(w0);
    const double alpha = sn / 2.0 * std::sqrt(2.0);
    const double k = 2.0 * std::sqrt(A) * alpha;
    const Coefficients c{A * ((A + 1) + (A - 1) * cs + k), -2 * A * ((A - 1) + (A + 1) * cs),
                         A * ((A + 1) + (A - 1) * cs - k), (A + 1) - (A - 1) * cs + k,
                         2 * ((A - 1) - (A + 1) * cs),     (A + 1) - (A - 1) * cs - k};
    Biquad b;
    b.b0 = static_cast<float>(c.b0 / c.a0);
    b.b1 = static_cast<float>(c.b1 / c.a0);
    b.b2 = static_cast<float>(c.b2 / c.a0);
    b.a1 = static_cast<float>(c.a1 / c.a0);
    b.a2 = static_cast<float>(c.a2 / c.a0);
    b.isIdentity = false;
    return b;
}

AudioMixer::Biquad AudioMixer::peak(double frequency, double dB, double q, double sampleRate) {
    if (dB == 0.0) {
        return {};
    }
    const double A = std::pow(10.0, dB / 40.0);
    const double w0 = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double cs = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const Coefficients c{1 + alpha * A, -2 * cs, 1 - alpha * A, 1 + alpha / A, -2 * cs, 1 - alpha / A};
    Biquad b;
    b.b0 = static_cast<float>(c.b0 / c.a0);
    b.b1 = static_cast<float>(c.b1 / c.a0);
    b.b2 = static_cast<float>(c.b2 / c.a0);
    b.a1 = static_cast<float>(c.a1 / c.a0);
    b.a2 = static_cast<float>(c.a2 / c.a0);
    b.isIdentity = false;
    return b;
}
