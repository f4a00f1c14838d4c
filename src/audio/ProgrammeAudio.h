#pragma once

// The edited timeline's spans as frames of the files they are read from.
//
// Design note
// -----------
// Playback and the audio export play the same blocks from the same frames: the spans of EditedTimeline (the
// played blocks), each read from the main recording or, for a block with a `sourceFileName`, from that
// file in the audio folder (opened only when the name is one safe name inside it, FileSafety::pathInside),
// and mixed through the project's strips and the block's gains only when it comes from the main recording.
// A span whose file cannot be opened, or that has no frame in its file, is left out: the spans after it
// move up on the audio's timeline (not on the edited timeline, which the picture and the subtitles follow).
//
// The frames: the first is the start × the file's rate, truncated and held inside the file; the count is
// the length × the rate, truncated and capped at the file's end.

#include "model/EditedTimeline.h"
#include "model/TranscriptBlock.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class AudioFileReader;

namespace ProgrammeAudio {

struct Segment {
    EditedTimeline::Span span;
    QString path;           // the file the span is read from
    SourceTime from;        // where reading starts in that file's time
    int64_t firstFrame = 0; // of the file
    int64_t frameCount = 0;
    bool useStrips = true; // the project's strips and the block's channel gains apply
};

// Opens (or hands back the already open) reader of a path; null when the file cannot be opened.
using Opener = std::function<AudioFileReader*(const QString& path)>;

// The segment of `span` of `blocks` from `from` (a time inside the span; its start for a whole span), read
// from `mainRecording` or the block's own file in `audioDirectory` (absent: every block from the main
// recording). Absent when the span is left out.
std::optional<Segment> resolve(const EditedTimeline::Span& span, const QList<TranscriptBlock>& blocks,
                               SourceTime from, const QString& mainRecording,
                               const std::optional<QString>& audioDirectory, const Opener& open);

} // namespace ProgrammeAudio
