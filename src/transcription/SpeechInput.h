#pragma once

// The form recognisers hear: 16 kHz mono 32-bit float, raised towards a peak of 0.9.
//
// Design note
// - Any recording the media layer opens (multichannel WAV takes, M4A, the sound of a video) is read in
//   chunks of at most `readChunkFrames` frames, each chunk's channels averaged to mono and resampled to
//   16 kHz as a stream. Only the 16 kHz mono result is held whole (64 kB per second of audio): the peak of
//   the whole signal must be known before the gain is applied.
// - Peak gain: 0.9 ÷ peak, at most 20, applied only when above 1.0001; a recording that already peaks
//   above 0.9 is never lowered, digital silence is left alone.
// - Blocking; for a worker thread. `isCancelled` is asked between chunks and ends the read with
//   SpeechRecognizerError::cancelled().

#include "audio/AudioFileReader.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace SpeechInput {

inline constexpr int sampleRate = 16000;
inline constexpr int64_t readChunkFrames = 32768;

// Reads `frameCount` frames (all that remain when negative) from the reader's position: channels averaged,
// resampled to 16 kHz. `onFraction` gets the share of the frames read so far. Throws MediaError.
std::vector<float> readMono16k(AudioFileReader& reader, int64_t frameCount = -1,
                               const std::function<bool()>& isCancelled = {},
                               const std::function<void(double)>& onFraction = {});

// The factor the peak rule gives for a signal whose largest absolute sample is `peak` (1 when unchanged).
double peakGainFor(double peak);
// Applies the peak rule in place; returns the factor used.
double applyPeakGain(std::vector<float>& samples);

} // namespace SpeechInput
