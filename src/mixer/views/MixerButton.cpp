/*
 * Paints a fixed-size flat button whose on look changes only through setOn; clicking emits clicked
 * but leaves m_on as it is.
 */
#include "mixer/views/MixerButton.h"

#include "app/Brand.h"
#include "app/views/TextStyle.h"

#include <QPainter>

MixerButton::MixerButton(const QString& text, const QString& symbol, QColor onColour, QSize size,
                         QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_onColour(onColour), m_size(size) {
    setText(text);
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    // Takes no keyboard focus, so a click does not pull focus from other controls.
    setFocusPolicy(Qt::NoFocus);
}

void MixerButton::setOn(bool on) {
    if (on != m_on) {
        m_on = on;
        update();
    }
}

void MixerButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor ink = Brand::ink();
    // Pressing darkens only an off button, from 10% to 18% ink; an on button keeps its colour at
    // 85% while held.
    p.setBrush(m_on ? Brand::withOpacity(m_onColour, 0.85) : Brand::withOpacity(ink, isDown() ? 0.18 : 0.10));
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    const QColor fg = m_on ? Brand::canvasBottom() : Brand::withOpacity(ink, 0.6);
    if (!m_symbol.isEmpty()) {
        // The symbol is a 13-pixel square centred in the button, for example at x 17.5 and y 3.5
        // in a 48 by 20 button.
        const double s = 13;
        SymbolIcon::paint(p, QRectF((width() - s) / 2, (height() - s) / 2, s, s), m_symbol, fg);
        return;
    }
    p.setPen(fg);
    p.setFont(TextStyle::font(TextStyle::Style::caption2, QFont::Bold));
    p.drawText(rect(), Qt::AlignCenter, text());
}
