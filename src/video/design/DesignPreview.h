#pragma once

// The picture of the design canvas: which design, camera and crop the preview shows at the playhead, and
// the compositor's settings that draw it (the same drawing the video export uses, at preview size).
//
// The preview shows the design of the project, except that the base layer whose crop is being edited is
// drawn whole over the whole frame. Automatic focus crops the camera to the region of the block at the
// playhead (by the block's region, else by its speaker), following its face track.
//
// Camera frames come from CameraFrames: one decoded picture per camera near the playhead, decoded on a
// worker thread and handed back on the main thread; requests that arrive while one runs are folded into
// the next. Threads: main thread, apart from the decoding.

#include "model/CorvaleProject.h"
#include "video/render/DesignCompositionInstruction.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

class CorvaleDocument;

namespace DesignPreview {

enum class Layer { video, background, frame };

// Track ids of the compositor: the main picture, then one per camera window in design order.
inline constexpr int32_t mainTrackID = 1;

// 16:9, 9:16 or 1:1 as width over height.
double aspectRatio(VideoExportOptions::Aspect aspect);

LayerPlacement& placement(VideoDesign& design, Layer layer);
const LayerPlacement& placement(const VideoDesign& design, Layer layer);

// The design drawn: the project's, with the cropped layer's placement made full while cropping.
VideoDesign previewDesign(const VideoDesign& design, bool cropping, Layer layer);
// The focus region of a block in automatic focus: by its region id, else by its speaker.
std::optional<FocusRegion> regionFor(const VideoDesign& design, const std::optional<TranscriptBlock>& block);
// The crop of the camera inside the video layer at `sourceTime`.
NormRect focusCrop(const CorvaleProject& project, const std::optional<TranscriptBlock>& block,
                   double sourceTime);
NormRect previewVideoCrop(const CorvaleProject& project, const std::optional<TranscriptBlock>& block,
                          double sourceTime, bool cropping, Layer layer);
// The camera of the video layer: the block's region camera in automatic focus (not while cropping), else the
// main camera.
std::optional<VideoTrack> canvasVideo(const CorvaleProject& project,
                                      const std::optional<TranscriptBlock>& block, bool cropping);
// The camera shown while region `editingFocusID` is edited.
std::optional<VideoTrack> focusEditTrack(const CorvaleProject& project,
                                         const std::optional<QUuid>& editingFocusID);

// A picture file of the package, decoded within the allocation limit; null when missing or unreadable.
QImage loadImage(const std::optional<QString>& path);

struct Inputs {
    VideoDesign design; // previewDesign
    NormRect videoCrop;
    std::optional<QString> telopText; // none: the sample caption
    std::optional<QString> topicTitleText;
    QList<int32_t> overlayTracks; // compositor id per camera window that has a camera, design order
};
inline const QString sampleCaption = QStringLiteral("ここに字幕が入ります");
// A still time inside every caption of the preview, after any entrance motion.
inline constexpr double stillTime = 100.0;

using ImageLoader = std::function<QImage(const std::optional<QString>& path)>;
// The compositor's settings for one preview frame; images are read from the document's package through
// `load` (loadImage when none is given).
DesignCompositionInstruction::Settings settings(const CorvaleDocument& document, const Inputs& inputs,
                                                const ImageLoader& load = {});

// Pictures of the package kept between frames: a file is read again only when its size or time changed.
// Main thread.
class ImageCache {
public:
    QImage load(const std::optional<QString>& path);

private:
    struct Entry {
        QDateTime modified;
        qint64 size = -1;
        QImage image;
    };
    QHash<QString, Entry> m_entries;
};

} // namespace DesignPreview

// Camera pictures near the playhead, one per camera file.
class CameraFrames : public QObject {
    Q_OBJECT

public:
    explicit CameraFrames(QObject* parent = nullptr);
    ~CameraFrames() override;

    // Asks for the picture of `path` at `fileTime` seconds; frameReady() follows unless an equal one is held.
    void request(const QString& path, double fileTime);
    // The last picture decoded for `path`; null until one was.
    QImage frame(const QString& path) const { return m_frames.value(path); }
    bool isBusy() const { return !m_running.isEmpty(); }

signals:
    void frameReady(const QString& path);

private:
    void start(const QString& path, double fileTime);

    // One open decoder per file, used by one decoding at a time (requests of a file never overlap).
    struct Decoder;
    QHash<QString, std::shared_ptr<Decoder>> m_decoders;
    QHash<QString, QImage> m_frames;
    QHash<QString, double> m_held;    // the time of the held picture
    QHash<QString, double> m_pending; // the next time wanted while one is decoded
    QSet<QString> m_running;
};
