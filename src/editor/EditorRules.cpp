/*
 * Decides playback, jog, split, marker, topic, transcript-placement, status and floating-control
 * outcomes from project data without drawing. The functions work on times in seconds of the
 * recording. Project-changing functions either edit the CorvaleProject in place or return blocks
 * for the caller to apply. The three local helpers are shared steps. Marker sorting runs after
 * every insertion except clap replacement, and `shift` moves blocks into range-relative time and
 * back around the padding and silence passes.
 */
#include "editor/EditorRules.h"

#include "audio/ExportEngine.h"
#include "transcription/TranscriptionService.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace EditorRules {

namespace {

// Stable, so markers at equal times keep their insertion order; a newly appended marker lands
// after existing ones at the same time.
void sortMarkersByTime(CorvaleProject& project) {
    std::stable_sort(project.markers.begin(), project.markers.end(),
                     [](const Marker& a, const Marker& b) { return a.time < b.time; });
}

// Moves block bounds and every word timestamp by the same amount, so word times stay aligned with
// their block.
void shift(QList<TranscriptBlock>& blocks, double by) {
    for (TranscriptBlock& block : blocks) {
        block.start += by;
        block.end += by;
        for (WordTimestamp& word : block.words) {
            word.start += by;
            word.end += by;
        }
    }
}

void sortByStart(QList<TranscriptBlock>& blocks) {
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const TranscriptBlock& a, const TranscriptBlock& b) { return a.start < b.start; });
}

} // namespace

// Example: for a block 5…10 s, t = 7 gives offset 2, and t = 3 gives offset 0 because of the max.
// Blocks are scanned in list order, not by time.
std::optional<PlayStart> seekStart(const QList<TranscriptBlock>& blocks, SourceTime time) {
    const double t = time.seconds();
    for (const TranscriptBlock& block : blocks) {
        if (!block.isDeleted && block.kind != BlockKind::sound && block.end > t) {
            return PlayStart{block.id, std::max(0.0, t - block.start)};
        }
    }
    return std::nullopt;
}

// Two passes. A speech or sound block is preferred over an overlapping silence block, and silence
// is returned only when nothing else covers `t`.
std::optional<QUuid> currentBlockAt(const QList<TranscriptBlock>& blocks, SourceTime time) {
    const double t = time.seconds();
    for (const TranscriptBlock& block : blocks) {
        if (!block.isDeleted && block.kind != BlockKind::silence && block.start <= t && t < block.end) {
            return block.id;
        }
    }
    for (const TranscriptBlock& block : blocks) {
        if (!block.isDeleted && block.start <= t && t < block.end) {
            return block.id;
        }
    }
    return std::nullopt;
}

JogResult jog(const CorvaleProject& project, SourceTime from, double by) {
    // The upper bound is taken over all blocks, deleted ones included, and stays 0 when there are
    // none, which pins every jog to 0.
    double upper = 0;
    for (const TranscriptBlock& block : project.blocks) {
        upper = std::max(upper, block.end);
    }
    double target = from.seconds() + by;
    // A NaN sum falls back to `from`, or to 0 when `from` itself is NaN, so the clamp below never
    // sees NaN.
    if (std::isnan(target)) {
        target = std::isnan(from.seconds()) ? 0.0 : from.seconds();
    }
    target = std::min(std::max(target, 0.0), upper);

    const Marker* nearest = nullptr;
    for (const Marker& marker : project.markers) {
        // The strict less-than keeps the earliest marker in list order when two are equally near.
        if (!nearest || std::fabs(marker.time - target) < std::fabs(nearest->time - target)) {
            nearest = &marker;
        }
    }
    // The catch is strict: a marker exactly 0.12 s away does not pull the playhead.
    if (nearest && std::fabs(nearest->time - target) < markerCatch) {
        target = nearest->time;
    }
    return JogResult{SourceTime(target), currentBlockAt(project.blocks, SourceTime(target))};
}

