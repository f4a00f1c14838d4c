/*
 * Builds one console strip from sliders, a fader, a meter and painted buttons, and turns each
 * gesture on them into a ChannelStrip reported through stripChanged. A slider or fader movement
 * goes through edit(), which applies the change to a copy of the held strip, keeps that copy,
 * redraws it and reports it as live. The end of the gesture reports the held strip as finished.
 * Mute and solo report a toggled copy without keeping it, so their buttons change only when the
 * owner calls setStrip. refresh() is the one path that pushes the held strip into every control
 * and read-out.
 */
#include "mixer/views/ChannelStripView.h"

#include "app/Brand.h"
#include "app/views/TextStyle.h"
#include "mixer/MixerControls.h"
#include "mixer/views/MiniSlider.h"
#include "mixer/views/MixerButton.h"
#include "mixer/views/VerticalFader.h"
#include "mixer/views/VerticalLevelMeter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

ChannelStripView::ChannelStripView(QWidget* parent) : QWidget(parent) {
    setFixedWidth(86);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(6);

    m_title = new QLabel(this);
    m_title->setFont(TextStyle::font(TextStyle::Style::caption2, QFont::DemiBold));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFixedWidth(74);
    column->addWidget(m_title);

    // Trim and the fader share the 0 to 2 range, the three bands run from -12 to 12, and pan runs
    // from -1 to 1.
    m_trim = new MiniSlider(QStringLiteral("GAIN"), 0, 2, this);
    m_hi = new MiniSlider(QStringLiteral("HI"), -12, 12, this);
    m_mid = new MiniSlider(QStringLiteral("MID"), -12, 12, this);
    m_lo = new MiniSlider(QStringLiteral("LO"), -12, 12, this);
    m_pan = new MiniSlider(QStringLiteral("PAN"), -1, 1, this);
    for (MiniSlider* s : {m_trim, m_hi, m_mid, m_lo, m_pan}) {
        column->addWidget(s);
    }
    // Trim and gain are stored as the pointer gives them, while the bands and pan pass through
    // StripFormat's snapping. The refresh inside edit() then moves the knob to the snapped value.
    connectSlider(m_trim, [](ChannelStrip& s, double v) { s.trim = v; });
    connectSlider(m_hi, [](ChannelStrip& s, double v) { s.eqTreble = StripFormat::snapEq(v); });
    connectSlider(m_mid, [](ChannelStrip& s, double v) { s.eqMid = StripFormat::snapEq(v); });
    connectSlider(m_lo, [](ChannelStrip& s, double v) { s.eqBass = StripFormat::snapEq(v); });
    connectSlider(m_pan, [](ChannelStrip& s, double v) { s.pan = StripFormat::snapPan(v); });

    auto* faderRow = new QHBoxLayout();
    faderRow->setSpacing(5);
    faderRow->addStretch();
    m_meter = new VerticalLevelMeter(this);
    m_meter->setFixedHeight(100);
    m_fader = new VerticalFader(0, 2, this);
    m_fader->setFixedHeight(100);
    faderRow->addWidget(m_meter);
    faderRow->addWidget(m_fader);
    faderRow->addStretch();
    column->addLayout(faderRow);
    connect(m_fader, &VerticalFader::valueEdited, this,
            [this](double v) { edit([v](ChannelStrip& s) { s.gain = v; }); });
    // The start of a fader gesture sends nothing, because the first movement already reports a
    // live strip; the end repeats the held strip as finished.
    connect(m_fader, &VerticalFader::editingChanged, this, [this](bool editing) {
        if (!editing) {
            emit stripChanged(m_strip, false);
        }
    });

    m_readout = new QLabel(this);
    m_readout->setFont(TextStyle::font(TextStyle::Style::caption2));
    m_readout->setAlignment(Qt::AlignCenter);
    column->addWidget(m_readout);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(4);
    buttons->addStretch();
    m_mute = new MixerButton(QStringLiteral("M"), {}, Brand::recDot(), {22, 18}, this);
    m_solo = new MixerButton(QStringLiteral("S"), {}, Brand::amber(), {22, 18}, this);
    m_mute->setAccessibleName(QStringLiteral("ミュート"));
    m_solo->setAccessibleName(QStringLiteral("ソロ"));
    buttons->addWidget(m_mute);
    buttons->addWidget(m_solo);
    buttons->addStretch();
    column->addLayout(buttons);
    // The toggle goes out on a copy only: m_strip and the button stay as they are until the owner
    // hands back a strip with the new flag.
    connect(m_mute, &QAbstractButton::clicked, this, [this] {
        ChannelStrip copy = m_strip;
        copy.isMuted = !copy.isMuted;
        emit stripChanged(copy, false);
    });
    connect(m_solo, &QAbstractButton::clicked, this, [this] {
        ChannelStrip copy = m_strip;
        copy.isSolo = !copy.isSolo;
        emit stripChanged(copy, false);
    });

    m_cue = new MixerButton({}, QStringLiteral("headphones"), Brand::amber(), {48, 20}, this);
    m_cue->setToolTip(QStringLiteral("この ch をイヤホンでモニター"));
    column->addWidget(m_cue, 0, Qt::AlignHCenter);
    connect(m_cue, &QAbstractButton::clicked, this, &ChannelStripView::cueToggled);
    // Gives the cue button its accessible name before any cue state arrives, then fills every
    // control from the default strip.
    setCued(false);
    refresh();
}

