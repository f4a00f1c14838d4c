/*
 * Paints the sticker studio's custom controls and maps each layer kind to a label, symbol name and
 * colour. In each kind switch, the se case and any value outside the enum fall through to the SE
 * result. The capsule button drives a spinner from a QTimer. RecPulse drives its opacity from a
 * looping QVariantAnimation that runs only while the dot is shown. The timeline keeps no copy of
 * the layers: each paint, size query and click reads them from the model, along with the recording
 * state and preview position. refresh() must be called after the row count changes so the fixed
 * height follows.
 */
#include "stickers/views/StickerStudioParts.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "app/views/TextStyle.h"
#include "stickers/StickerStudioModel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <algorithm>

namespace StickerKindStyle {

// Only the base and voice cases return inside the switch; every other value reaches the return
// after it.
QString label(StickerLayerKind kind) {
    switch (kind) {
    case StickerLayerKind::base:
        return QStringLiteral("ベース");
    case StickerLayerKind::voice:
        return QStringLiteral("声");
    case StickerLayerKind::se:
        break;
    }
    return QStringLiteral("SE");
}

QString symbolName(StickerLayerKind kind) {
    switch (kind) {
    case StickerLayerKind::base:
        return QStringLiteral("waveform");
    case StickerLayerKind::voice:
        return QStringLiteral("mic.fill");
    case StickerLayerKind::se:
        break;
    }
    return QStringLiteral("bell.fill");
}

QColor colour(StickerLayerKind kind) {
    switch (kind) {
    case StickerLayerKind::base:
        return Brand::leaf();
    case StickerLayerKind::voice:
        return Brand::amber();
    case StickerLayerKind::se:
        break;
    }
    return Brand::sePurple();
}

} // namespace StickerKindStyle

// ---- Capsule button ---------------------------------------------------------------------------------------

StickerCapsuleButton::StickerCapsuleButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(TextStyle::font(TextStyle::Style::subheadline, QFont::DemiBold));
    // Each timeout advances one of the 12 spokes, so a full turn of the spinner takes 12 × 80 =
    // 960 ms.
    m_spinner.setInterval(80);
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        m_spin = (m_spin + 1) % 12;
        update();
    });
}

void StickerCapsuleButton::setLook(const QString& symbol, const QColor& fill, const QColor& content) {
    m_symbol = symbol;
    m_fill = fill;
    m_content = content;
    update();
}

void StickerCapsuleButton::setBusy(bool busy) {
    // Setting the same state again returns early, so the timer is not restarted and the spinner
    // phase does not jump.
    if (busy == m_busy) {
        return;
    }
    m_busy = busy;
    if (busy) {
        m_spinner.start();
    } else {
        m_spinner.stop();
    }
    update();
}

QSize StickerCapsuleButton::sizeHint() const {
    // The width is the title's advance plus 60 for the icon, gap and side room; a title 80 pixels
    // wide gives 140 × 46.
    return {fontMetrics().horizontalAdvance(text()) + 60, 46};
}

void StickerCapsuleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The reduced opacity applies to everything painted after it (fill, icon or spinner, and
    // title), so a disabled button fades as a whole.
    if (!isEnabled()) {
        p.setOpacity(0.45);
    }
    // The half-pixel inset places the antialiased edge of the capsule on pixel centres.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillPath(StyleKit::capsule(r), isDown() ? m_fill.darker(115) : m_fill);

    const int icon = 16;
    // The title is capped so that 12 pixels remain on each side of the icon, gap and text group.
    // For example, at width 200 with a 300-pixel title, textWidth = 200 − 16 − 7 − 24 = 153.
    const int textWidth = std::min(fontMetrics().horizontalAdvance(text()), width() - icon - 7 - 24);
    // Centres the icon, gap and title as one group. Continuing the example, left = (200 − 176) / 2
    // = 12, which is the side margin.
    const qreal left = (width() - (icon + 7 + textWidth)) / 2.0;
    const QRectF iconRect(left, (height() - icon) / 2.0, icon, icon);
    if (m_busy) {
        // A small indicator: twelve spokes, the brightest one turning.
        p.save();
        p.translate(iconRect.center());
        for (int i = 0; i < 12; ++i) {
            QColor c = m_content;
            // The +12 keeps the modulo non-negative, since m_spin is at most 11. The spoke just
            // behind m_spin gets alpha 1.0, the spoke at m_spin gets 0.2, and the rest step evenly
            // between them. Twelve 30° rotations complete the circle.
            c.setAlphaF(0.2 + 0.8 * (((i - m_spin + 12) % 12) / 11.0));
            p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -4), QPointF(0, -7.5));
            p.rotate(30);
        }
        p.restore();
    } else if (!m_symbol.isEmpty()) {
        SymbolIcon::paint(p, iconRect, m_symbol, m_content);
    }
    p.setPen(m_content);
    p.setFont(font());
    // The text rectangle and the elide width both get one extra pixel, so a title that exactly
    // fits is not elided.
    const QRectF textRect(iconRect.right() + 7, 0, textWidth + 1, height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text(), Qt::ElideRight, textWidth + 1));
}

