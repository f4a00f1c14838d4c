#pragma once

// Lining up a camera file with the recording by hand claps heard on both.
//
// The camera's own sound is decoded straight to PCM and searched with the clap detector (the settings the
// editor uses for clap markers); the offset is the first clap in the camera's sound minus the first clap on
// the recording, the value a VideoTrack stores as its offset. When both sides have a second clap, the
// second pair has to agree within 0.1 s: a clap heard on one side only would otherwise shift the camera by
// the time between two claps, so a disagreeing pair gives no offset rather than a wrong one.
//
// Threads: reads the whole sound of the file; run it on a worker thread.

#include <QList>
#include <QString>
#include <optional>

namespace ClapSync {

inline constexpr double pairTolerance = 0.1; // seconds

// The offset of `videoPath` against the recording whose claps are at `recordingClapTimes` (any order).
// None without clap times, without a clap in the camera's sound, or when the second pair disagrees.
// Throws MediaError when the file's sound cannot be read.
std::optional<double> estimateOffset(const QString& videoPath, const QList<double>& recordingClapTimes);

// The rule on ready-made clap times (both ascending).
std::optional<double> offsetOfClaps(const QList<double>& cameraClaps, const QList<double>& recordingClaps);

} // namespace ClapSync
