#pragma once

// One stretch of a designed video and the drawing of its frames.
//
// Design note
// -----------
// Aim: the video export fills one instruction per stretch of the programme; the compositor (and the
// preview, through the same functions) draws any frame of it from the instruction and the camera frames of
// that instant alone, in any order: an opaque black canvas, the background image, the main camera in its
// focus crop (fixed, blended between segments, or following a face track), the camera windows, the frame
// image, the foreground images and the captions, in that order.
//
// Times are programme times (seconds on the edited timeline, the clock of the exported file): caption
// start and end, focus segments and face-track points.
//
// Frames are QImage::Format_ARGB32_Premultiplied (BGRA in memory), y downwards. Camera frames may be any
// format QPainter draws; opaque ones (Format_RGB32) are fastest.
//
// Captions are kept as what to draw (text, style, words) and rasterised lazily: the first frame inside a
// caption's window renders it, and the rendering is kept in a bounded cache (RenderCache, least recently
// used out first) that instructions of one export may share. Building an instruction renders nothing.
//
// Threads: an instruction is immutable after construction (its caption cache is internally locked) and may
// be drawn from several threads at once.

#include "model/FocusRegion.h"
#include "model/MediaTime.h"
#include "model/TopicTitleStyle.h"
#include "video/render/CaptionRenderer.h"
#include "video/render/FramePlacement.h"
#include "video/render/RenderCache.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QPainter;

class DesignCompositionInstruction {
public:
    // A still image layer (background, frame, foreground item).
    struct ImageLayer {
        QImage image;
        NormRect crop = NormRect::full();
        NormRect dest = NormRect::full();
        double corner = 0;    // fraction of the destination's shorter side
        bool contain = false; // fit inside dest (true) or fill it (false)
        double opacity = 1;   // foreground items
        double rotation = 0;  // degrees clockwise, foreground items
    };

    // An extra camera window.
    struct VideoOverlayLayer {
        int32_t trackID = 0;
        ImageOrientation orientation = ImageOrientation::up;
        NormRect crop = NormRect::full();
        NormRect dest = NormRect::full();
        double corner = 0;
        bool contain = false;
        double opacity = 1;
        double rotation = 0;
    };

    // A timed focus crop. A face-tracked segment (track not empty) uses only the crop's width and height.
    struct Focus {
        ProgramTime start; // inclusive
        ProgramTime end;   // exclusive
        NormRect crop;
        int32_t trackID = 0; // 0: the main camera
        ImageOrientation orientation = ImageOrientation::up;
        QList<FocusKeyframe> track; // t in programme seconds, ascending
    };

    struct ActiveFocus {
        NormRect crop;
        int32_t trackID = 0;
        ImageOrientation orientation = ImageOrientation::up;
        friend bool operator==(const ActiveFocus&, const ActiveFocus&) = default;
    };

    // What one caption (or topic title) shows; rendered when it is first needed.
    struct CaptionSource {
        ProgramTime start; // inclusive
        ProgramTime end;   // exclusive
        QString text;
        TelopStyle telop;
        std::optional<CaptionEmphasis> emphasis; // none for karaoke and topic titles
        QImage bandImage;                        // the style's band picture, loaded by the caller
        QList<TimedWord> words;                  // karaoke timings, seconds from the caption's start
        EmphasisMotion emphasisMotion = EmphasisMotion::none;
    };

    // A character piece cut from the text picture.
    struct CharSlice {
        QImage image;
        QRectF rect; // in the caption box, y downwards
    };

    struct KaraokeWord {
        double start = 0; // seconds from the caption's start
        double end = 0;
        QList<QRectF> rects; // in the caption box, y downwards, reading order
    };

    // A caption ready to draw: pictures rasterised once, everything else a function of time.
    struct Caption {
        ProgramTime start;
        ProgramTime end;
        QPointF origin; // the box's top-left corner in the frame
        QSizeF box;
        QImage band;
        QImage text;
        QImage textWithoutEmphasis; // the text with the emphasis rectangles cleared (for bounce)
        QList<CharSlice> slices;
        double fontSize = 0;
        TextReveal textReveal = TextReveal::none;
        BandReveal bandReveal = BandReveal::withText;
        double charStagger = 0.035;
        double bandLeadDelay = 0;
        bool animated = false;
        bool karaoke = false;
        QImage highlight;
        QList<KaraokeWord> words;
        bool idleWiggle = false;
        EmphasisMotion emphasisMotion = EmphasisMotion::none;
        QList<QRectF> emphasisRects; // in the caption box, y downwards

        qint64 byteCost() const;
    };

    using CaptionCache = RenderCache<QString, Caption>;
    // A cache for the captions of one export: 256 MiB of rendered pictures.
    static std::shared_ptr<CaptionCache> makeCaptionCache(qint64 costLimit = 256LL << 20);

    // The camera frame of a track at the instant drawn; a null image when there is none.
    using SourceFrames = std::function<QImage(int32_t trackID)>;

    struct Settings {
        int32_t videoTrackID = 1;
        ImageOrientation orientation = ImageOrientation::up;
        std::optional<ImageLayer> background;
        std::optional<ImageLayer> frame;
        QList<ImageLayer> foregroundItems;
        QList<VideoOverlayLayer> videoOverlays;
        NormRect videoDest = NormRect::full();
        double videoCorner = 0;
        bool videoContain = false;
        NormRect staticCrop = NormRect::full();
        QList<Focus> focusSegments; // ascending, not overlapping
        double transition = 0;      // seconds of crop blending between fixed segments; 0 cuts
        QList<CaptionSource> captions;
    };

