#pragma once

// The live preview of a project's video design: inside a box of the output aspect, fitted into the space
// the view is given, the canvas, the background image, the camera picture in its crop, the extra camera
// windows, the frame image, the foreground images, the caption and the topic title.
//
// Design note
// -----------
// Aim: a read-only picture of the design that the design screen and the editor's video pane both show, fast
// enough to be refreshed at every clock tick. Still images are painted by the box itself (decoded once per
// file: the background and frame images when their paths change, foreground images through a process-wide
// cache with a cost limit); the camera picture and the extra camera windows are child widgets that the
// caller builds (a clock-synced video view, a placeholder), laid out by the placement maths below and
// clipped to their rounded frames; the captions are AnimatedCaptionView children over everything.
//
// Placement of a layer (PlacedLayer) in a box BW × BH: the frame is FW = dest.w·BW by FH = dest.h·BH (each
// at least 1 point), centred at the destination's centre. Fitted (contain) content fills the frame and the
// crop is not used; filled content is laid out at FW/cw by FH/ch (cw, ch the crop's sides, each at least
// 0.05) and shifted so that the crop's centre lands on the frame's centre. The frame clips it to a rounded
// rectangle, and the whole is turned by the rotation about the frame's centre (painted layers only: a child
// widget cannot be turned, so camera windows ignore their rotation).
//
// A caption view is replaced (and its entrance plays again) when its identity changes: the text, the
// reveal modes, the band image name and the karaoke flag; other changes redraw it in place. When the
// replacement comes with a new caption text or topic title (the played block moved on), the old view fades
// out while the new one fades in, both on an ease-out curve of 0.35 s (`textChangeDuration`); a change of
// style alone replaces the view at once. A new text during a fade first ends the running one.
//
// Threads: main thread only.

#include "model/LayerPlacement.h"
#include "model/VideoDesign.h"
#include "model/VideoExportOptions.h"
#include "video/render/RenderCache.h"
#include "video/render/views/AnimatedCaptionView.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QUuid>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

namespace PlacedLayer {

struct Geometry {
    QRectF frame;   // in the box
    QRectF content; // relative to the frame's top-left corner
};

// Where a layer's frame and content go in a box (see the design note).
Geometry geometry(QSizeF box, const NormRect& crop, const NormRect& dest, bool contain);
// The corner radius in points of a placement in a box: cornerRadius × the destination's shorter side.
double cornerPoints(QSizeF box, const LayerPlacement& placement);
// Paints `image` as a placed layer: fitted or filled keeping its aspect, clipped, turned and faded.
void paintImage(QPainter& painter, QSizeF box, const QImage& image, const LayerPlacement& placement,
                double opacity, double rotation);

} // namespace PlacedLayer

namespace OverlayImageCache {

// The decoded image at `path`: nothing without a path or a file there (tested at every call, before the
// cache); decoded once per path and kept while the cache's cost limit (128 MiB) allows; a failed decode is
// not remembered.
std::optional<QImage> image(const std::optional<QString>& path);
RenderCache<QString, QImage>& cache();

} // namespace OverlayImageCache

// An extra camera window of the design.
struct DesignVideoOverlayLayer {
    QUuid id;
    LayerPlacement placement;
    double opacity = 1;
    double rotation = 0;
    std::function<QWidget*(bool fill)> content;
};

class DesignCompositeView : public QWidget {
    Q_OBJECT

public:
    using Aspect = VideoExportOptions::Aspect;

    struct ForegroundEntry {
        QUuid id;
        std::optional<QString> path;
        LayerPlacement placement;
        double opacity = 1;
        double rotation = 0;
        friend bool operator==(const ForegroundEntry&, const ForegroundEntry&) = default;
    };

