/*
 * Paints a scrolling level display for a recording engine. The top row is a ruler with a record
 * dot, the start time of the window and the elapsed time. Below it come one lane per configured
 * channel and then a "Main" lane for the engine's mix. The constructor ties repaints to the
 * engine's waveformsChanged and elapsedChanged signals. On every paint, paintEvent reads the
 * elapsed time, the points per second and the live waveforms from the engine. Each lane's bar
 * geometry comes from RecordingRules::laneBars and is shifted into the lane's box. With no engine
 * the view still paints, with zero elapsed time and empty lanes.
 */
#include "recording/views/RecordingTimelineView.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "app/views/TextStyle.h"
#include "audio/RecordingEngine.h"
#include "recording/RecordingRules.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {
// Outer margin, gap between rows and ruler height, in pixels. sizeHint, minimumSizeHint and
// paintEvent share these values, so the hinted height matches the painted layout.
constexpr int kPadding = 12;
constexpr int kSpacing = 6;
constexpr int kRulerHeight = 20;
} // namespace

RecordingTimelineView::RecordingTimelineView(RecordingEngine* recorder, QList<int> laneChannels,
                                             QStringList laneLabels, double windowSeconds, QWidget* parent)
    : QWidget(parent), m_recorder(recorder), m_channels(std::move(laneChannels)),
      m_labels(std::move(laneLabels)), m_window(windowSeconds) {
    // With the opaque flag off, Qt fills the background first, which covers the padding and the
    // gaps that paintEvent leaves unpainted.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    if (recorder) {
        // qOverload selects the argument-less update(), because QWidget::update is overloaded.
        connect(recorder, &RecordingEngine::waveformsChanged, this, qOverload<>(&QWidget::update));
        connect(recorder, &RecordingEngine::elapsedChanged, this, qOverload<>(&QWidget::update));
    }
}

void RecordingTimelineView::setLanes(QList<int> laneChannels, QStringList laneLabels) {
    // Identical channels and labels skip the relayout and the repaint, so callers can pass the
    // lanes on every refresh.
    if (laneChannels == m_channels && laneLabels == m_labels) {
        return;
    }
    m_channels = std::move(laneChannels);
    m_labels = std::move(laneLabels);
    // The lane count feeds sizeHint, so the layout is told before the repaint.
    updateGeometry();
    update();
}

QString RecordingTimelineView::laneLabel(int position) const {
    // There may be fewer labels than channels. Lanes past the labels show the channel number
    // counted from one, so channel 2 gives "CH 3". QList::value returns 0 for a position outside
    // m_channels, giving "CH 1".
    if (position < m_labels.size()) {
        return m_labels[position];
    }
    return QStringLiteral("CH ") + QString::number(m_channels.value(position) + 1);
}

QSize RecordingTimelineView::sizeHint() const {
    // One lane per channel plus "Main". Example: three channels give 4 lanes, so the height is 24
    // + 20 + 4 × (46 + 6) = 252.
    const int lanes = int(m_channels.size()) + 1;
    return {480, 2 * kPadding + kRulerHeight + lanes * (laneHeight + kSpacing)};
}

QSize RecordingTimelineView::minimumSizeHint() const {
    // This holds only the ruler and one full lane. paintEvent shrinks the lanes when the view gets
    // less height than sizeHint.
    return {240, 2 * kPadding + kRulerHeight + laneHeight};
}

