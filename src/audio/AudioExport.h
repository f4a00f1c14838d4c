#pragma once

// The audio export of the programme as one job for a worker thread: render, loudness, encode; and the move
// of the finished file to where the user saves it. The editor's export, the video export's sound and
// ExportJob all describe what they export with the one Request below.
//
// Design note
// -----------
// Loudness. With normalisation on, the programme is measured and the gain towards −16 LUFS (never raising
// the sample peak above −1 dBFS) is applied to the PCM. A WAV is rendered at the target and rewritten
// with the gain. An M4A is rendered first as a 24-bit WAV beside the target, measured there, and encoded
// to AAC with the gain applied on the way: a gain applied after encoding would decode, scale and encode
// again, and the second encoding's overshoot would break the ceiling. Should the AAC still peak above the
// ceiling (measured on the decoded file), it is encoded again from the same PCM with the gain lowered by the
// overshoot, at most twice.
//
// A failed loudness step does not fail the export: the file is kept as rendered (a WAV) or encoded without
// gain (an M4A), and the result carries the failure's description for the window's warning.
//
// Moving. A rename, which keeps the file's identity and replaces a file of the same name in one step.
// Across file systems (the temporary folder on a tmpfs, the target on a disk) the file is copied whole
// (FileSafety::copyAtomically: a temporary name beside the target, flushed to disk, renamed over the
// target), and only then is the exported file removed. A failed move leaves the exported file where it was
// and nothing beside the target; a file of the same name at the target stays as it was.
//
// Threads: any thread; run() and moveFile() keep no state.

#include "audio/ExportEngine.h"
#include "audio/LoudnessNormalizer.h"

#include <QString>
#include <functional>
#include <optional>

struct CorvaleProject;

namespace AudioExport {

// The AAC bit rate of an M4A export.
inline constexpr int m4aBitRate = 192000;

// The loudness steps (LoudnessNormalizer's by default; tests make them fail).
struct LoudnessSteps {
    std::function<LoudnessNormalizer::Measurement(const QString& path)> measure = LoudnessNormalizer::measure;
    std::function<void(const QString& path, double gainDB)> applyGain = LoudnessNormalizer::applyGain;
};

// Everything one export reads, copied from the project when it starts.
struct Request {
    QString source; // the main recording
    QList<TranscriptBlock> blocks;
    ExportFormat format = ExportFormat::wav;
    QString target;
    std::optional<QList<ChannelStrip>> strips;
    double masterGain = 1.0;
    QList<BGMClip> bgm;
    std::optional<QString> audioDirectory;
    bool normalizeLoudness = false;

    // The project's blocks, strips, master gain, music and loudness choice; `audioDirectory`: the folder of
    // blocks' own files and of the music.
    static Request fromProject(const CorvaleProject& project, const QString& source,
                               const std::optional<QString>& audioDirectory, ExportFormat format,
                               const QString& target);
};

struct Result {
    ExportOutcome outcome = ExportOutcome::completed;
    // The gain applied to the programme in dB (0 when none).
    double appliedGainDB = 0;
    // Why the loudness step failed; the file at the target is then the programme without gain.
    std::optional<QString> loudnessFailure;
};

// Renders the programme into `request.target`, normalised when asked. Throws what ExportEngine throws
// (and MediaError of the encoder for an M4A); the target is then untouched and nothing is left beside it.
Result run(const Request& request, const ExportControl& control = {}, const LoudnessSteps& loudness = {});

// How moveFile() moves: `automatic` renames and copies only across file systems; `copy` always copies.
enum class MoveMode { automatic, copy };

// Moves `from` to `to` (replacing a file there). Throws DomainError with the reason; `from` is then where it
// was and `to` as it was.
void moveFile(const QString& from, const QString& to, MoveMode mode = MoveMode::automatic);

// The text of a move that did not happen: where the exported file still is.
QString keptFileText(const QString& path);

} // namespace AudioExport