// ---- Round preview button ---------------------------------------------------------------------------------

StickerRoundButton::StickerRoundButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // A fixed size makes the 39-pixel circle and the centred 16-pixel icon below fit exactly.
    setFixedSize(40, 40);
}

void StickerRoundButton::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    update();
}

void StickerRoundButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        p.setOpacity(0.4);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? Brand::leafBright().darker(115) : Brand::leafBright());
    // The half-pixel offset and 39-pixel diameter keep the antialiased circle inside the 40 × 40
    // widget. The icon at 12..28 is centred in it.
    p.drawEllipse(QRectF(0.5, 0.5, 39, 39));
    SymbolIcon::paint(p, QRectF(12, 12, 16, 16), m_symbol, Brand::canvasBottom());
}

// ---- Recording dot
// -----------------------------------------------------------------------------------------

RecPulse::RecPulse(QWidget* parent) : QWidget(parent) {
    setFixedSize(10, 10);
    m_animation.setStartValue(1.0);
    // Opacity goes from 1.0 down to 0.25 at the midpoint and back to 1.0 within each 1200 ms loop.
    m_animation.setKeyValueAt(0.5, 0.25);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(1200); // 0.6 s each way
    m_animation.setEasingCurve(QEasingCurve::InOutSine);
    // A loop count of −1 repeats the animation until it is stopped in hideEvent.
    m_animation.setLoopCount(-1);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_opacity = v.toReal();
        update();
    });
}

void RecPulse::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The animation runs only while the widget is visible, so a hidden dot costs no updates.
    m_animation.start();
}

void RecPulse::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_animation.stop();
    // Resets to full opacity, so the next show starts bright rather than from wherever the pulse
    // stopped.
    m_opacity = 1.0;
}

void RecPulse::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_opacity);
    p.setPen(Qt::NoPen);
    p.setBrush(Brand::recDot());
    p.drawEllipse(QRectF(0, 0, 10, 10));
}

// ---- Live waveform
// -----------------------------------------------------------------------------------------

void LiveWaveform::paint(QPainter& painter, const QRectF& rect, const QList<float>& levels) {
    const qsizetype n = levels.size();
    // Returns early when there are no levels or no width, so the step below never divides by zero
    // and no empty bars are drawn.
    if (n == 0 || rect.width() <= 0) {
        return;
    }
    const qreal step = rect.width() / qreal(n);
    const qreal middle = rect.top() + rect.height() * 0.5;
    // Bars fill 60% of their slot with a floor of 1 pixel. For example, 50 levels over 100 pixels
    // give a step of 2 and bars 1.2 wide.
    const qreal barWidth = std::max(step * 0.6, 1.0);
    const QColor colour = Brand::withOpacity(Brand::recText(), 0.9);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (qsizetype i = 0; i < n; ++i) {
        // Levels are clamped to 0..1, and the height has a floor of 1.5 so silence still shows a
        // thin line. For example, level 0.5 in a 28-pixel rect gives 14, centred on the middle.
        const qreal h = std::max(rect.height() * qreal(std::clamp(levels[i], 0.0f, 1.0f)), 1.5);
        const QRectF bar(rect.left() + step * qreal(i), middle - h / 2, barWidth, h);
        // A radius of half the smaller side gives fully rounded ends whichever side is shorter.
        painter.fillPath(StyleKit::continuousRoundedRect(bar, std::min(barWidth * 0.5, h * 0.5)), colour);
    }
    painter.restore();
}

