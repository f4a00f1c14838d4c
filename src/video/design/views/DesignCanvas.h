#pragma once

// The canvas of the design screen: a picture in a box of the export aspect (or of the camera's ratio while
// a focus region is edited), fitted and centred, with exactly one handle over it.
//
// A rectangle handle moves when dragged inside and resizes from its corners: a move keeps it inside the
// box; a resize keeps each side between 0.05 and 1 of the box and inside it, or, with an aspect lock (the
// displayed width over height), keeps that ratio with the width at least 0.06 and the height at least 0.04.
// A point handle follows the drag within 0…1. Every movement is reported at once; the canvas keeps nothing
// of the project.
//
// Threads: main thread.

#include "model/LayerPlacement.h"

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

class DesignCanvas : public QWidget {
    Q_OBJECT

public:
    struct Handle {
        enum class Kind { rect, point };
        Kind kind = Kind::rect;
        NormRect rect;
        QPointF point;
        std::optional<double> contentRatio; // the box's ratio; the canvas ratio otherwise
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
    // Outlines drawn over the picture (the other regions of the camera being framed), in box units.
    void setReferenceRects(const QList<NormRect>& rects);
    // Rounded corners and an inner border (focus editing) or a plain box.
    void setFramed(bool framed);
    // The canvas is only as tall as its box at its width (side by side) or keeps the height it is given.
    void setFollowsWidth(bool follows);
    void setHandle(const Handle& handle);
    const Handle& handle() const { return m_handle; }

    // The box of a ratio in this canvas, in widget pixels.
    QRectF boxFor(double ratio) const;
    QRectF pictureBox() const { return boxFor(m_ratio); }
    QRectF handleBox() const { return boxFor(m_handle.contentRatio.value_or(m_ratio)); }
    // A point in handle-box units as widget pixels.
    QPointF toWidget(QPointF unit) const;

    QSize sizeHint() const override { return QSize(640, 360); }
    QSize minimumSizeHint() const override { return QSize(200, 120); }
    bool hasHeightForWidth() const override { return true; }
    // The picture's box as tall as its width allows, with room for nothing else.
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Drag { none, move, resize, point };
    NormRect dragged(QPointF delta) const;

    double m_ratio = 16.0 / 9.0;
    QImage m_picture;
    QList<NormRect> m_references;
    bool m_framed = false;
    bool m_followsWidth = true;
    Handle m_handle;
    Drag m_drag = Drag::none;
    QPointF m_pressUnit;
    NormRect m_startRect;
    QPointF m_startPoint;
    int m_corner = 0; // 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left
};