void RecordingTimelineView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double elapsed = m_recorder ? m_recorder->elapsed() : 0;
    const double pointsPerSecond = m_recorder ? m_recorder->waveformPointsPerSecond() : 12;
    // Everything is laid out inside the widget rect, inset by kPadding on each side.
    const QRect area = rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);

    // The ruler.
    int x = area.left();
    const int rulerMid = area.top() + kRulerHeight / 2;
    {
        // An 8-pixel dot, vertically centred on the ruler, sits over a radial glow of radius 8
        // that fades to transparent. The text then starts 16 pixels to the right.
        const QRectF dot(x, rulerMid - 4, 8, 8);
        QRadialGradient glow(dot.center(), 8);
        glow.setColorAt(0, Brand::withOpacity(Brand::recDot(), 0.9));
        glow.setColorAt(1, Qt::transparent);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(dot.center(), 8, 8);
        p.setBrush(Brand::recDot());
        p.drawEllipse(dot);
        x += 8 + 8;
    }
    QFont rec = TextStyle::font(TextStyle::Style::caption2, QFont::Bold);
    p.setFont(rec);
    p.setPen(Brand::isDark() ? Brand::recText() : Brand::recDot().darker(125));
    const QString recText = QStringLiteral("REC");
    p.drawText(QRect(x, area.top(), 100, kRulerHeight), Qt::AlignVCenter | Qt::AlignLeft, recText);
    // The next text starts after "REC" plus an 8-pixel gap, measured with the same bold font it
    // was drawn in.
    x += QFontMetrics(rec).horizontalAdvance(recText) + 8;
    QFont mono = TextStyle::font(TextStyle::Style::caption2);
    mono.setStyleHint(QFont::Monospace);
    p.setFont(mono);
    p.setPen(Brand::withOpacity(Brand::ink(), 0.4));
    // This is the window's start time, clamped at 0 until elapsed passes the window length.
    // Example: 75 s elapsed with a 60 s window shows 15 s.
    p.drawText(QRect(x, area.top(), 200, kRulerHeight), Qt::AlignVCenter | Qt::AlignLeft,
               RecordingRules::formatHMS(std::max(elapsed - m_window, 0.0)));
    QFont big = TextStyle::font(TextStyle::Style::callout, QFont::Medium);
    p.setFont(big);
    p.setPen(Brand::isDark() ? Brand::recText() : Brand::recDot().darker(125));
    // The elapsed time is right-aligned across the full area width, so it ends at the ruler's
    // right edge whatever the left texts measure.
    p.drawText(QRect(area.left(), area.top(), area.width(), kRulerHeight), Qt::AlignVCenter | Qt::AlignRight,
               RecordingRules::formatHMS(elapsed));

    // The lanes, then "Main".
    const QList<QList<float>> waveforms = m_recorder ? m_recorder->liveWaveforms() : QList<QList<float>>{};
    const QList<QColor> palette = Brand::speakerPalette();
    int y = area.top() + kRulerHeight + kSpacing;
    // Lanes are 46 high; where the screen caps the view's height they share what there is (at least 14).
    const int lanes = int(m_channels.size()) + 1;
    // Example: a 300-pixel-high view has area bottom 287 and y = 38. With 4 lanes, room = 288 − 38
    // − 24 = 226, and 226 / 4 = 56 clamps to 46.
    const int room = area.bottom() + 1 - y - lanes * kSpacing;
    const int laneH = std::clamp(room / std::max(lanes, 1), 14, int(laneHeight));
    const QFont labelFont = TextStyle::font(TextStyle::Style::caption2, QFont::Medium);
    // Each call paints one lane at the running y and then advances y, so lanes appear top to
    // bottom in call order.
    const auto lane = [&](const QString& label, const QList<float>& data, const QColor& tint) {
        p.setFont(labelFont);
        p.setPen(Brand::ink());
        const QString shown = QFontMetrics(labelFont).elidedText(label, Qt::ElideRight, labelWidth);
        p.drawText(QRect(area.left(), y, labelWidth, laneH), Qt::AlignVCenter | Qt::AlignLeft, shown);
        // The bar box starts 8 pixels right of the label column. Its width is floored at 0 when
        // the view is narrower than that column.
        const QRectF box(area.left() + labelWidth + 8, y, std::max(0, area.width() - labelWidth - 8),
                         laneHeight);
        p.setPen(Qt::NoPen);
        p.setBrush(Brand::inset());
        p.drawPath(StyleKit::continuousRoundedRect(box, 6));
        // The bar and marker rects come back relative to the box's top-left corner, hence the
        // translations below.
        const RecordingRules::LaneBars bars =
            RecordingRules::laneBars(data, m_window, pointsPerSecond, box.width(), box.height());
        // Without a marker, nothing is drawn beyond the inset box.
        if (bars.marker) {
            QPainterPath path;
            // All bars form one path that is filled once. WindingFill keeps overlapping rects
            // filled instead of cancelling them out as odd-even filling would.
            path.setFillRule(Qt::WindingFill);
            for (const QRectF& bar : bars.bars) {
                path.addRect(bar.translated(box.topLeft()));
            }
            p.fillPath(path, Brand::withOpacity(tint, 0.85));
            p.fillRect(bars.marker->translated(box.topLeft()), Brand::recDot());
        }
        y += laneH + kSpacing;
    };
    for (int i = 0; i < m_channels.size(); ++i) {
        const int c = m_channels[i];
        // Tints cycle through the palette by lane position, not by channel. An empty palette falls
        // back to the leaf colour.
        const QColor tint = palette.isEmpty() ? Brand::leaf() : palette[i % palette.size()];
        // A negative channel, or one past the engine's list, gets an empty lane instead of an
        // out-of-range index.
        lane(laneLabel(i), c >= 0 && c < waveforms.size() ? waveforms[c] : QList<float>{}, tint);
    }
    lane(QStringLiteral("Main"), m_recorder ? m_recorder->mixWaveform() : QList<float>{}, Brand::leaf());
}