std::optional<qsizetype> splittableBlockAt(const QList<TranscriptBlock>& blocks, SourceTime time) {
    const double t = time.seconds();
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const TranscriptBlock& b = blocks[i];
        // The margin keeps splits off the edges. With a margin of 0.1, a block 2…4 s is splittable
        // only for 2.1 < t < 3.9.
        if (!b.isDeleted && b.kind != BlockKind::sound && b.start + BlockEdits::rangeMargin < t &&
            t < b.end - BlockEdits::rangeMargin) {
            return i;
        }
    }
    return std::nullopt;
}

std::variant<BlockEdits::SplitHalves, EditorAlert> splitAtPlayhead(const QList<TranscriptBlock>& blocks,
                                                                   SourceTime time) {
    const QString title = QStringLiteral("分割できませんでした");
    // There are two refusals under the same title: no eligible block at the playhead, or
    // `splitHalves` returning a refusal text, which becomes the alert's cause.
    const std::optional<qsizetype> index = splittableBlockAt(blocks, time);
    if (!index) {
        return EditorAlert{title, QStringLiteral("再生位置に分割できるブロックがありません。"),
                           QStringLiteral("ブロックの途中で再生を止めてからお試しください。")};
    }
    auto result = BlockEdits::splitHalves(blocks[*index], time, BlockEdits::SplitRules::playhead);
    if (const QString* refusal = std::get_if<QString>(&result)) {
        return EditorAlert{title, *refusal, QStringLiteral("少し離れた位置で分割してください。")};
    }
    return std::get<BlockEdits::SplitHalves>(result);
}

void addPlayheadMarker(CorvaleProject& project, SourceTime time) {
    Marker marker;
    marker.time = time.seconds();
    marker.label = QStringLiteral("マーカー");
    marker.kind = MarkerKind::manual;
    project.markers.append(marker);
    sortMarkersByTime(project);
}

void addNumberedMarker(CorvaleProject& project, SourceTime time) {
    // The count is taken before appending and includes markers added by addPlayheadMarker, since
    // they are manual too. With two manual markers the new label is "M3".
    const auto manual = std::count_if(project.markers.begin(), project.markers.end(),
                                      [](const Marker& m) { return m.kind == MarkerKind::manual; });
    Marker marker;
    marker.time = time.seconds();
    marker.label = QStringLiteral("M%1").arg(manual + 1);
    marker.kind = MarkerKind::manual;
    project.markers.append(marker);
    sortMarkersByTime(project);
}

void replaceClapMarkers(CorvaleProject& project, const QList<SourceTime>& times) {
    // Numbering follows the order of `times` from 1. The markers are left unsorted, so callers
    // that need time order must sort.
    project.markers.removeIf([](const Marker& m) { return m.kind == MarkerKind::clap; });
    int n = 0;
    for (SourceTime time : times) {
        Marker marker;
        marker.time = time.seconds();
        marker.label = QStringLiteral("Clap %1").arg(++n);
        marker.kind = MarkerKind::clap;
        project.markers.append(marker);
    }
}

void regenerateTopicMarkers(CorvaleProject& project) {
    project.markers.removeIf([](const Marker& m) { return m.kind == MarkerKind::topic; });
    QHash<QUuid, double> starts;
    starts.reserve(project.blocks.size());
    for (const TranscriptBlock& block : project.blocks) {
        // When block ids repeat, the first block's start wins.
        if (!starts.contains(block.id)) {
            starts.insert(block.id, block.start);
        }
    }
    for (const BlockGroup& group : project.groups) {
        if (group.blockIDs.isEmpty()) {
            continue;
        }
        // Only the group's first listed id is looked up. If that block is gone, the group gets no
        // marker even when its later blocks exist.
        const auto start = starts.constFind(group.blockIDs.first());
        if (start == starts.cend()) {
            continue;
        }
        Marker marker;
        marker.time = *start;
        marker.label = group.title;
        marker.kind = MarkerKind::topic;
        project.markers.append(marker);
    }
    sortMarkersByTime(project);
}

TopicOutcome applyTopicGroups(CorvaleProject& project, const QList<BlockGroup>& groups) {
    // An empty result returns before `project` is touched, so existing groups and topic markers
    // survive.
    if (groups.isEmpty()) {
        return TopicOutcome{false, noTopicsText};
    }
    project.groups = groups;
    regenerateTopicMarkers(project);
    return TopicOutcome{true, QStringLiteral("%1 件のトピックにまとめました。").arg(groups.size())};
}

