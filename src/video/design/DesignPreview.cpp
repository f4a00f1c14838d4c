/*
 * Builds the still-frame composition settings for the design preview and loads the pictures and
 * camera frames they need. Free functions choose the layer placement, the crop and the camera for
 * the current block and focus mode. settings() turns the design and Inputs into
 * DesignCompositionInstruction::Settings: background, frame, foreground images, video overlays,
 * the main video and the caption and topic title sources. ImageCache keeps decoded design pictures
 * by path and reloads one when its file's time or size changes. CameraFrames decodes camera frames
 * on a worker thread, with one decode per path and only the latest time kept pending, and emits
 * frameReady on the main thread.
 */
#include "video/design/DesignPreview.h"

#include "document/CorvaleDocument.h"
#include "platform/BoundedImageRead.h"
#include "video/design/DesignLookups.h"
#include "video/render/CameraMoment.h"
#include "video/render/FaceTracker.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace DesignPreview {

double aspectRatio(VideoExportOptions::Aspect aspect) {
    switch (aspect) {
    case VideoExportOptions::Aspect::portrait:
        return 9.0 / 16.0;
    case VideoExportOptions::Aspect::square:
        return 1.0;
    case VideoExportOptions::Aspect::landscape:
        break;
    }
    return 16.0 / 9.0;
}

// Any layer other than background and frame resolves to the video placement.
LayerPlacement& placement(VideoDesign& design, Layer layer) {
    switch (layer) {
    case Layer::background:
        return design.background;
    case Layer::frame:
        return design.frame;
    case Layer::video:
        break;
    }
    return design.video;
}

const LayerPlacement& placement(const VideoDesign& design, Layer layer) {
    // The const overload reuses the non-const switch; through it the design is only read, via the
    // returned const reference.
    return placement(const_cast<VideoDesign&>(design), layer);
}

// In crop mode the copy's placement for `layer` becomes LayerPlacement::full(); the other layers
// and the caller's design stay as they are.
VideoDesign previewDesign(const VideoDesign& design, bool cropping, Layer layer) {
    VideoDesign preview = design;
    if (cropping) {
        placement(preview, layer) = LayerPlacement::full();
    }
    return preview;
}

std::optional<FocusRegion> regionFor(const VideoDesign& design, const std::optional<TranscriptBlock>& block) {
    if (!block) {
        return std::nullopt;
    }
    // A focus region named on the block takes precedence over one matched by its speaker.
    if (auto region = design.focusRegion(block->focusRegionID)) {
        return region;
    }
    return design.focusRegionForSpeaker(block->speaker);
}

NormRect focusCrop(const CorvaleProject& project, const std::optional<TranscriptBlock>& block,
                   double sourceTime) {
    const VideoDesign& design = project.videoDesign;
    // Manual focus, or no block at the playhead, uses the design's fixed video crop.
    if (design.focusMode != FocusMode::automatic || !block) {
        return design.video.crop;
    }
    if (const auto region = regionFor(design, block)) {
        // A region's rectangle can change over time, so it is taken at sourceTime.
        return region->rectAt(sourceTime);
    }
    return design.video.crop;
}

NormRect previewVideoCrop(const CorvaleProject& project, const std::optional<TranscriptBlock>& block,
                          double sourceTime, bool cropping, Layer layer) {
    // Only cropping the video layer shows the full source frame; cropping another layer keeps the
    // focus crop on the video.
    if (cropping && layer == Layer::video) {
        return NormRect::full();
    }
    return focusCrop(project, block, sourceTime);
}

std::optional<VideoTrack> canvasVideo(const CorvaleProject& project,
                                      const std::optional<TranscriptBlock>& block, bool cropping) {
    // Crop mode, manual focus, no region, or a region whose track is not found all fall back to
    // the main camera.
    if (project.videoDesign.focusMode == FocusMode::automatic && !cropping && block) {
        const auto region = regionFor(project.videoDesign, block);
        if (region && region->videoTrackID) {
            for (const VideoTrack& track : project.videoTracks) {
                if (track.id == *region->videoTrackID) {
                    return track;
                }
            }
        }
    }
    return DesignLookups::primaryVideo(project);
}

