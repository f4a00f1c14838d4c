/*
 * Draws one music clip as a rounded bar on the lane and turns pointer input on it into edited
 * copies of the clip. setClip stores the clip and the lane's scale and places the widget;
 * paintEvent draws everything from that state. A press starts in a pending state. Movement past a
 * small threshold turns it into a move or a resize, which takes an anchor from the clip. Each
 * later event reports edited(), which applies the total horizontal travel to that anchor. A
 * release without such movement opens the settings popover instead.
 */
#include "mixer/views/BGMClipBar.h"

#include "app/Brand.h"
#include "app/IconContrast.h"
#include "app/views/TextStyle.h"
#include "mixer/BGMClipEdits.h"
#include "mixer/views/BGMClipSettingsView.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

QColor BGMClipBar::purple() {
    static const QColor c = QColor::fromRgbF(0.608f, 0.549f, 0.91f);
    return c;
}

QColor BGMClipBar::textColour() {
    static const QColor c = QColor::fromRgbF(0.847f, 0.812f, 0.973f);
    return c;
}

BGMClipBar::BGMClipBar(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::OpenHandCursor);
}

void BGMClipBar::setClip(const BGMClip& clip, double laneWidth, double timelineDuration,
                         double secondsPerPoint, QPointF origin) {
    m_clip = clip;
    m_laneWidth = laneWidth;
    m_timeline = timelineDuration;
    m_secondsPerPoint = secondsPerPoint;
    // The geometry comes from BGMClipGeometry::barRect in lane coordinates, shifted by origin and
    // rounded to whole points, so a changed clip moves the widget itself.
    const QRectF r = BGMClipGeometry::barRect(clip, laneWidth, timelineDuration).translated(origin);
    setGeometry(QRect(int(std::lround(r.x())), int(std::lround(r.y())), int(std::lround(r.width())),
                      int(std::lround(r.height()))));
    update();
}

void BGMClipBar::setCoveredWidth(double width) {
    // Negative widths, as for a bar starting right of the badge, count as zero; a repaint is asked
    // for only on a real change.
    width = std::max(0.0, width);
    if (width != m_coveredWidth) {
        m_coveredWidth = width;
        update();
    }
}

double BGMClipBar::nameStart() const {
    // With a covered width of 30 the name starts at 34; with nothing covered it sits 6 points in.
    return m_coveredWidth > 0 ? m_coveredWidth + 4 : 6;
}

QColor BGMClipBar::nameColour() const {
    if (m_clip.isMuted) {
        return Brand::withOpacity(Brand::ink(), 0.6);
    }
    // The light lavender reads on the dark look's bar; on a light look's pale bar the name takes a deep
    // violet of the same hue instead, dark enough to read.
    if (Brand::isDark()) {
        return textColour();
    }
    // Contrast is measured against the bar as it appears on screen: the 31% purple composited over
    // the inset colour, which is itself composited over canvasMid.
    const QColor bar = IconContrast::over(Brand::withOpacity(purple(), 0.31),
                                          IconContrast::over(Brand::inset(), Brand::canvasMid()));
    QColor c = purple();
    // Each step scales all three channels of purple by 1 − 0.05·step; step 4 gives red 0.608 × 0.8
    // ≈ 0.486. The loop stops at the first shade reaching 5:1, or at step 20, which is black.
    for (int step = 1; step <= 20 && IconContrast::ratio(c, bar) < 5.0; ++step) {
        c = QColor::fromRgbF(purple().redF() * (1 - step * 0.05f), purple().greenF() * (1 - step * 0.05f),
                             purple().blueF() * (1 - step * 0.05f));
    }
    return c;
}

QRectF BGMClipBar::handleArea() const {
    const QRectF handle(width() - 3 - 3, (height() - 16) / 2.0, 3, 16);
    // The visible handle is 3 × 16 and sits 6 points from the right edge. The pointer area adds 8
    // points above, below and to the left, and 11 to the right. For a 100 × 30 bar the area runs
    // from x 86 to 108 and from y −1 to 31.
    return handle.adjusted(-8, -8, 3 + 8, 8);
}

BGMClipSettingsView* BGMClipBar::settingsView() const {
    return m_popover ? m_popover->findChild<BGMClipSettingsView*>() : nullptr;
}

void BGMClipBar::openSettings() {
    if (m_popover) {
        m_popover->close();
    }
    auto* popover = new QWidget(this, Qt::Popup);
    // Deleting on close makes the QPointer in m_popover read null once the popup is dismissed, and
    // settingsView then returns null.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new BGMClipSettingsView(m_clip, popover);
    layout->addWidget(view);
    connect(view, &BGMClipSettingsView::clipUpdated, this, &BGMClipBar::clipUpdated);
    connect(view, &BGMClipSettingsView::deleteRequested, this, &BGMClipBar::deleteRequested);
    popover->adjustSize();
    popover->move(mapToGlobal(QPoint(0, height() + 4)));
    popover->show();
    m_popover = popover;
}

BGMClip BGMClipBar::edited(double translation) const {
    // Before an anchor exists, value_or falls back to the clip's current duration or start.
    if (m_drag == Drag::resize) {
        return BGMClipGeometry::resized(m_clip, m_resizeAnchorDuration.value_or(m_clip.duration), translation,
                                        m_secondsPerPoint);
    }
    return BGMClipGeometry::moved(m_clip, m_dragAnchorStart.value_or(m_clip.startTime), translation,
                                  m_secondsPerPoint);
}

void BGMClipBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_drag = Drag::pending;
    m_pressOnHandle = handleArea().contains(event->position());
    // Travel is measured in global coordinates because setClip repositions the widget during a
    // drag, so local positions would shift with the bar.
    m_pressGlobal = event->globalPosition();
}

void BGMClipBar::mouseMoveEvent(QMouseEvent* event) {
    if (m_drag == Drag::none) {
        setCursor(handleArea().contains(event->position()) ? Qt::SizeHorCursor : Qt::OpenHandCursor);
        return;
    }
    const QPointF travel = event->globalPosition() - m_pressGlobal;
    if (m_drag == Drag::pending) {
        // The handle needs only 2 points of travel and the body 4, so a slight wobble while
        // clicking the body still counts as a click.
        const double minimum = m_pressOnHandle ? 2.0 : 4.0;
        if (std::hypot(travel.x(), travel.y()) < minimum) {
            return;
        }
        m_drag = m_pressOnHandle ? Drag::resize : Drag::move;
        // The anchor is taken once, at the first movement past the threshold. Each report adds the
        // total travel to it, so repeated events do not accumulate drift.
        if (m_drag == Drag::move && !m_dragAnchorStart) {
            m_dragAnchorStart = m_clip.startTime;
        }
        if (m_drag == Drag::resize && !m_resizeAnchorDuration) {
            m_resizeAnchorDuration = m_clip.duration;
        }
    }
    emit clipUpdated(edited(travel.x()), false);
}

void BGMClipBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_drag == Drag::none) {
        return;
    }
    const Drag drag = m_drag;
    m_drag = Drag::none;
    // A press that never passed the threshold is a click and opens the settings instead of
    // editing.
    if (drag == Drag::pending) {
        openSettings();
        return;
    }
    // edited() branches on m_drag, so the move or resize mode is restored just long enough to
    // compute the final copy from the release position.
    m_drag = drag;
    const BGMClip result = edited(event->globalPosition().x() - m_pressGlobal.x());
    m_drag = Drag::none;
    // Clearing the anchors makes the next drag take fresh ones from the clip as it stands then.
    m_dragAnchorStart.reset();
    m_resizeAnchorDuration.reset();
    emit clipUpdated(result, true);
}

void BGMClipBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-point inset keeps the 1-point border on pixel centres. The extra point at the
    // bottom leaves room for the shadow, which is drawn 1 point lower.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5);
    const bool muted = m_clip.isMuted;
    const QColor ink = Brand::ink();
    // Shadow.
    p.setPen(Qt::NoPen);
    p.setBrush(Brand::withOpacity(Brand::canvasBottom(), 0.4));
    p.drawRoundedRect(r.translated(0, 1), 6, 6);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, muted ? Brand::withOpacity(ink, 0.18) : Brand::withOpacity(purple(), 0.40));
    fill.setColorAt(1, muted ? Brand::withOpacity(ink, 0.10) : Brand::withOpacity(purple(), 0.22));
    p.setBrush(fill);
    p.setPen(QPen(Brand::withOpacity(purple(), muted ? 0.25 : 0.5), 1));
    p.drawRoundedRect(r, 6, 6);

    const QColor fg = nameColour();
    double x = nameStart();
    const double iconSize = 11;
    SymbolIcon::paint(p, QRectF(x, (r.height() - iconSize) / 2, iconSize, iconSize),
                      muted ? QStringLiteral("speaker.slash") : QStringLiteral("music.note"), fg);
    x += iconSize + 4;
    const QRectF handle(width() - 6, (r.height() - 16) / 2, 3, 16);
    QFont f = TextStyle::font(TextStyle::Style::caption2, QFont::Medium);
    p.setFont(f);
    p.setPen(fg);
    // The room runs from after the icon to 4 points before the handle, less 12 for the repeat mark
    // when the clip loops. For a 120-wide looping bar with nothing covered, x is 21 and the
    // handle's left is 114, which leaves 77.
    const double room = handle.left() - 4 - x - (m_clip.loops ? 12 : 0);
    if (room > 8) {
        const QString name = p.fontMetrics().elidedText(m_clip.name, Qt::ElideRight, int(room));
        p.drawText(QRectF(x, 0, room, r.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
        x += p.fontMetrics().horizontalAdvance(name) + 4;
    }
    if (m_clip.loops && x + 8 < handle.left()) {
        SymbolIcon::paint(p, QRectF(x, (r.height() - 8) / 2, 8, 8), QStringLiteral("repeat"), fg);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Brand::withOpacity(textColour(), 0.9));
    p.drawRoundedRect(handle, 1.5, 1.5);

    // Fade triangles, over everything.
    p.setBrush(Brand::withOpacity(textColour(), 0.35));
    for (bool fadeIn : {true, false}) {
        // fadeWidth gives no value for a side without a fade. Triangles are 30 high, at the left
        // end for fade-in and at the right end for fade-out.
        if (const auto w = BGMClipGeometry::fadeWidth(m_clip, fadeIn, m_laneWidth, m_timeline)) {
            const QRectF tri(fadeIn ? 0 : width() - *w, 0, *w, 30);
            p.drawPath(BGMClipGeometry::fadeTriangle(tri, fadeIn));
        }
    }
}
