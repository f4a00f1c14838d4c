/*
 * Maps one span of the edited timeline onto frames of the file it is read from: it picks the main
 * recording or the block's own file inside the audio folder, opens it through the caller's opener,
 * and turns the time from `from` to the span's end into a first frame and a count held inside the
 * file.
 */
#include "audio/ProgrammeAudio.h"

#include "audio/AudioFileReader.h"
#include "platform/FileSafety.h"

#include <algorithm>

namespace ProgrammeAudio {

std::optional<Segment> resolve(const EditedTimeline::Span& span, const QList<TranscriptBlock>& blocks,
                               SourceTime from, const QString& mainRecording,
                               const std::optional<QString>& audioDirectory, const Opener& open) {
    const TranscriptBlock& block = blocks[span.blockIndex];
    QString path = mainRecording;
    if (audioDirectory && block.sourceFileName) {
        const std::optional<QString> inside = FileSafety::pathInside(*audioDirectory, *block.sourceFileName);
        if (!inside) {
            return std::nullopt; // a name that leads out of the audio folder is never opened
        }
        path = *inside;
    }
    AudioFileReader* reader = open(path);
    if (!reader) {
        return std::nullopt;
    }
    const double rate = reader->sampleRate();
    const int64_t length = reader->frameCount();
    // E.g. from = 1.5 s at 48000 Hz gives frame 72000; a start past the file's end is clamped to
    // its length, which leaves a count of 0 and the span left out.
    const int64_t first = std::max<int64_t>(0, std::min(static_cast<int64_t>(from.seconds() * rate), length));
    const int64_t count = std::min(static_cast<int64_t>((span.sourceEnd - from) * rate), length - first);
    if (count < 1) {
        return std::nullopt;
    }
    return Segment{span, path, from, first, count, !block.sourceFileName.has_value()};
}

} // namespace ProgrammeAudio
