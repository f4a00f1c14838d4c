#pragma once

// The short-time energy of a file's channels: sums of squares over fixed windows, read once from start to
// end. The level and speaker analyses build on it.

#include <cstdint>
#include <functional>
#include <vector>

class AudioFileReader;

namespace WindowedEnergy {

// Reads `reader` to its end in buffers of `bufferFrames` and calls `onWindow` for every `window` frames with
// the sum of squares of each of `channels` (file channels, in that order) and the frames it covers. A
// shorter last window is handed on as well.
void scan(AudioFileReader& reader, int64_t bufferFrames, int64_t window, const std::vector<int>& channels,
          const std::function<void(const std::vector<double>& sums, int64_t frames)>& onWindow);

} // namespace WindowedEnergy
