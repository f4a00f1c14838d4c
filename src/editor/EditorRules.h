#pragma once

// The rules of the editor window that decide without drawing: where playback starts for a tap on the
// recording, where a jog lands and which block becomes current, which block the playhead may split, the
// markers dropped at the playhead and found by clap detection, the topic markers derived from the groups,
// the placement of a re-transcribed range and of adopted live lines, the transport status and the
// arithmetic of the floating controls.
//
// Times of blocks, markers and the playhead are source times (seconds of the recording); the edited length
// of the programme is a plain length. Every function is pure; the window applies the project changes as
// one undo step each.

#include "editor/blocks/BlockEdits.h"
#include "model/CorvaleProject.h"
#include "model/MediaTime.h"

#include <QList>
#include <QPointF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <variant>

namespace EditorRules {

// --- Playback navigation ------------------------------------------------------------------------------

struct PlayStart {
    QUuid blockID;
    double offset = 0; // seconds into the block
    friend bool operator==(const PlayStart&, const PlayStart&) = default;
};
// Where playback starts for a seek to `time`: the first block that is not deleted, not a sound block and
// ends after `time` (silence blocks count), at `time` or at its start when `time` lies before it. None
// after the last such block.
std::optional<PlayStart> seekStart(const QList<TranscriptBlock>& blocks, SourceTime time);

// --- Jogging -------------------------------------------------------------------------------------------

inline constexpr double markerCatch = 0.12;
inline constexpr double smallJog = 0.2;
inline constexpr double largeJog = 2.0;

struct JogResult {
    SourceTime target;
    std::optional<QUuid> currentBlock; // absent: the current block stays as it was
};
// The playhead after a jog of `by` seconds from `from`: clamped to 0 … the largest block end (deleted,
// silence and sound blocks included), then caught by the nearest marker less than 0.12 s away.
JogResult jog(const CorvaleProject& project, SourceTime from, double by);
// The block under `time`: the first kept non-silence block with start ≤ time < end, else the first kept
// block of any kind; none when only deleted blocks (or none) cover it.
std::optional<QUuid> currentBlockAt(const QList<TranscriptBlock>& blocks, SourceTime time);

// --- Split and markers at the playhead -----------------------------------------------------------------

// An alert of the editor window: validation category, retry label "再試行", no actions.
struct EditorAlert {
    QString title;
    QString cause;
    QString nextStep;
    friend bool operator==(const EditorAlert&, const EditorAlert&) = default;
};
// The block under the playhead that may be split: the first not deleted, not a sound block, with
// start + 0.1 < time < end − 0.1 (silence blocks included).
std::optional<qsizetype> splittableBlockAt(const QList<TranscriptBlock>& blocks, SourceTime time);
// The halves of the split at the playhead, or the alert that refuses it.
std::variant<BlockEdits::SplitHalves, EditorAlert> splitAtPlayhead(const QList<TranscriptBlock>& blocks,
                                                                   SourceTime time);

// Appends a marker labelled "マーカー" (keys and floating controls) and sorts the markers by time, stably.
void addPlayheadMarker(CorvaleProject& project, SourceTime time);
// Appends a marker labelled "M" + (number of manual markers + 1) (tools menu) and sorts stably.
void addNumberedMarker(CorvaleProject& project, SourceTime time);
// Replaces the clap markers by "Clap 1", "Clap 2", … at `times`, after all other markers, unsorted.
void replaceClapMarkers(CorvaleProject& project, const QList<SourceTime>& times);

// --- Topics --------------------------------------------------------------------------------------------

// Rebuilds the topic markers: one per group whose first listed block exists, at that block's start,
// labelled with the title; then every marker sorted by time, stably.
void regenerateTopicMarkers(CorvaleProject& project);
// Replaces the groups by those a topic extraction returned and regenerates the topic markers in the same
// change. An empty result changes nothing and gives the failure text; otherwise the result message.
struct TopicOutcome {
    bool changed = false;
    QString message;
};
TopicOutcome applyTopicGroups(CorvaleProject& project, const QList<BlockGroup>& groups);
inline const QString noTopicsText = QStringLiteral("トピックを抽出できませんでした。");

// --- Transcript placement ------------------------------------------------------------------------------

// The microphones the speaker step listens to: input channels from 0 and one name per listed channel.
struct MicLayout {
    QList<int> channels;
    QStringList names;
    friend bool operator==(const MicLayout&, const MicLayout&) = default;
};
// From the primary track: its microphone names when it has some (channels 0…n−1); else, with 3 channels or
// more, the first four channels (of 12: channels 0…3) named after the project's strips ("CH n" past them);
// else nothing.
MicLayout micLayout(const CorvaleProject& project);

// Blocks recognised in a range `start` … `end` of the recording (times of the whole recording) made ready to
// stand in place of the range: clamped to the range, sorted, padded and with the gaps filled by silence.
QList<TranscriptBlock> placeRangeBlocks(QList<TranscriptBlock> recognised, SourceTime start, SourceTime end);
// Puts `replacement` where the block `replacedID` stands, and in every group that lists it; false (nothing
// changed) when no block has that id any more.
bool replaceBlock(CorvaleProject& project, const QUuid& replacedID,
                  const QList<TranscriptBlock>& replacement);

struct LiveLine {
    double time = 0; // seconds of the recording
    std::optional<QString> channelName;
    QString text;
};
// The blocks of adopted live lines: each line lasts until the next line starts (at least 0.3 s, but never
// past the next line's start), the last one at most 6 s and not past the recording; empty lines and lines
// that are only one of the recogniser's invented phrases are skipped; then padded and with silences filled.
// `duration`: the recording's length, absent when it could not be read (the last block's end stands in).
QList<TranscriptBlock> adoptLiveLines(QList<LiveLine> lines, std::optional<double> duration);

// --- Transport bar status ------------------------------------------------------------------------------

struct StatusInputs {
    bool isTranscribing = false;
    QString transcriptionText;
    bool isExtractingTopics = false;
    bool isExporting = false;
    bool isExportingVideo = false;
    double videoExportProgress = 0;
    bool isDenoising = false;
};
struct Status {
    enum class Kind { spinner, progress, idle };
    Kind kind = Kind::idle;
    QString text;        // spinner and progress: the job; idle: the edited length
    double progress = 0; // progress only
    friend bool operator==(const Status&, const Status&) = default;
};
Status transportStatus(const StatusInputs& inputs, const QList<TranscriptBlock>& blocks);
// "%02d:%02d:%02d" of whole seconds cut toward zero; hours are not capped.
QString formatTime(double seconds);

// --- Floating controls ---------------------------------------------------------------------------------

// The remembered offset of the floating controls, kept inside content of `size`; unchanged when either
// side is not above 0.
QPointF clampFabOffset(QPointF offset, QSizeF size);

// The jog wheel: every reported drag translation becomes a step of seconds.
class JogWheel {
public:
    static constexpr double secondsPerPoint = 0.03;
    // A change of the current drag; returns the seconds to jog by.
    double dragChanged(double translationX);
    void dragEnded() { m_lastX = 0; }
    double scroll() const { return m_scroll; }

private:
    double m_lastX = 0;
    double m_scroll = 0;
};

} // namespace EditorRules
