#pragma once

// The canvas of the design screen: a picture in a box of the export aspect (or of the camera's ratio while
// a focus region is edited), fitted and centred, with exactly one handle over it.
//
// The handle is one of the design canvas handles (DesignCanvasHandles): a rectangle dragged as a whole and
// resized from its corner knobs, or a caption anchor dragged by its pill. While a focus region is edited
// the other regions of the same camera are drawn under the handle, dashed and with their name tags. The
// handle views do the limiting; the canvas hands every reported value to the handle's callback at once,
// shows it, and announces the end of each drag (dragFinished). It keeps nothing of the project.
//
// The handle view is kept while the handle keeps its kind, box, lock, tint and label, so that a value handed
// back during a drag does not interrupt the drag; anything else builds a new one (a drag under way then
// ends).
//
// Threads: main thread.

#include "model/FocusRegion.h"
#include "model/LayerPlacement.h"
#include "model/VideoExportOptions.h"
#include "video/design/views/DesignCanvasHandles.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class DesignCanvas : public QWidget {
    Q_OBJECT

public:
    struct Handle {
        enum class Kind { rect, point };
        Kind kind = Kind::rect;
        VideoExportOptions::Aspect aspect = VideoExportOptions::Aspect::landscape;
        NormRect rect;
        QPointF point;
        std::optional<double> contentRatio; // the box's ratio; the export aspect's otherwise
        std::optional<double> aspectLock;
        QColor tint;
        QString label;
        std::function<void(const NormRect&)> onRect;
        std::function<void(const QPointF&)> onPoint;
    };

    explicit DesignCanvas(QWidget* parent = nullptr);

    // The ratio of the picture's box (width over height).
    void setBoxRatio(double ratio);
    double boxRatio() const { return m_ratio; }
    // The picture drawn in the box, scaled to it; a null picture leaves the placeholder.
    void setPicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }
    // The other focus regions of the camera being framed, drawn dashed with their names; none hides them.
    void setReferenceRegions(const QList<FocusRegion>& regions);
    const QList<FocusRegion>& referenceRegions() const { return m_references; }
    // Rounded corners and an inner border (focus editing) or a plain box.
    void setFramed(bool framed);
    // The canvas is only as tall as its box at its width (side by side) or keeps the height it is given.
    void setFollowsWidth(bool follows);
    void setHandle(const Handle& handle);
    const Handle& handle() const { return m_handle; }
    // The view of the handle (a RectHandleOverlay or a TextPositionHandle) and of the reference regions.
    QWidget* handleView() const { return m_handleView; }
    FocusReferenceOverlay* referenceView() const { return m_referenceView; }

    // The box of a ratio in this canvas, in widget pixels.
    QRectF boxFor(double ratio) const;
    QRectF pictureBox() const { return boxFor(m_ratio); }
    QRectF handleBox() const;
    // A point in handle-box units as widget pixels.
    QPointF toWidget(QPointF unit) const;

    QSize sizeHint() const override { return QSize(640, 360); }
    QSize minimumSizeHint() const override { return QSize(200, 120); }
    bool hasHeightForWidth() const override { return true; }
    // The picture's box as tall as its width allows, with room for nothing else.
    int heightForWidth(int width) const override;

signals:
    // A drag of the handle that changed its value ended (also when the handle was replaced mid-drag).
    void dragFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The area the overlays fill: the canvas less its 2-pixel margin, where boxFor fits its boxes.
    QRect overlayArea() const;
    bool sameView(const Handle& a, const Handle& b) const;
    void buildHandleView();
    bool handleViewDragging() const;

    double m_ratio = 16.0 / 9.0;
    QImage m_picture;
    QList<FocusRegion> m_references;
    double m_referenceRatio = 0;
    bool m_framed = false;
    bool m_followsWidth = true;
    Handle m_handle;
    bool m_hasHandle = false;
    QPointer<QWidget> m_handleView;
    QPointer<FocusReferenceOverlay> m_referenceView;
};