// ---- Timeline
// ----------------------------------------------------------------------------------------------

StickerTimelineView::StickerTimelineView(StickerStudioModel* model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refresh();
}

int StickerTimelineView::rowCount() const {
    if (!m_model) {
        return 0;
    }
    // With no model there are no rows. The extra row for a running take always comes after all
    // layers.
    return int(m_model->layers().size()) + (m_model->isRecordingTake() ? 1 : 0);
}

int StickerTimelineView::areaHeight() const {
    // Each row takes 44 = rowHeight 38 + rowSpacing 6. At least one row of height is kept when
    // there are no layers. For example, 3 layers plus a take give 4 rows and a height of 176.
    return 44 * std::max(rowCount(), 1);
}

QSize StickerTimelineView::sizeHint() const {
    return {400, areaHeight()};
}

QSize StickerTimelineView::minimumSizeHint() const {
    return {120, areaHeight()};
}

void StickerTimelineView::refresh() {
    // Sets the fixed height only when it differs, so a plain repaint does not trigger a new
    // layout.
    if (height() != areaHeight()) {
        setFixedHeight(areaHeight());
    }
    update();
}

qreal StickerTimelineView::x(double seconds) const {
    // Maps seconds onto the full width over the model's total duration, floored at 0.01 to avoid
    // dividing by zero. A 4-second span is used with no model. For example, width 400, total 8 s
    // and 2 s give x = 100.
    const double total = m_model ? std::max(m_model->totalDuration(), 0.01) : 4.0;
    return qreal(width()) * seconds / total;
}

QRectF StickerTimelineView::rowRect(int row) const {
    return {0, row * (rowHeight + rowSpacing), qreal(width()), rowHeight};
}

QRectF StickerTimelineView::layerBarRect(int index) const {
    if (!m_model || index < 0 || index >= m_model->layers().size()) {
        return {};
    }
    const StickerLayer& layer = m_model->layers()[index];
    const QRectF row = rowRect(index);
    // Returns an empty rect for an invalid index. The width has a floor of 28 pixels, so very
    // short layers stay visible and readable.
    return {x(layer.startTime), row.top(), std::max(x(layer.duration), minimumBarWidth), rowHeight};
}

QRectF StickerTimelineView::recordingBarRect() const {
    if (!m_model || !m_model->isRecordingTake()) {
        return {};
    }
    const QRectF row = rowRect(int(m_model->layers().size()));
    // The recording bar sits in the row after the last layer and starts at 0 when no start time is
    // set. Its length grows with the recorder's elapsed time, with a floor of 30 pixels.
    return {x(m_model->recordingStart().value_or(0)), row.top(),
            std::max(x(m_model->recorder().elapsed()), minimumRecordingWidth), rowHeight};
}

std::optional<qreal> StickerTimelineView::playheadX() const {
    if (!m_model || m_model->isRecordingTake()) {
        return std::nullopt;
    }
    const StickerPreviewPlayer& preview = m_model->preview();
    // The playhead is hidden while recording and while stopped at or before 0. It stays visible
    // when paused at a positive time.
    if (!preview.isPlaying() && preview.currentTime() <= 0) {
        return std::nullopt;
    }
    return x(preview.currentTime());
}