    struct Inputs {
        Aspect aspect = Aspect::landscape;
        VideoDesign design;
        std::optional<QString> backgroundPath;
        std::optional<QString> framePath;
        std::optional<QString> telopBandPath;
        std::optional<QString> topicBandPath;
        QList<KaraokeWordInput> karaokeWords;
        std::optional<double> karaokeTime;
        std::optional<QString> telopText; // absent: the placeholder caption
        std::optional<QString> topicTitleText;
        std::optional<NormRect> videoCrop; // instead of design.video.crop
        QList<ForegroundEntry> foregroundItems;
    };

    // Builds the camera view for a fill flag (true: fill the frame and cut the excess; false: fit).
    using VideoContent = std::function<QWidget*(bool fill)>;

    static inline const QString placeholderCaption = QStringLiteral("ここに字幕が入ります");
    // Seconds of the cross-fade that goes with a new caption text or topic title.
    static constexpr double textChangeDuration = 0.35;

    explicit DesignCompositeView(QWidget* parent = nullptr);
    ~DesignCompositeView() override;

    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return m_inputs; }
    // Replaces the camera view (asked again whenever the fill flag changes).
    void setVideoContent(VideoContent content);
    // Replaces the extra camera windows.
    void setVideoOverlays(const QList<DesignVideoOverlayLayer>& overlays);

    // The box for an available size: W × W/r when that fits, else H·r × H; 0 × 0 without room.
    static QSizeF fittedSize(QSizeF available, Aspect aspect);
    static double ratio(Aspect aspect);
    // Decodes the image at `path`; nothing without a path, a file or a decodable picture. Not cached.
    static std::optional<QImage> load(const std::optional<QString>& path);

    // The box in this view's coordinates.
    QRectF boxRect() const;
    QWidget* box() const;
    QWidget* videoView() const { return m_video; }
    AnimatedCaptionView* captionView() const { return m_caption; }
    AnimatedCaptionView* topicView() const { return m_topic; }
    // The identities of the caption and topic views now shown (empty when none).
    QString captionIdentity() const { return m_captionID; }
    QString topicIdentity() const { return m_topicID; }
    // The camera crop now applied (moving towards the target during a smooth change).
    NormRect shownCrop() const;
    // The caption and topic views fading out after a text change (empty when no fade runs), and the fade
    // itself (tests move it to a given instant).
    QList<AnimatedCaptionView*> leavingCaptions() const;
    QVariantAnimation* textChangeFade() { return &m_textFade; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Box;
    class Upper;
    class Border;
    struct Window {
        QPointer<QWidget> frame;
        QPointer<QWidget> content;
        DesignVideoOverlayLayer layer;
    };

    void relayout();
    void layoutVideo();
    void updateCaptions();
    void finishTextFade();
    // Puts `replacement` in the place of `current`: at once, or as a cross-fade while one is being set up.
    void replaceCaption(AnimatedCaptionView*& current, AnimatedCaptionView* replacement);
    void rebuildVideo();
    NormRect targetCrop() const;
    bool fillFlag() const { return !m_inputs.design.video.contain; }

    Inputs m_inputs;
    Box* m_box = nullptr;
    QWidget* m_videoFrame = nullptr;
    QPointer<QWidget> m_video;
    Upper* m_upper = nullptr;
    Border* m_border = nullptr;
    AnimatedCaptionView* m_caption = nullptr;
    AnimatedCaptionView* m_topic = nullptr;
    QString m_captionID;
    QString m_topicID;
    VideoContent m_content;
    bool m_builtFill = true;
    QList<Window> m_windows;
    std::optional<QString> m_backgroundPath;
    std::optional<QString> m_framePath;
    std::optional<QImage> m_bgImage;
    std::optional<QImage> m_frameImage;
    QRectF m_crop{0, 0, 1, 1};
    QVariantAnimation m_cropAnimation;
    QVariantAnimation m_textFade;
    bool m_fadeThisUpdate = false; // the caption views replaced in this update cross-fade
    QList<QPointer<AnimatedCaptionView>> m_leaving;
    QList<QPointer<AnimatedCaptionView>> m_entering;
};
