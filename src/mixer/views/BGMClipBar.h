#pragma once

// One music clip on the lane: a purple bar (grey when muted) with the clip's name, a repeat mark when it
// loops, fade triangles at its ends and a resize handle at its right end. Dragging the bar (from 4
// points) moves the clip, dragging the handle (from 2 points) changes its length, a click opens its
// settings in a popover. Every edited copy goes to the owner: commit false during a drag, true at its
// end. Each reported value depends only on the anchor taken at the drag's first movement and the total
// pointer travel.

#include "model/BGMClip.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class BGMClipSettingsView;

class BGMClipBar : public QWidget {
    Q_OBJECT

public:
    static QColor purple();     // sRGB 0.608, 0.549, 0.91
    static QColor textColour(); // sRGB 0.847, 0.812, 0.973

    explicit BGMClipBar(QWidget* parent = nullptr);

    // The clip and the lane it lies on; also places the bar (relative to the timeline area's origin
    // `origin` in the parent).
    void setClip(const BGMClip& clip, double laneWidth, double timelineDuration, double secondsPerPoint,
                 QPointF origin = {});
    const BGMClip& clip() const { return m_clip; }
    // How far the lane's badge reaches into the bar from its left end: the name starts after it.
    void setCoveredWidth(double width);
    // Where the name (with its symbol) starts, and the colour it is drawn in on the current look.
    double nameStart() const;
    QColor nameColour() const;
    // The resize handle's pointer area, in bar coordinates.
    QRectF handleArea() const;
    bool isSettingsPresented() const { return m_popover && m_popover->isVisible(); }
    BGMClipSettingsView* settingsView() const;
    void openSettings();

signals:
    void clipUpdated(const BGMClip& clip, bool commit);
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Drag { none, pending, move, resize };
    BGMClip edited(double translation) const;

    BGMClip m_clip;
    double m_laneWidth = 0;
    double m_timeline = 1;
    double m_secondsPerPoint = 0;
    double m_coveredWidth = 0;
    Drag m_drag = Drag::none;
    bool m_pressOnHandle = false;
    QPointF m_pressGlobal;
    std::optional<double> m_dragAnchorStart;
    std::optional<double> m_resizeAnchorDuration;
    QPointer<QWidget> m_popover;
};
