/*
 * Reads the file once through WindowedEnergy::scan, keeping one RMS per valid microphone channel
 * per whole window. For each speech block it sums every channel's RMS over the windows the block
 * covers and gives the block the name at the winning channel's position in the caller's list. The
 * blocks are copied, and only `speaker` can change.
 */
#include "audio/SpeakerAttributor.h"

#include "audio/AudioFileReader.h"
#include "audio/WindowedEnergy.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace SpeakerAttributor {

namespace {
constexpr int64_t kBufferFrames = 131072;
constexpr int64_t kWindow = 4096;

struct ValidChannel {
    int channel;            // channel of the file
    qsizetype namePosition; // position in the caller's lists
    std::vector<float> rms; // one value per window
};

// The window holding time t, clamped to 0 … last; `fallback` when t is not finite.
int64_t windowAt(double t, double w, int64_t last, int64_t fallback) {
    // A non-finite start falls back to window 0 and a non-finite end to the last window, so the
    // block reaches that edge of the file.
    if (!std::isfinite(t)) {
        return fallback;
    }
    // Example at 48 kHz (w ≈ 0.0853 s): t = 1.0 s gives floor(11.72) = 11.
    const double index = std::floor(t / w);
    // Negative times and a NaN quotient both land on window 0.
    if (!(index >= 0)) {
        return 0;
    }
    return index >= double(last) ? last : static_cast<int64_t>(index);
}

} // namespace

QList<TranscriptBlock> attribute(const QList<TranscriptBlock>& blocks, const QString& audioPath,
                                 const QList<int>& micChannels, const QStringList& channelNames) {
    // With fewer than two channels there is nothing to compare, and the file is not even opened.
    if (micChannels.size() < 2) {
        return blocks;
    }
    AudioFileReader reader(audioPath);
    const double rate = reader.sampleRate();
    const int channels = reader.channelCount();

    std::vector<ValidChannel> valid;
    for (qsizetype k = 0; k < micChannels.size(); ++k) {
        // A channel the file lacks is left out, while k keeps each name tied to its own channel.
        if (micChannels[k] >= 0 && micChannels[k] < channels) {
            valid.push_back({micChannels[k], k, {}});
        }
    }
    if (valid.size() < 2) {
        return blocks;
    }

    std::vector<int> fileChannels;
    for (const ValidChannel& v : valid) {
        fileChannels.push_back(v.channel);
    }
    // RMS per whole window; a shorter last window is left out.
    WindowedEnergy::scan(
        reader, kBufferFrames, kWindow, fileChannels, [&](const std::vector<double>& sums, int64_t frames) {
            // Only the last window can be short.
            if (frames < kWindow) {
                return;
            }
            for (size_t v = 0; v < valid.size(); ++v) {
                // sums[v] belongs to valid[v] because fileChannels was built in the same order.
                valid[v].rms.push_back(static_cast<float>(std::sqrt(sums[v] / double(kWindow))));
            }
        });

    // The file is shorter than one window.
    if (valid[0].rms.empty()) {
        return blocks;
    }
    const auto last = static_cast<int64_t>(valid[0].rms.size()) - 1;
    // Seconds per window; a sample rate of 0 makes it infinite, and the blocks come back as they
    // were.
    const double w = double(kWindow) / rate;
    if (!(w > 0) || !std::isfinite(w)) {
        return blocks;
    }

    QList<TranscriptBlock> result = blocks;
    for (TranscriptBlock& block : result) {
        if (block.kind != BlockKind::speech) {
            continue;
        }
        const int64_t first = windowAt(block.start, w, last, 0);
        // Example at 48 kHz: a block from 1.0 to 2.0 s covers windows 11 to 23, both ends
        // included.
        const int64_t end = windowAt(block.end, w, last, last);
        // Only a block whose end comes before its start.
        if (end < first) {
            continue;
        }
        // Starting from 0 means a block that is silent on every channel finds no winner and keeps
        // its speaker.
        double best = 0;
        const ValidChannel* winner = nullptr;
        for (const ValidChannel& channel : valid) {
            double sum = 0;
            for (int64_t i = first; i <= end; ++i) {
                sum += channel.rms[static_cast<size_t>(i)];
            }
            if (sum > best) { // ties go to the earlier channel of the list
                best = sum;
                winner = &channel;
            }
        }
        // A list of names shorter than the channel list leaves such a block unnamed.
        if (winner && winner->namePosition < channelNames.size()) {
            block.speaker = channelNames[winner->namePosition];
        }
    }
    return result;
}

} // namespace SpeakerAttributor
