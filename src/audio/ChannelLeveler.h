#pragma once

// The speaking level of every channel of a recording: a gated RMS in dB that ignores pauses and the quiet
// background, and whether the channel carries anything worth levelling.
//
// The file is streamed in blocks of 262144 frames and reduced to one mean square per channel per 100 ms
// window. A window counts when it is at least −55 dB and at most 20 dB below the channel's loudest window.

#include <QString>
#include <vector>

namespace ChannelLeveler {

struct ChannelLevel {
    // 10·log10 of the mean of the kept windows' mean squares (dB re a full-scale RMS of 1.0); for an
    // inactive channel the level of its loudest window; −120 for a channel without any window.
    double rmsDB = -120.0;
    // The loudest window is above −55 dB.
    bool active = false;
};

// One level per channel, in channel order; empty for a file without frames, channels or a valid rate.
// Throws MediaError when the file cannot be opened or a read fails (never a partial result).
std::vector<ChannelLevel> measure(const QString& path);

} // namespace ChannelLeveler
