#pragma once

// Rendering the edited programme into one audio file.
//
// Design note
// -----------
// The played blocks of the edited timeline (EditedTimeline: not deleted, longer than 0.01 s) one after
// another, mixed through the channel strips by one AudioMixer for the whole run (its equaliser state runs on
// across blocks), each block faded in and out over 5 ms (its first and last samples are 0, so blocks are
// joined through silence, never crossfaded), the background music laid over the result by one BGMOverlay and
// continued after the last block until the last unmuted clip ends. The file has the main recording's sample
// rate, 1 channel for a mono recording, else 2. The same rules as playback decide which blocks count and
// where their audio comes from (ProgrammeAudio): a block with a `sourceFileName` is read from that file in
// the audio folder and mixed without the project's strips and block gains. Names read from project.json are
// opened only inside the audio folder.
//
// The file is written at a temporary name beside the target ("export-<UUID>.<ext>") and renamed over the
// target only when whole: a failure or a cancel leaves no half-written file, and a file already at the
// target stays as it was until the new one replaces it.
//
// Memory does not grow with the programme: audio moves in chunks of 65536 frames through a few buffers
// allocated once and passed round in order; each source file is opened once.
//
// Threads: the operations keep no state; run them on a worker thread (the callers' background task). An
// export runs as stages on threads of its own, one chunk after another through short hand-offs: reading,
// mixing (the equalisers of more than four channels in groups of four side by side on helper threads),
// the ducking envelope, the music (on the calling thread, which reports the progress) and encoding and
// writing. Each stage does to a chunk exactly what one thread would, in the same order, and the state that
// runs on from chunk to chunk (equaliser memories, the envelope, open files, the encoder) belongs to one
// stage: the file is the same sample for sample as a single thread makes it. A failure of any stage is
// reported after the chunks before it; a cancel or a failure stops them all before the call returns. An
// export may run alongside playback of the same recording: each opens its own readers.

#include "model/BGMClip.h"
#include "model/ChannelStrip.h"
#include "model/EditedTimeline.h"
#include "model/TranscriptBlock.h"
#include "platform/DomainError.h"

#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

// The formats of an audio export. The raw value is the file extension the callers give the target.
enum class ExportFormat {
    wav, // linear PCM, 24-bit signed integer, little-endian, interleaved
    m4a, // AAC at 192000 bit/s
};

namespace ExportFormats {
QList<ExportFormat> allCases();
QString rawValue(ExportFormat format);
std::optional<ExportFormat> fromRawValue(const QString& rawValue);
// The label of the editor's export menu.
QString label(ExportFormat format);
} // namespace ExportFormats

// Failures of the export itself (media errors of reading and writing are thrown as MediaError).
enum class ExportErrorCode { bufferAllocation = 2 };

class ExportError : public DomainError {
public:
    explicit ExportError(ExportErrorCode code);
};

// Progress and cancel of one export run. Both are optional.
struct ExportControl {
    // Called on the export's thread after every written chunk with the fraction done, 0…1 (1 once at the
    // end of a finished export).
    std::function<void(double fraction)> progress;
    // Read before every chunk; once true, the export stops, removes its temporary file and returns
    // `cancelled`.
    const std::atomic<bool>* cancel = nullptr;
};

enum class ExportOutcome { completed, cancelled };

namespace ExportEngine {

constexpr int64_t bufferFrames = 65536;
constexpr double fadeSeconds = 0.005;
constexpr double minimumBlockLength = EditedTimeline::minimumLength;

// Renders the programme into `to` (replaced when it exists). `source`: the main recording; `blocks`: the
// project's blocks in programme order; `strips`: the project's strips (absent: defaults); `bgm`: the
// music clips; `audioDirectory`: the folder of blocks' and clips' own files (absent: blocks read the main
// recording, and no music is added). Throws MediaError (source unreadable, writer not creatable, read or
// write errors; diskFull when the disk has no room left; write errors name `to`, never the temporary
// file) or ExportError; `to` is then untouched and no temporary file is left. Returns `completed` when the
// file at `to` is whole.
ExportOutcome exportAudio(const QString& source, const QList<TranscriptBlock>& blocks, ExportFormat format,
                          const QString& to, const std::optional<QList<ChannelStrip>>& strips,
                          double masterGain, const QList<BGMClip>& bgm,
                          const std::optional<QString>& audioDirectory, const ExportControl& control = {});

// The length of the edited programme in seconds: the duration of the listed timeline (the sum of end − start
// over the blocks not deleted, negative lengths counting as 0). Unlike playback and export, blocks of
// 0.01 s or less count.
double editedDuration(const QList<TranscriptBlock>& blocks);

// Whether playback and export play `block`: not deleted and longer than 0.01 s.
bool isKept(const TranscriptBlock& block);

// The end of the music: the largest startTime + duration of the unmuted clips, 0 when there is none.
double musicEnd(const QList<BGMClip>& clips);

} // namespace ExportEngine
