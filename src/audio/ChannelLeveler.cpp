#include "audio/ChannelLeveler.h"

#include "audio/AudioFileReader.h"
#include "audio/VectorOps.h"

#include <algorithm>
#include <cmath>

namespace ChannelLeveler {

namespace {
constexpr int64_t kBufferFrames = 262144;
constexpr double kAbsoluteGateDB = -55.0;
constexpr double kRelativeGateDB = 20.0;

double levelOf(double meanSquare) {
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
    const int64_t W = std::max<int64_t>(static_cast<int64_t>(rate * 100.0 / 1000.0), 1);

    std::vector<double> sums(static_cast<size_t>(channels), 0.0);
    std::vector<std::vector<double>> windows(static_cast<size_t>(channels));
    int64_t filled = 0;
    AudioBuffer buffer(channels, kBufferFrames);
    while (const int64_t n = reader.read(buffer)) {
        int64_t at = 0;
        while (at < n) {
            const int64_t piece = std::min(n - at, W - filled);
            for (int c = 0; c < channels; ++c) {
                sums[static_cast<size_t>(c)] += VectorOps::sumOfSquares(buffer.channel(c) + at, piece);
            }
            filled += piece;
            at += piece;
            if (filled == W) {
                for (int c = 0; c < channels; ++c) {
                    windows[static_cast<size_t>(c)].push_back(sums[static_cast<size_t>(c)] / double(W));
                    sums[static_cast<size_t>(c)] = 0;
                }
                filled = 0;
            }
        }
    }
    if (filled > 0) {
        // The last, shorter window is averaged over its own length.
        for (int c = 0; c < channels; ++c) {
            windows[static_cast<size_t>(c)].push_back(sums[static_cast<size_t>(c)] / double(filled));
        }
    }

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
            if (level >= kAbsoluteGateDB && level >= peak - kRelativeGateDB) {
                keptSum += ms;
                ++kept;
            }
        }
        if (kept == 0 || !(peak > kAbsoluteGateDB)) {
            levels.push_back({peak, false});
        } else {
            levels.push_back({levelOf(keptSum / double(kept)), true});
        }
    }
    return levels;
}

} // namespace ChannelLeveler
