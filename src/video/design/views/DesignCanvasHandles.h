#pragma once

// The overlays the design screen lays over its live canvas and over the raw camera picture:
//
//   RectHandleOverlay      one normalised rectangle: a tinted frame dragged as a whole, resized from its four
//                          corner knobs, optionally keeping an on-screen width-to-height ratio;
//   TextPositionHandle     one normalised point: a labelled pill with crosshair guides, dragged to place a
//                          caption or topic-title anchor;
//   FocusReferenceOverlay  the focus regions drawn dashed for reference; takes no input at all.
//
// The handles hold no project data: they draw the value they are given and report every new value through
// their callback while a drag runs (not at its end, and never for a view without size); the caller writes it
// and hands the new value back. A drag starts after 10 points of movement and is measured from where it
// began, against the value at its start (CanvasHandles). Each handle takes clicks only on what it draws, so
// the canvas below keeps the rest. The end of a drag that reported values is announced (dragFinished), so
// that the caller can make the whole drag one undo step; a press that never passed the threshold announces
// nothing.
//
// Threads: main thread only.

#include "model/FocusRegion.h"
#include "video/design/CanvasHandles.h"

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

class RectHandleOverlay : public QWidget {
    Q_OBJECT

public:
    RectHandleOverlay(VideoExportOptions::Aspect aspect, std::optional<double> contentRatio,
                      std::optional<double> aspectLock, const NormRect& value, const QColor& tint,
                      const std::optional<QString>& label, std::function<void(const NormRect&)> onChange,
                      QWidget* parent = nullptr);

    void setValue(const NormRect& value);
    const NormRect& value() const { return m_value; }
    // The content box in this view's points.
    QRectF contentBox() const;
    // Where the rectangle, the label's centre and corner i's knob (top-left, top-right, bottom-left,
    // bottom-right) are drawn.
    QRectF valueRect() const;
    QPointF labelCentre() const;
    QPointF knobCentre(int corner) const;
    bool isDragging() const { return m_startRect.has_value(); }

signals:
    void dragFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateMask();

    VideoExportOptions::Aspect m_aspect;
    std::optional<double> m_contentRatio;
    std::optional<double> m_aspectLock;
    NormRect m_value;
    QColor m_tint;
    std::optional<QString> m_label;
    std::function<void(const NormRect&)> m_onChange;
    std::optional<NormRect> m_startRect;
    // The drag under way: -1 moves, 0…3 resizes from that corner.
    std::optional<int> m_target;
    QPointF m_pressAt;
    bool m_pastThreshold = false;
};

class TextPositionHandle : public QWidget {
    Q_OBJECT

public:
    TextPositionHandle(VideoExportOptions::Aspect aspect, QPointF point, const QColor& tint,
                       const QString& label, std::function<void(QPointF)> onChange,
                       QWidget* parent = nullptr);

    void setPoint(QPointF point);
    QPointF point() const { return m_point; }
    QRectF contentBox() const;
    // The pill, centred on the point.
    QRectF pillRect() const;
    bool isDragging() const { return m_startPoint.has_value(); }

signals:
    void dragFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateMask();

    VideoExportOptions::Aspect m_aspect;
    QPointF m_point;
    QColor m_tint;
    QString m_label;
    std::function<void(QPointF)> m_onChange;
    std::optional<QPointF> m_startPoint;
    bool m_pressed = false;
    bool m_pastThreshold = false;
    QPointF m_pressAt;
};

class FocusReferenceOverlay : public QWidget {
    Q_OBJECT

public:
    FocusReferenceOverlay(VideoExportOptions::Aspect aspect, std::optional<double> contentRatio,
                          const QList<FocusRegion>& regions, QWidget* parent = nullptr);
    void setRegions(const QList<FocusRegion>& regions);
    QRectF contentBox() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VideoExportOptions::Aspect m_aspect;
    std::optional<double> m_contentRatio;
    QList<FocusRegion> m_regions;
};
