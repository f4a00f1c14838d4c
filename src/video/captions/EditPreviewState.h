#pragma once

// What the editor's video pane shows at one moment, derived afresh from the project, the block being played
// and the playhead: the camera, its crop, the speaker, the caption with its karaoke timings and the topic
// title.
//
// All times are seconds of the source recording (block edges, word times, the playback clock's source time);
// karaoke timings are seconds from the start of the caption's block. The rules:
// - the played block is the block whose id the playback engine names; caption, karaoke and speaker follow it
//   alone, while focus falls back to the block under the playhead: the first span of the listed timeline
//   (EditedTimeline::listing, every block not deleted) whose source holds it;
// - in automatic focus mode the block's own focus region wins over its speaker's; the region's camera is
//   shown when the project has it, otherwise the camera the user chose (the last one when the choice is
//   past the end); the region's crop (following its face track) applies to whichever camera is shown;
// - with no speech being played the caption is empty, or absent (the design preview's sample caption) when
//   the project has no speech text at all;
// - the topic title is that of the group whose first block starts last at or before the playhead (+1 ms),
//   the first such group on a tie, shown for its hold time unless it stays on.
//
// A linear scan of the blocks (and of the groups) per derivation; nothing is cached.

#include "model/CorvaleProject.h"
#include "video/render/CaptionRenderer.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

struct EditPreviewState {
    std::optional<VideoTrack> video;
    std::optional<TranscriptBlock> currentBlock;
    std::optional<FocusRegion> currentFocusRegion;
    NormRect videoCrop = NormRect::full();
    std::optional<QString> currentSpeaker;
    std::optional<TranscriptBlock> telopBlock;
    std::optional<QString> currentTelopText;
    QList<TimedWord> karaokeWords;
    std::optional<double> karaokeTime;
    std::optional<QString> currentTopicTitle;

    static EditPreviewState derive(const CorvaleProject& project, const QUuid& playedBlockID,
                                   double sourceTime, int selectedIndex);

    // The footer's offset text: sign, two decimals and "s" ("-1.50s", "+0.00s").
    static QString offsetText(double offset);

    struct AspectBadge {
        QString symbol;
        QString ratio;
        QString name;
    };
    static AspectBadge aspectBadge(VideoExportOptions::Aspect aspect);
};