QList<TranscriptBlock> placeRangeBlocks(QList<TranscriptBlock> recognised, SourceTime start, SourceTime end) {
    const double s = start.seconds();
    // An inverted range gives a negative span; the max below then clamps every block to 0.
    const double span = end - start;
    shift(recognised, -s);
    for (TranscriptBlock& block : recognised) {
        block.start = std::clamp(block.start, 0.0, std::max(span, 0.0));
        block.end = std::clamp(block.end, 0.0, std::max(span, 0.0));
    }
    sortByStart(recognised);
    QList<TranscriptBlock> placed = fillingSilences(
        padded(recognised, TranscriptBlock::leadingMargin, TranscriptBlock::trailingMargin, span),
        TranscriptBlock::silenceThreshold, span);
    shift(placed, s);
    return placed;
}

bool replaceBlock(CorvaleProject& project, const QUuid& replacedID,
                  const QList<TranscriptBlock>& replacement) {
    qsizetype at = -1;
    // Only the first block with the id is replaced.
    for (qsizetype i = 0; i < project.blocks.size(); ++i) {
        if (project.blocks[i].id == replacedID) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        return false;
    }
    project.blocks.remove(at);
    // Inserting at successive positions keeps `replacement` in its own order. An empty replacement
    // simply deletes the block.
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        project.blocks.insert(at + i, replacement[i]);
    }
    QList<QUuid> ids;
    for (const TranscriptBlock& block : replacement) {
        ids.append(block.id);
    }
    // Every occurrence of the id in every group is expanded in place into the replacement ids, so
    // group order follows the block order. An empty replacement drops the id from the groups.
    for (BlockGroup& group : project.groups) {
        QList<QUuid> listed;
        for (const QUuid& id : group.blockIDs) {
            if (id == replacedID) {
                listed.append(ids);
            } else {
                listed.append(id);
            }
        }
        group.blockIDs = listed;
    }
    return true;
}

QList<TranscriptBlock> adoptLiveLines(QList<LiveLine> unsorted, std::optional<double> duration) {
    // Sorted through their positions: moving the lines themselves trips a false warning of the compiler.
    std::vector<qsizetype> order(size_t(unsorted.size()));
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = qsizetype(i);
    }
    // The sort is stable, so lines with equal times keep their input order.
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return unsorted[a].time < unsorted[b].time; });
    QList<LiveLine> lines;
    lines.reserve(unsorted.size());
    for (qsizetype i : order) {
        lines.append(unsorted[i]);
    }
    const QSet<QString>& invented = TranscriptionService::hallucinationPhrases();
    QList<TranscriptBlock> blocks;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const LiveLine& line = lines[i];
        const bool last = i + 1 == lines.size();
        // The end comes from the next line even when that next line is skipped below, so a kept
        // line stretches up to a skipped one's time. For the last line, with lines at 4.0 s and
        // duration 5, the end is min(5, 10) = 5.
        double end =
            last ? (duration ? std::min(*duration, line.time + 6.0) : line.time + 6.0) : lines[i + 1].time;
        const QString text = line.text.trimmed();
        if (text.isEmpty() || invented.contains(TranscriptionService::hallucinationKey(text))) {
            continue;
        }
        end = std::max(end, line.time + 0.3);
        // Example: lines at 1.0 and 1.2 give an end of 1.2. The 0.3 s minimum raises it to 1.3,
        // and this cap brings it back to 1.2.
        if (!last) {
            end = std::min(end, lines[i + 1].time); // never over the next line's block
        }
        TranscriptBlock block;
        block.start = line.time;
        // Guards against an end before the start, for example when a duration shorter than the
        // line's time caps the last line.
        block.end = std::max(end, line.time);
        block.text = text;
        block.speaker = line.channelName;
        block.kind = BlockKind::speech;
        blocks.append(block);
    }
    sortByStart(blocks);
    // Without a duration, the length is the latest block end, or 0 when no line survives.
    double length = duration.value_or(0.0);
    if (!duration) {
        for (const TranscriptBlock& block : blocks) {
            length = std::max(length, block.end);
        }
    }
    return fillingSilences(
        padded(blocks, TranscriptBlock::leadingMargin, TranscriptBlock::trailingMargin, length),
        TranscriptBlock::silenceThreshold, length);
}

