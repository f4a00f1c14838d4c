#pragma once

// The offline audio core of the sticker studio: no state, four functions on whole files in memory.
//
// Design note
// -----------
// Canonical format: 44,100 Hz, two channels, deinterleaved 32-bit float (AudioBuffer). Every layer is read
// whole with the shared reader and brought into it: a mono file is copied to both channels, a file with more
// than two channels keeps its first two, any other rate goes through the resampler (one stream over the whole
// file, flushed at its end). A layer that cannot be read, is empty or cannot be converted is left out of the
// mix; the others are mixed.
//
// The mix sums the unmuted layers in order, each from its start frame (start time × 44,100 truncated toward
// zero, never below 0) with its gain; its length is the end of the latest layer. When the peak over both
// channels exceeds 1.0 the whole mix is scaled by 0.98 / peak; no other limiting, fade or dither.
//
// The WAV is 24-bit integer PCM, stereo, little-endian, at the buffer's rate, written whole at a hidden
// temporary name beside the destination and renamed over it: an earlier file there is replaced only by a
// whole new one.
//
// Threads: any thread; the studio calls from the main thread (a sticker is seconds to a minute long).

#include "audio/AudioBuffer.h"
#include "stickers/StickerLayer.h"

#include <QList>
#include <QString>
#include <optional>

namespace StickerMixer {

inline constexpr double canonicalSampleRate = 44100;
inline constexpr int canonicalChannels = 2;

// The whole file at `sampleRate` with `channels` (1 or 2) channels; nothing when it cannot be opened, is
// empty, cannot be read or cannot be converted.
std::optional<AudioBuffer> loadCanonical(const QString& path, double sampleRate = canonicalSampleRate,
                                         int channels = canonicalChannels);

// The mix of the unmuted layers in the canonical format; nothing when no layer could be mixed.
std::optional<AudioBuffer> mix(const QList<StickerLayer>& layers);

// Writes `buffer` (two channels) as a 24-bit stereo WAV at `path`, replacing a file there. Throws
// MediaError; a failure leaves an earlier file at `path` as it was and no temporary file behind.
void writeWav(const AudioBuffer& buffer, const QString& path);

// The length of an audio file in seconds; 0 when it cannot be read.
double duration(const QString& path);

} // namespace StickerMixer
