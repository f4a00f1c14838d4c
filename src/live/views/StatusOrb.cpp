/*
 * Draws a round status indicator: a fixed faint disc, an inner disc whose diameter follows an
 * outgoing level, and a centred stack of symbol, label and up to two status lines. setLook,
 * setStatusLine and setLiveLines only store text and colour and request a repaint, while setLevel
 * restarts a 150 ms OutCubic animation whose steps write the diameter and repaint. paintEvent
 * measures the stack afresh on each paint, so it stays vertically centred whichever lines are
 * present.
 */
#include "live/views/StatusOrb.h"

#include "app/Brand.h"
#include "app/views/TextStyle.h"
#include "live/views/LiveStyle.h"

#include <QEasingCurve>
#include <QPainter>

StatusOrb::StatusOrb(QWidget* parent) : QWidget(parent) {
    setMinimumSize(250, 250);
    m_animation.setDuration(150);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step writes the interpolated value into m_diameter and repaints, so the inner
    // disc moves smoothly between levels.
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_diameter = v.toDouble();
        update();
    });
}

void StatusOrb::setLook(const QColor& colour, const QString& icon, const QString& label) {
    m_colour = colour;
    m_icon = icon;
    m_label = label;
    update();
}

void StatusOrb::setStatusLine(const QString& text, const QColor& colour) {
    // Leaving live mode clears the elapsed line, so paintEvent draws at most one status line, in
    // the caption font.
    m_live = false;
    m_line = text;
    m_lineColour = colour;
    m_elapsedLine.clear();
    update();
}

void StatusOrb::setLiveLines(const QString& remaining, const QString& elapsed) {
    m_live = true;
    m_line = QStringLiteral("残り ") + remaining;
    m_lineColour = LiveStyle::red();
    m_elapsedLine = QStringLiteral("経過 ") + elapsed;
    update();
}

void StatusOrb::setLevel(float level) {
    // The level is clamped to 0…1 and maps linearly onto a diameter of 150 to 240; for example 0.5
    // gives 150 + 90 × 0.5 = 195.
    const double target = 150 + 90 * double(std::clamp(level, 0.0f, 1.0f));
    // Stopping first and starting from the current diameter lets a level that arrives
    // mid-animation continue from where the disc is now, not from the old target.
    m_animation.stop();
    m_animation.setStartValue(m_diameter);
    m_animation.setEndValue(target);
    m_animation.start();
}

void StatusOrb::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = rect().center();
    p.setPen(Qt::NoPen);
    p.setBrush(Brand::withOpacity(m_colour, 0.16));
    // The outer disc is fixed at radius 100 (diameter 200), so any level above about 0.56 makes
    // the inner disc larger than it.
    p.drawEllipse(centre, 100, 100);
    p.setBrush(Brand::withOpacity(m_colour, 0.28));
    p.drawEllipse(centre, m_diameter / 2, m_diameter / 2);

    const QFont labelFont = TextStyle::font(TextStyle::Style::headline);
    // Live mode shows the remaining time in bold title3; otherwise the single status line is a
    // caption.
    const QFont lineFont = m_live ? TextStyle::font(TextStyle::Style::title3, QFont::Bold)
                                  : TextStyle::font(TextStyle::Style::caption);
    const QFont elapsedFont = TextStyle::font(TextStyle::Style::caption2);
    const int iconSize = 40;
    const int labelHeight = QFontMetrics(labelFont).height();
    const int lineHeight = m_line.isEmpty() ? 0 : QFontMetrics(lineFont).height();
    const int elapsedHeight = m_elapsedLine.isEmpty() ? 0 : QFontMetrics(elapsedFont).height();
    // Icon 40 + gap 6 + label, plus a 4-point gap and the status line only when it is non-empty,
    // plus the elapsed line with no gap; an empty line adds 0, and y starts half this total above
    // the centre.
    const int total = iconSize + 6 + labelHeight + (lineHeight ? 4 + lineHeight : 0) + elapsedHeight;
    double y = centre.y() - total / 2.0;
    SymbolIcon::paint(p, QRectF(centre.x() - iconSize / 2.0, y, iconSize, iconSize), m_icon, m_colour);
    y += iconSize + 6;
    p.setPen(Brand::ink());
    p.setFont(labelFont);
    p.drawText(QRectF(0, y, width(), labelHeight), Qt::AlignHCenter | Qt::AlignVCenter, m_label);
    y += labelHeight;
    if (lineHeight) {
        y += 4;
        p.setPen(m_lineColour);
        p.setFont(lineFont);
        p.drawText(QRectF(0, y, width(), lineHeight), Qt::AlignHCenter | Qt::AlignVCenter, m_line);
        y += lineHeight;
    }
    if (elapsedHeight) {
        p.setPen(LiveStyle::secondary());
        p.setFont(elapsedFont);
        p.drawText(QRectF(0, y, width(), elapsedHeight), Qt::AlignHCenter | Qt::AlignVCenter, m_elapsedLine);
    }
}