Status transportStatus(const StatusInputs& in, const QList<TranscriptBlock>& blocks) {
    // The checks run in a fixed priority: transcription, then topics, then export, then denoising.
    // Only one job is shown even when several flags are set.
    if (in.isTranscribing) {
        return Status{Status::Kind::spinner, in.transcriptionText, 0};
    }
    if (in.isExtractingTopics) {
        return Status{Status::Kind::spinner, QStringLiteral("トピックを抽出中…"), 0};
    }
    if (in.isExporting) {
        // Progress at or below 0.001 shows the preparing spinner instead of a 0% bar.
        if (in.isExportingVideo && in.videoExportProgress > 0.001) {
            // The value is truncated, so 0.456 shows "45%".
            const long long percent = static_cast<long long>(std::trunc(in.videoExportProgress * 100.0));
            return Status{Status::Kind::progress, QStringLiteral("書き出し中 %1%").arg(percent),
                          in.videoExportProgress};
        }
        return Status{Status::Kind::spinner,
                      in.isExportingVideo ? QStringLiteral("動画を準備中…") : QStringLiteral("書き出し中…"),
                      0};
    }
    if (in.isDenoising) {
        return Status{Status::Kind::spinner, QStringLiteral("ノイズ除去中…"), 0};
    }
    return Status{Status::Kind::idle, formatTime(ExportEngine::editedDuration(blocks)), 0};
}

QString formatTime(double seconds) {
    // NaN, infinite, zero and negative values all show as 00:00:00. For example, 3725.9 truncates
    // to 3725 and shows as 01:02:05.
    const long long whole = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(seconds) : 0;
    return QString::asprintf("%02lld:%02lld:%02lld", whole / 3600, (whole / 60) % 60, whole % 60);
}

QPointF clampFabOffset(QPointF offset, QSizeF size) {
    if (!(size.width() > 0 && size.height() > 0)) {
        return offset;
    }
    // Example: for 500×400 content, x is kept in 0…404 and y in −180…20. Content narrower than 96
    // or shorter than 220 pins x to 0 and lets y range only from 0 to 20.
    const double x = std::min(std::max(offset.x(), 0.0), std::max(size.width() - 96.0, 0.0));
    const double y = std::min(std::max(offset.y(), -std::max(size.height() - 220.0, 0.0)), 20.0);
    return QPointF(x, y);
}

double JogWheel::dragChanged(double translationX) {
    // The translation is cumulative within a drag, so only the change since the last report is
    // used. Reports of 10 then 15 give steps of 0.3 s and 0.15 s.
    const double step = translationX - m_lastX;
    m_lastX = translationX;
    m_scroll += step;
    return step * secondsPerPoint;
}

// --- Microphone layout ---------------------------------------------------------------------------------

MicLayout micLayout(const CorvaleProject& project) {
    // Only the first track is consulted.
    MicLayout layout;
    if (project.tracks.isEmpty()) {
        return layout;
    }
    const Track& track = project.tracks.first();
    if (track.micNames && !track.micNames->isEmpty()) {
        for (int i = 0; i < track.micNames->size(); ++i) {
            layout.channels.append(i);
        }
        layout.names = *track.micNames;
        return layout;
    }
    const int count = track.channelCount.value_or(0);
    // Tracks with fewer than three channels get no layout, even with default strips available.
    if (count < 3) {
        return layout;
    }
    const int listened = std::min(count, 4);
    // An empty strip list on the project is treated like no strips, and defaults are built for the
    // channel count.
    const QList<ChannelStrip> strips = project.mixerStrips && !project.mixerStrips->isEmpty()
                                           ? *project.mixerStrips
                                           : ChannelStrip::defaultStrips(count);
    for (int c = 0; c < listened; ++c) {
        layout.channels.append(c);
        layout.names.append(c < strips.size() ? strips[c].name : QStringLiteral("CH %1").arg(c + 1));
    }
    return layout;
}

} // namespace EditorRules
