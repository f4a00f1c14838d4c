/*
 * Turns a video design, export options, transcript blocks and assets into the settings of a design
 * composition, or into none when nothing calls for it. build walks the tick slots once, collecting
 * captions, topic starts and focus entries at their output times. It then decides whether the
 * design path is needed and loads the image layers. Extra camera tracks are numbered from 2, with
 * the main camera as track 1, and the topic titles are appended as further captions. Extra camera
 * files go into the caller's extraCameras in the same order as their track numbers.
 */
#include "video/export/ExportDesign.h"

#include "video/export/ExportComposition.h"

#include <QHash>
#include <QImageReader>

namespace ExportDesign {

namespace {

using Instruction = DesignCompositionInstruction;

QImage load(const std::optional<QString>& path) {
    // A missing path gives a null image, and so does a file that cannot be read.
    if (!path)
        return {};
    QImageReader reader(*path);
    // Applies the file's orientation metadata, so a rotated photo is drawn upright.
    reader.setAutoTransform(true);
    return reader.read();
}

std::optional<Instruction::ImageLayer> layer(const QImage& image, const LayerPlacement& p, double opacity = 1,
                                             double rotation = 0) {
    // A null image yields no layer, so a missing or unreadable asset drops out of the settings.
    if (image.isNull())
        return std::nullopt;
    return Instruction::ImageLayer{image, p.crop, p.dest, p.cornerRadius, p.contain, opacity, rotation};
}

} // namespace

std::optional<Instruction::Settings> build(const VideoDesign& design, const VideoExportOptions& options,
                                           const QList<TranscriptBlock>& blocks,
                                           const QList<BlockGroup>& groups, const VideoExportAssets& assets,
                                           QList<VideoExportJob::Camera>& extraCameras) {
    const bool captionsOn = options.captions && design.telop.enabled;
    const bool focusActive = design.focusMode == FocusMode::automatic && !design.focusRegions.isEmpty();
    const bool titlesOn = design.topicTitle.enabled;
    // Only titles with a band image or motion force the design path below; enabled plain titles do
    // not.
    const bool titlesAnimated = titlesOn && (design.topicTitle.style.bandImageName.has_value() ||
                                             design.topicTitle.style.hasMotion());

    // Keyed by each group's first block ID, so a title starts at the slot of its group's first
    // block. Groups without blocks are skipped, and a later group with the same first block
    // replaces the earlier one.
    QHash<QUuid, QString> topicMap;
    if (titlesOn)
        for (const BlockGroup& g : groups)
            if (!g.blockIDs.isEmpty())
                topicMap.insert(g.blockIDs.first(), g.title);

    const QImage telopBand = design.telop.bandImageName ? load(assets.telopBandImage) : QImage();
    const QImage topicBand = design.topicTitle.style.bandImageName ? load(assets.topicBandImage) : QImage();
    std::optional<CaptionEmphasis> emphasis;
    if (!design.emphasisWords.isEmpty())
        emphasis = CaptionEmphasis::fromDesign(design);

    QList<Instruction::CaptionSource> captions;
    QList<std::pair<QString, double>> topics;
    struct FocusEntry {
        double start, end;
        NormRect crop;
        std::optional<QUuid> camera;
        QList<FocusKeyframe> track;
    };
    QList<FocusEntry> focus;
    int64_t cursor = 0;
    for (const ExportComposition::Slot& slot : ExportComposition::tickSlots(blocks)) {
        const TranscriptBlock& b = blocks[slot.span.blockIndex];
        // s is the slot's tick-grid start, while d is the span's unrounded length, so an end here
        // can differ from the next slot's start by up to half a tick.
        const double d = slot.span.length();
        const double s = ExportComposition::seconds(slot.outputStart);
        const QString text = b.text.trimmed();
        if (captionsOn && b.kind == BlockKind::speech && !text.isEmpty()) {
            Instruction::CaptionSource c;
            c.start = ProgramTime(s);
            c.end = ProgramTime(s + d);
            c.text = text;
            c.telop = design.telop;
            // Karaoke captions get no emphasis words, though emphasisMotion is still copied.
            if (!design.telop.karaoke)
                c.emphasis = emphasis;
            c.bandImage = telopBand;
            for (const WordTimestamp& w : b.words)
                c.words.append(TimedWord{w.text, w.start - b.start, w.end - b.start});
            c.emphasisMotion = design.emphasisMotion;
            captions.append(c);
        }
        if (const auto it = topicMap.constFind(b.id); it != topicMap.constEnd() && !it->isEmpty())
            topics.append({*it, s});
        if (focusActive) {
            // The block's own focus region comes first and its speaker's region second; with
            // neither, the entry uses the design's static crop and no camera.
            std::optional<FocusRegion> region = design.focusRegion(b.focusRegionID);
            if (!region)
                region = design.focusRegionForSpeaker(b.speaker);
            FocusEntry f{s,
                         s + d,
                         region ? region->rect : design.video.crop,
                         region ? region->videoTrackID : std::nullopt,
                         {}};
            if (region && region->faceTrack)
                for (const FocusKeyframe& k : *region->faceTrack)
                    if (k.t >= b.start - 0.5 && k.t <= b.end + 0.5) {
                        FocusKeyframe p = k;
                        p.t = k.t - b.start + s;
                        f.track.append(p);
                    }
            focus.append(f);
        }
        // When the loop ends, cursor is the last slot's end, which always-on topic titles use as
        // the programme end.
        cursor = slot.outputStart + slot.length;
    }
    const double programmeEnd = ExportComposition::seconds(cursor);

    const QImage background = load(assets.backgroundImage);
    const QImage frame = load(assets.frameImage);
    // Without any of these, build returns none before extraCameras is touched.
    const bool designPath = design.isCustomized() || !background.isNull() || !frame.isNull() || focusActive ||
                            titlesAnimated || (captionsOn && !captions.isEmpty()) ||
                            !assets.videoOverlays.isEmpty();
    if (!designPath)
        return std::nullopt;

    Instruction::Settings s;
    s.videoTrackID = 1;
    s.background = layer(background, design.background);
    s.frame = layer(frame, design.frame);
    for (const VideoExportAssets::Picture& item : assets.foregroundItems)
        if (auto l = layer(load(item.path), item.placement, item.opacity, item.rotation))
            s.foregroundItems.append(*l);
    // Overlay windows take tracks 2, 3, … in order, and focus cameras follow. Each is appended to
    // extraCameras in step with its number, so the i-th extra camera has track i + 2.
    int32_t nextTrack = 2;
    for (const VideoExportAssets::CameraWindow& w : assets.videoOverlays) {
        extraCameras.append({w.path, w.offset});
        s.videoOverlays.append(Instruction::VideoOverlayLayer{nextTrack++, ImageOrientation::up,
                                                              w.placement.crop, w.placement.dest, 0,
                                                              w.placement.contain, w.opacity, w.rotation});
    }
    QHash<QUuid, int32_t> focusTracks;
    // Focus cameras get tracks only while focus is active.
    if (focusActive)
        for (const VideoExportAssets::FocusCamera& c : assets.focusCameras) {
            extraCameras.append({c.path, c.offset});
            focusTracks.insert(c.id, nextTrack++);
        }
    s.videoDest = design.video.dest;
    s.videoCorner = design.video.cornerRadius;
    s.videoContain = design.video.contain;
    s.staticCrop = design.video.crop;
    s.transition = design.focusTransition == FocusTransition::smooth ? smoothTransition : 0;
    for (const FocusEntry& f : focus)
        s.focusSegments.append(Instruction::Focus{ProgramTime(f.start), ProgramTime(f.end), f.crop,
                                                  f.camera ? focusTracks.value(*f.camera, 0) : 0,
                                                  ImageOrientation::up, f.track});
    s.captions = captions;
    for (qsizetype i = 0; i < topics.size(); ++i) {
        const double start = topics[i].second;
        // Always-on titles run until the next topic starts, and the last one until the programme
        // end; otherwise each title runs for holdSeconds from its start.
        const double end = design.topicTitle.alwaysOn
                               ? (i + 1 < topics.size() ? topics[i + 1].second : programmeEnd)
                               : start + design.topicTitle.holdSeconds;
        // Topic titles reuse the caption type with the title style and band image, and no words
        // are set. They are appended after all the block captions.
        Instruction::CaptionSource c;
        c.start = ProgramTime(start);
        c.end = ProgramTime(end);
        c.text = topics[i].first;
        c.telop = design.topicTitle.style;
        c.bandImage = topicBand;
        s.captions.append(c);
    }
    return s;
}

} // namespace ExportDesign
