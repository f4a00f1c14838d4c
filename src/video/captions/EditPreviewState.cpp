/*
 * Derives the preview state in one pass over the project on each call. The played block is found
 * by id; when none matches, the current block comes from a freshly built listed timeline at the
 * source time. Focus region, camera and crop follow the current block. Speaker, caption and
 * karaoke follow only the played block, and the topic title comes from topicTitle().
 */
#include "video/captions/EditPreviewState.h"

#include "model/EditedTimeline.h"

#include <algorithm>

namespace {

// A null id returns at once. On duplicate ids the first block wins; the pointer is valid only
// while project.blocks is unchanged.
const TranscriptBlock* findBlock(const CorvaleProject& project, const QUuid& id) {
    if (id.isNull()) {
        return nullptr;
    }
    for (const TranscriptBlock& b : project.blocks) {
        if (b.id == id) {
            return &b;
        }
    }
    return nullptr;
}

std::optional<QString> topicTitle(const CorvaleProject& project, double t) {
    const TopicTitleStyle& style = project.videoDesign.topicTitle;
    if (!style.enabled) {
        return std::nullopt;
    }
    const BlockGroup* winner = nullptr;
    double winnerStart = 0;
    for (const BlockGroup& g : project.groups) {
        if (g.blockIDs.isEmpty()) {
            continue;
        }
        // Groups that are empty or whose first block id is not found are skipped.
        const TranscriptBlock* first = findBlock(project, g.blockIDs.first());
        if (!first) {
            continue;
        }
        const double s = first->start;
        // Strict > keeps the earlier group on a tie. With groups starting at 10.0 and 25.0 and t =
        // 24.9995, 25.0 ≤ 25.0005, so the second wins.
        if (s <= t + 0.001 && (!winner || s > winnerStart)) {
            winner = &g;
            winnerStart = s;
        }
    }
    if (!winner) {
        return std::nullopt;
    }
    // Holding 3 s, a group starting at 25.0 shows at t = 27.9 but not at t = 30, unless alwaysOn
    // is set.
    if (style.alwaysOn || t - winnerStart < style.holdSeconds) {
        return winner->title;
    }
    return std::nullopt;
}

} // namespace

EditPreviewState EditPreviewState::derive(const CorvaleProject& project, const QUuid& playedBlockID,
                                          double sourceTime, int selectedIndex) {
    EditPreviewState s;
    const VideoDesign& design = project.videoDesign;
    const bool autoFocus = design.focusMode == FocusMode::automatic;
    const TranscriptBlock* played = findBlock(project, playedBlockID);

    if (played) {
        s.currentBlock = *played;
    } else {
        // Built only when no played block is found.
        const EditedTimeline listed = EditedTimeline::listing(project.blocks);
        if (const std::optional<EditedTimeline::Span> span = listed.spanHolding(SourceTime(sourceTime))) {
            // blockIndex indexes project.blocks, the same list the listing was built from.
            s.currentBlock = project.blocks[span->blockIndex];
        }
    }

    if (autoFocus && s.currentBlock) {
        s.currentFocusRegion = design.focusRegion(s.currentBlock->focusRegionID);
        if (!s.currentFocusRegion) {
            s.currentFocusRegion = design.focusRegionForSpeaker(s.currentBlock->speaker);
        }
    }

    if (!project.videoTracks.isEmpty()) {
        if (s.currentFocusRegion && s.currentFocusRegion->videoTrackID) {
            for (const VideoTrack& track : project.videoTracks) {
                if (track.id == *s.currentFocusRegion->videoTrackID) {
                    s.video = track;
                    break;
                }
            }
        }
        if (!s.video) {
            // last is at least 0 since the list is non-empty; with three tracks, an index of -1
            // picks 0 and 5 picks 2.
            const int last = int(project.videoTracks.size()) - 1;
            s.video = project.videoTracks[std::clamp(selectedIndex, 0, last)];
        }
    }

    s.videoCrop = s.currentFocusRegion ? s.currentFocusRegion->rectAt(sourceTime) : design.video.crop;

    // An empty speaker string counts as no speaker.
    if (played && played->speaker && !played->speaker->isEmpty()) {
        s.currentSpeaker = *played->speaker;
    }

    if (played && played->kind == BlockKind::speech) {
        s.telopBlock = *played;
    }

    if (s.telopBlock) {
        const QString text = s.telopBlock->text.trimmed();
        if (!text.isEmpty()) {
            s.currentTelopText = text;
        }
    }
    if (!s.currentTelopText) {
        const bool anySpeech = std::any_of(project.blocks.begin(), project.blocks.end(), [](const auto& b) {
            return b.kind == BlockKind::speech && !b.text.trimmed().isEmpty();
        });
        if (anySpeech) {
            // An empty string, not nullopt, means "no caption now"; nullopt is reserved for a
            // project with no speech text.
            s.currentTelopText = QString();
        }
    }

    if (design.telop.karaoke && s.telopBlock) {
        const TranscriptBlock& b = *s.telopBlock;
        QList<TimedWord> words;
        for (const WordTimestamp& w : b.words) {
            // Word times are rebased to the block start: with a block at 12.0, a word at 12.4–12.9
            // becomes 0.4–0.9. A block ending before it starts gets duration 0, and karaokeTime is
            // not clamped.
            words.append(TimedWord{w.text, w.start - b.start, w.end - b.start});
        }
        s.karaokeWords =
            CaptionRenderer::karaokeCharWords(b.text.trimmed(), words, std::max(b.end - b.start, 0.0));
        s.karaokeTime = sourceTime - b.start;
    }

    s.currentTopicTitle = topicTitle(project, sourceTime);
    return s;
}

QString EditPreviewState::offsetText(double offset) {
    // %+ always prints the sign, so zero gives "+0.00s".
    return QString::asprintf("%+.2fs", offset);
}

EditPreviewState::AspectBadge EditPreviewState::aspectBadge(VideoExportOptions::Aspect aspect) {
    using Aspect = VideoExportOptions::Aspect;
    switch (aspect) {
    case Aspect::landscape:
        return {QStringLiteral("rectangle"), QStringLiteral("16:9"), QStringLiteral("横向き")};
    case Aspect::portrait:
        return {QStringLiteral("rectangle.portrait"), QStringLiteral("9:16"), QStringLiteral("縦向き")};
    case Aspect::square:
        return {QStringLiteral("square"), QStringLiteral("1:1"), QStringLiteral("正方形")};
    }
    // An out-of-range enum value yields a badge of empty strings.
    return {};
}