void ChannelStripView::connectSlider(MiniSlider* slider,
                                     const std::function<void(ChannelStrip&, double)>& write) {
    // The inner lambda refers to write and v, and edit() runs it before this call returns.
    connect(slider, &MiniSlider::valueEdited, this,
            [this, write](double v) { edit([&](ChannelStrip& s) { write(s, v); }); });
    connect(slider, &MiniSlider::editingChanged, this, [this](bool editing) {
        if (!editing) {
            emit stripChanged(m_strip, false);
        }
    });
}

MiniSlider* ChannelStripView::eqSlider(int band) const {
    // Any band other than 0 or 1 gives LO, including values such as 3 or -1.
    return band == 0 ? m_hi : band == 1 ? m_mid : m_lo;
}

void ChannelStripView::edit(const std::function<void(ChannelStrip&)>& change) {
    ChannelStrip copy = m_strip;
    change(copy);
    // The owner applies it and hands the strip back; until then show what was edited.
    m_strip = copy;
    refresh();
    emit stripChanged(copy, true);
}

void ChannelStripView::setTitle(const QString& title) {
    // Elides to 74 pixels, the label's fixed width, so a long name ends in an ellipsis; the full
    // name stays in the tooltip.
    m_title->setText(m_title->fontMetrics().elidedText(title, Qt::ElideRight, 74));
    m_title->setToolTip(title);
}

void ChannelStripView::setStrip(const ChannelStrip& strip) {
    // When the owner hands back exactly what edit() already keeps, nothing is redrawn again.
    if (strip == m_strip) {
        return;
    }
    m_strip = strip;
    refresh();
}

void ChannelStripView::setLevel(float level) {
    m_meter->setLevel(level);
}

void ChannelStripView::setCued(bool cued) {
    m_cue->setOn(cued);
    m_cue->setAccessibleName(cued ? QStringLiteral("このチャンネルのモニターを停止")
                                  : QStringLiteral("このチャンネルをイヤホンでモニター"));
}

QString ChannelStripView::faderReadout() const {
    return m_readout->text();
}

void ChannelStripView::refresh() {
    // Each slider gets both its value, which places the knob, and its formatted read-out, which
    // the slider draws as given.
    m_trim->setValue(m_strip.trim);
    m_trim->setDisplay(StripFormat::gain(m_strip.trim));
    m_hi->setValue(m_strip.eqTreble);
    m_hi->setDisplay(StripFormat::eq(m_strip.eqTreble));
    m_mid->setValue(m_strip.eqMid);
    m_mid->setDisplay(StripFormat::eq(m_strip.eqMid));
    m_lo->setValue(m_strip.eqBass);
    m_lo->setDisplay(StripFormat::eq(m_strip.eqBass));
    m_pan->setValue(m_strip.pan);
    m_pan->setDisplay(StripFormat::pan(m_strip.pan));
    m_fader->setValue(m_strip.gain);
    m_readout->setText(StripFormat::gain(m_strip.gain));
    // Colours are reapplied on every refresh, so the text follows the current look even when only
    // values changed.
    applyColours();
    m_mute->setOn(m_strip.isMuted);
    m_solo->setOn(m_strip.isSolo);
}

void ChannelStripView::applyColours() {
    QPalette pal = m_readout->palette();
    pal.setColor(QPalette::WindowText, Brand::withOpacity(Brand::ink(), 0.6));
    m_readout->setPalette(pal);
    QPalette tp = m_title->palette();
    tp.setColor(QPalette::WindowText, Brand::ink());
    m_title->setPalette(tp);
    update();
}

void ChannelStripView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-pixel border falls on whole pixels inside the widget rather
    // than being cut at its edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Brand::withOpacity(Brand::ink(), 0.10), 1));
    p.setBrush(Brand::glassFill());
    p.drawRoundedRect(r, 8, 8);
}