std::optional<VideoTrack> focusEditTrack(const CorvaleProject& project,
                                         const std::optional<QUuid>& editingFocusID) {
    const auto region = project.videoDesign.focusRegion(editingFocusID);
    // With no region being edited, cameraFor gets nothing and returns the main camera.
    return DesignLookups::cameraFor(project, region ? region->videoTrackID : std::nullopt);
}

QImage loadImage(const std::optional<QString>& path) {
    if (!path) {
        return QImage();
    }
    QImageReader reader(*path);
    // Auto-transform applies the orientation stored in the file, so rotated photos show upright.
    reader.setAutoTransform(true);
    return BoundedImageRead::read(reader, 256);
}

// A file that no longer exists drops its entry. A hit needs the same modification time and size as
// when the entry was stored.
QImage ImageCache::load(const std::optional<QString>& path) {
    if (!path) {
        return QImage();
    }
    const QFileInfo info(*path);
    if (!info.exists()) {
        m_entries.remove(*path);
        return QImage();
    }
    const auto found = m_entries.constFind(*path);
    if (found != m_entries.constEnd() && found->modified == info.lastModified() &&
        found->size == info.size()) {
        return found->image;
    }
    if (m_entries.size() > 64) {
        m_entries.clear(); // a design holds a few pictures; many names mean old ones
    }
    // A failed decode is stored as a null image too, so an unchanged broken file is not read again
    // on every call.
    const QImage image = loadImage(path);
    m_entries.insert(*path, Entry{info.lastModified(), info.size(), image});
    return image;
}

DesignCompositionInstruction::Settings settings(const CorvaleDocument& document, const Inputs& in,
                                                const ImageLoader& loader) {
    using Instruction = DesignCompositionInstruction;
    // An injected loader, such as an ImageCache's, is used when given; otherwise each call decodes
    // the file anew.
    const ImageLoader loadImage = loader ? loader : ImageLoader(&DesignPreview::loadImage);
    const VideoDesign& d = in.design;
    Instruction::Settings s;
    s.videoTrackID = mainTrackID;
    auto imageLayer = [](const QImage& image, const LayerPlacement& p) {
        Instruction::ImageLayer layer;
        layer.image = image;
        layer.crop = p.crop;
        layer.dest = p.dest;
        layer.corner = p.cornerRadius;
        layer.contain = p.contain;
        return layer;
    };
    // A missing or undecodable picture leaves that layer unset rather than drawing an empty one.
    if (const QImage bg = loadImage(document.designImagePath(d.backgroundImageName)); !bg.isNull()) {
        s.background = imageLayer(bg, d.background);
    }
    if (const QImage fr = loadImage(document.designImagePath(d.frameImageName)); !fr.isNull()) {
        s.frame = imageLayer(fr, d.frame);
    }
    for (const OverlayItem& item : d.foregroundItems) {
        const QImage image = loadImage(document.designImagePath(item.imageName));
        if (image.isNull()) {
            continue;
        }
        Instruction::ImageLayer layer = imageLayer(image, item.placement);
        layer.opacity = item.opacity;
        layer.rotation = item.rotation;
        s.foregroundItems.append(layer);
    }
    qsizetype next = 0;
    // Overlays are paired with in.overlayTracks by position, and any overlay beyond the tracks is
    // dropped. Example: 3 overlays and 2 tracks show the first two.
    for (const VideoOverlay& overlay : d.videoOverlays) {
        if (next >= in.overlayTracks.size()) {
            break;
        }
        Instruction::VideoOverlayLayer layer;
        layer.trackID = in.overlayTracks[next++];
        layer.crop = overlay.placement.crop;
        layer.dest = overlay.placement.dest;
        layer.corner = overlay.placement.cornerRadius;
        layer.contain = overlay.placement.contain;
        layer.opacity = overlay.opacity;
        layer.rotation = overlay.rotation;
        s.videoOverlays.append(layer);
    }
    s.videoDest = d.video.dest;
    s.videoCorner = d.video.cornerRadius;
    s.videoContain = d.video.contain;
    s.staticCrop = in.videoCrop;

    // Each caption spans from 0 to twice stillTime, so a non-negative stillTime falls inside it.
    const ProgramTime start(0);
    const ProgramTime end(stillTime * 2);
    if (d.telop.enabled) {
        const QString text = in.telopText.value_or(sampleCaption);
        if (!text.isEmpty()) {
            Instruction::CaptionSource c;
            c.start = start;
            c.end = end;
            c.text = text;
            c.telop = d.telop;
            // Emphasis is built only without karaoke; with karaoke the style alone draws the
            // words.
            if (!d.telop.karaoke && !d.emphasisWords.isEmpty()) {
                c.emphasis = CaptionEmphasis::fromDesign(d);
            }
            c.bandImage = loadImage(document.designImagePath(d.telop.bandImageName));
            c.emphasisMotion = d.emphasisMotion;
            s.captions.append(c);
        }
    }
    // The topic title uses its own style and takes neither emphasis nor emphasis motion.
    if (in.topicTitleText && !in.topicTitleText->isEmpty()) {
        Instruction::CaptionSource c;
        c.start = start;
        c.end = end;
        c.text = *in.topicTitleText;
        c.telop = d.topicTitle.style;
        c.bandImage = loadImage(document.designImagePath(d.topicTitle.style.bandImageName));
        s.captions.append(c);
    }
    return s;
}

} // namespace DesignPreview