    DesignCompositionInstruction(ProgramTime start, ProgramTime end, Settings settings,
                                 std::shared_ptr<CaptionCache> cache = nullptr);

    ProgramTime start() const { return m_start; }
    ProgramTime end() const { return m_end; }
    const Settings& settings() const { return m_settings; }

    // The main track, each window's track, then each focus segment's track that is not 0; duplicates stay.
    const QList<int32_t>& requiredSourceTrackIDs() const { return m_required; }

    // The camera layer of a frame: the focus camera, or the main camera when the focus camera has no picture
    // then, with the orientation and crop it is drawn with.
    struct CameraLayer {
        int32_t trackID = 1;
        ImageOrientation orientation = ImageOrientation::up;
        NormRect crop;
    };
    // The camera layer at `t`; `hasPicture` tells which tracks have a picture then.
    CameraLayer cameraLayer(ProgramTime t, const std::function<bool(int32_t trackID)>& hasPicture) const;
    // Whether `layer`, with an opaque picture of `pictureSize`, covers the whole frame with the picture's own
    // pixels (upright, not cropped, scaled or rounded): its pixels are then the frame's below the layers
    // above it, and a caller may write them in itself (see Prefilled).
    bool coversFrameAsIs(const CameraLayer& layer, QSize pictureSize, QSize renderSize) const;
    // Whether a window or a foreground item is turned: QPainter rasterises a turned picture's edges from
    // the top of its clip, so such a frame drawn in bands of rows is not the frame drawn whole.
    bool hasTurnedLayers() const;

    // What the frame given to draw() already holds.
    enum class Prefilled {
        nothing, // the black canvas (or any frame so far): every layer is drawn
        camera,  // the pixels of the camera layer, which coversFrameAsIs(): the background (hidden by it)
                 // and the camera are left out
    };

    // Composes the frame at `t`.
    QImage render(const SourceFrames& frames, QSize renderSize, ProgramTime t) const;
    // Draws the frame at `t` onto a painter of a `renderSize` device that holds the frame so far.
    void draw(QPainter& painter, const SourceFrames& frames, QSize renderSize, ProgramTime t,
              Prefilled prefilled = Prefilled::nothing) const;

    // The pixels that draw() with Prefilled::camera changes at `t` (the layers above the main camera:
    // windows, frame, foreground items, captions) as rectangles of the frame that hold every one of them; a
    // pixel outside them keeps the camera's own. `pictureSize` gives the stored size of a track's camera
    // picture at `t` (empty when there is none).
    QList<QRect> paintedAbove(const std::function<QSize(int32_t trackID)>& pictureSize, QSize renderSize,
                              ProgramTime t) const;

    ActiveFocus activeFocus(ProgramTime t) const;

    // The rendered caption `index` for this size (rendering it on a miss); null when it renders nothing.
    std::shared_ptr<const Caption> renderedCaption(qsizetype index, QSize renderSize) const;
    // How many captions this instruction has rasterised so far.
    int rasterisedCaptionCount() const { return m_rasterised->load(); }

    // Draws one caption at `t` (Caption times) over the painter's frame.
    static void drawCaption(QPainter& painter, const Caption& caption, ProgramTime t);
    // The frame pixels that drawCaption() may change at `t` (null when it draws nothing).
    static QRect captionBounds(const Caption& caption, ProgramTime t);

private:
    // Calls `window`, `still` and `caption` for the layers above the main camera at `t`, in drawing order.
    void forEachLayerAbove(ProgramTime t, QSize renderSize,
                           const std::function<void(const VideoOverlayLayer&)>& window,
                           const std::function<void(const ImageLayer&, bool turned)>& still,
                           const std::function<void(const Caption&)>& caption) const;
    // Draws (with a painter) or measures (with bounds) one caption.
    static void paintCaption(QPainter* painter, QRectF* bounds, const Caption& caption, ProgramTime t);

    ProgramTime m_start;
    ProgramTime m_end;
    Settings m_settings;
    QList<int32_t> m_required;
    std::shared_ptr<CaptionCache> m_cache;
    quint64 m_serial;
    QString m_cacheTag;
    std::shared_ptr<std::atomic<int>> m_rasterised = std::make_shared<std::atomic<int>>(0);
};

// The caption of `source` for an output of `renderSize`: font size H × fontScale, or the largest smaller
// size at which the box fits in the frame; maximum width 0.92 W; the box placed by captionOrigin. The
// karaoke, single-image and layered paths follow the style. Nothing when the renderer gives nothing.
std::optional<DesignCompositionInstruction::Caption>
buildCaption(const DesignCompositionInstruction::CaptionSource& source, QSize renderSize);

// The anchor of a caption style as fractions of the frame (x, y from the top).
QPointF captionAnchor(const TelopStyle& telop);
// The top-left corner of a caption box in a frame: centred on the style's anchor, then moved the least
// that keeps the whole box inside the frame.
QPointF captionOrigin(const TelopStyle& telop, QSizeF box, QSize frame);
