/*
 * Cuts a file into fixed-length windows and gives, for each window, the sum of squares of selected
 * channels. One loop reads buffers and feeds their frames into the open window until it is full.
 * It then hands the sums to a callback and starts a new window.
 */
#include "audio/WindowedEnergy.h"

#include "audio/AudioFileReader.h"
#include "audio/VectorOps.h"

#include <algorithm>

namespace WindowedEnergy {

void scan(AudioFileReader& reader, int64_t bufferFrames, int64_t window, const std::vector<int>& channels,
          const std::function<void(const std::vector<double>& sums, int64_t frames)>& onWindow) {
    std::vector<double> sums(channels.size(), 0.0);
    int64_t filled = 0;
    AudioBuffer buffer(reader.channelCount(), bufferFrames);
    while (const int64_t n = reader.read(buffer)) {
        int64_t at = 0;
        while (at < n) {
            // A window may span buffers: with window 1000 and 4096-frame buffers, the first buffer
            // gives four full windows, and its last 96 frames start the fifth.
            const int64_t piece = std::min(n - at, window - filled);
            for (size_t k = 0; k < channels.size(); ++k) {
                sums[k] += VectorOps::sumOfSquares(buffer.channel(channels[k]) + at, piece);
            }
            filled += piece;
            at += piece;
            if (filled == window) {
                onWindow(sums, filled);
                // Sums and count are reset after each callback, so the vector handed on is valid
                // only during the call.
                std::fill(sums.begin(), sums.end(), 0.0);
                filled = 0;
            }
        }
    }
    // The final partial window is handed on with its true frame count, so callers can average it
    // correctly.
    if (filled > 0) {
        onWindow(sums, filled);
    }
}

} // namespace WindowedEnergy