// Shared per path between m_decoders and the running task. The sampler is opened lazily on the
// worker thread, and `failed` stops it from being opened again.
struct CameraFrames::Decoder {
    std::unique_ptr<FaceTracker::FrameSampler> sampler;
    bool failed = false;
};

CameraFrames::CameraFrames(QObject* parent) : QObject(parent) {}

CameraFrames::~CameraFrames() = default;

void CameraFrames::request(const QString& path, double fileTime) {
    // Times are clamped to 0…1e7, and NaN becomes 0.
    const double t = DesignLookups::clampFinite(fileTime, 0, 1e7, 0);
    // A tenth of a second is finer than the eye follows on a still preview.
    if (m_held.contains(path) && std::abs(m_held.value(path) - t) < 0.1) {
        return;
    }
    // Only one decode runs per path; a newer request overwrites the pending time, so only the
    // latest is decoded next.
    if (m_running.contains(path)) {
        m_pending.insert(path, t);
        return;
    }
    start(path, t);
}

void CameraFrames::start(const QString& path, double t) {
    m_running.insert(path);
    auto* watcher = new QFutureWatcher<QImage>(this);
    // The watcher belongs to this object, so this runs on the main thread. It stores the frame and
    // its time before replaying the pending request, which the 0.1 s check may then skip.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path, t] {
        watcher->deleteLater();
        m_running.remove(path);
        m_frames.insert(path, watcher->result());
        m_held.insert(path, t);
        emit frameReady(path);
        if (m_pending.contains(path)) {
            const double next = m_pending.take(path);
            request(path, next);
        }
    });
    // Reusing the decoder keeps the file open between ticks; since a path has at most one running
    // task, its sampler is used by one thread at a time.
    std::shared_ptr<Decoder>& slot = m_decoders[path];
    if (!slot) {
        slot = std::make_shared<Decoder>();
    }
    const std::shared_ptr<Decoder> decoder = slot;
    watcher->setFuture(QtConcurrent::run([decoder, path, t]() -> QImage {
        try {
            if (!decoder->sampler && !decoder->failed) {
                try {
                    decoder->sampler = FaceTracker::openVideo(path);
                } catch (const std::exception&) {
                    decoder->failed = true; // a file that does not open is not tried at every tick
                }
            }
            if (!decoder->sampler) {
                return QImage();
            }
            const double duration = decoder->sampler->duration();
            if (!cameraHasPictureAt(t, duration)) {
                return QImage(); // past the file's end the camera has no picture, as in the export
            }
            // Times in the last 0.2 s are pulled back to 0.2 s before the end. Example: a duration
            // of 10 and t 9.9 sample 9.8.
            const double at = duration > 0.2 && t > duration - 0.2 ? duration - 0.2 : t;
            return decoder->sampler->frameAt(at);
        } catch (const std::exception&) {
            return QImage();
        }
    }));
}