void StickerTimelineView::paintEvent(QPaintEvent*) {
    if (!m_model) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = Brand::ink();
    const QFont nameFont = TextStyle::font(TextStyle::Style::caption2, QFont::DemiBold);
    const QList<StickerLayer>& layers = m_model->layers();
    for (int i = 0; i < layers.size(); ++i) {
        const StickerLayer& layer = layers[i];
        const QRectF row = rowRect(i);
        p.fillPath(StyleKit::continuousRoundedRect(row, 8), Brand::inset());
        const QRectF bar = layerBarRect(i);
        const QPainterPath barPath = StyleKit::continuousRoundedRect(bar, 8);
        // Muted layers lose their kind colour and show a faint ink fill instead.
        p.fillPath(barPath, layer.isMuted ? Brand::withOpacity(ink, 0.2)
                                          : Brand::withOpacity(StickerKindStyle::colour(layer.kind), 0.9));
        // The selection outline is inset by its 2-pixel pen width, with a slightly smaller radius,
        // so the stroke stays inside the bar.
        if (m_model->selectedLayerID() == layer.id) {
            p.save();
            p.setPen(QPen(Brand::withOpacity(ink, 0.9), 2));
            p.setBrush(Qt::NoBrush);
            p.drawPath(StyleKit::continuousRoundedRect(StyleKit::strokeInset(bar, 2), 7));
            p.restore();
        }
        // Content: symbol and name, clipped to the bar.
        const QColor content = layer.isMuted ? Brand::withOpacity(ink, 0.4) : Brand::canvasBottom();
        p.save();
        // Clipping to the bar keeps the icon and name from spilling past a short bar, such as one
        // at the 28-pixel minimum width.
        p.setClipPath(barPath);
        const qreal icon = 12;
        const QRectF inner = bar.adjusted(8, 0, -8, 0);
        SymbolIcon::paint(p, QRectF(inner.left(), bar.center().y() - icon / 2, icon, icon),
                          StickerKindStyle::symbolName(layer.kind), content);
        p.setFont(nameFont);
        p.setPen(content);
        const QRectF textRect = inner.adjusted(icon + 5, 0, 0, 0);
        // The name is skipped when 4 pixels or fewer remain after the icon, rather than drawing
        // only an ellipsis.
        if (textRect.width() > 4) {
            p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetrics(nameFont).elidedText(layer.name, Qt::ElideRight, int(textRect.width())));
        }
        p.restore();
    }
    if (m_model->isRecordingTake()) {
        const QRectF row = rowRect(int(layers.size()));
        p.fillPath(StyleKit::continuousRoundedRect(row, 8), Brand::inset());
        const QRectF bar = recordingBarRect();
        const QPainterPath barPath = StyleKit::continuousRoundedRect(bar, 8);
        p.fillPath(barPath, Brand::withOpacity(Brand::recDot(), 0.2));
        p.save();
        p.setClipPath(barPath);
        // The waveform is inset 5 pixels horizontally and 4 vertically and clipped to the bar
        // path, so it follows the bar's rounded ends.
        LiveWaveform::paint(p, bar.adjusted(5, 4, -5, -4), m_model->recorder().levels());
        p.setPen(Qt::NoPen);
        p.setBrush(Brand::recDot());
        p.drawEllipse(QRectF(bar.left() + 8, bar.center().y() - 3.5, 7, 7));
        p.setFont(TextStyle::font(TextStyle::Style::caption2, QFont::Bold));
        p.setPen(Brand::recText());
        // The label rectangle is at least 40 pixels wide even on a short bar; the clip path set
        // earlier still trims it to the bar.
        p.drawText(QRectF(bar.left() + 20, bar.top(), std::max(bar.width() - 28, 40.0), bar.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("録音中"));
        p.restore();
        p.setPen(QPen(Brand::recDot(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(StyleKit::continuousRoundedRect(StyleKit::strokeInset(bar, 1.5), 7.25));
    }
    if (const auto at = playheadX()) {
        // Drawn last, so the 2-pixel playhead line lies on top of every row.
        p.fillRect(QRectF(*at, 0, 2, height()), Brand::recDot());
    }
}

void StickerTimelineView::mousePressEvent(QMouseEvent* event) {
    if (!m_model || event->button() != Qt::LeftButton) {
        return;
    }
    const QList<StickerLayer>& layers = m_model->layers();
    for (int i = 0; i < layers.size(); ++i) {
        // A hit anywhere in a layer's track row selects it, including outside the bar. The 6-pixel
        // gaps and the recording row select nothing. The view does not repaint itself here.
        if (rowRect(i).contains(event->position())) {
            m_model->setSelectedLayerID(layers[i].id);
            return;
        }
    }
}

namespace StickerTextButton {

void style(QPushButton* button, const QColor& colour, bool semibold) {
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(
        TextStyle::font(TextStyle::Style::body, semibold ? std::optional(QFont::DemiBold) : std::nullopt));
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 4px 8px; color: %1; }"
                       "QPushButton:disabled { color: %2; }")
            .arg(colour.name(QColor::HexArgb), Brand::withOpacity(Brand::ink(), 0.3).name(QColor::HexArgb)));
}

} // namespace StickerTextButton
