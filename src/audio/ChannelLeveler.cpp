/*
 * Computes a gated loudness per channel. WindowedEnergy::scan streams the file and reports each
 * channel's sum of squares once per 100 ms window, which is stored as a mean square. Each
 * channel's list is then gated against a fixed threshold and one relative to its loudest window.
 * The kept mean squares are averaged linearly before a single conversion to dB.
 */
#include "audio/ChannelLeveler.h"

#include "audio/AudioFileReader.h"
#include "audio/WindowedEnergy.h"

#include <algorithm>
#include <cmath>

namespace ChannelLeveler {

namespace {
constexpr int64_t kBufferFrames = 262144;
constexpr double kAbsoluteGateDB = -55.0;
constexpr double kRelativeGateDB = 20.0;

double levelOf(double meanSquare) {
    // The floor of 1e-12 turns digital silence into −120 dB instead of taking log10(0).
    return 10.0 * std::log10(std::max(meanSquare, 1e-12));
}
} // namespace

std::vector<ChannelLevel> measure(const QString& path) {
    AudioFileReader reader(path);
    const double rate = reader.sampleRate();
    const int channels = reader.channelCount();
    if (!(rate > 0) || channels == 0 || reader.frameCount() == 0) {
        return {};
    }
    // 100 ms in frames, e.g. 4800 at 48 kHz; at least 1, so a tiny rate still yields windows.
    const int64_t W = std::max<int64_t>(static_cast<int64_t>(rate * 100.0 / 1000.0), 1);

    std::vector<int> all(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        all[static_cast<size_t>(c)] = c;
    }
    // Mean squares per window; the last, shorter window is averaged over its own length.
    std::vector<std::vector<double>> windows(static_cast<size_t>(channels));
    WindowedEnergy::scan(reader, kBufferFrames, W, all, [&](const std::vector<double>& sums, int64_t frames) {
        for (size_t c = 0; c < sums.size(); ++c) {
            windows[c].push_back(sums[c] / double(frames));
        }
    });

    std::vector<ChannelLevel> levels;
    levels.reserve(static_cast<size_t>(channels));
    for (const auto& list : windows) {
        if (list.empty()) {
            levels.push_back({-120.0, false});
            continue;
        }
        const double peak = levelOf(*std::max_element(list.begin(), list.end()));
        double keptSum = 0;
        size_t kept = 0;
        for (double ms : list) {
            const double level = levelOf(ms);
            // Example: with a loudest window of −10 dB, a −25 dB window is kept and a −35 dB one
            // is dropped (below −30).
            if (level >= kAbsoluteGateDB && level >= peak - kRelativeGateDB) {
                keptSum += ms;
                ++kept;
            }
        }
        // A peak of exactly −55 dB passes the window gate, yet the channel still counts as
        // inactive.
        if (kept == 0 || !(peak > kAbsoluteGateDB)) {
            levels.push_back({peak, false});
        } else {
            levels.push_back({levelOf(keptSum / double(kept)), true});
        }
    }
    return levels;
}

} // namespace ChannelLeveler
