#pragma once

// The console's small painted buttons: a label or a symbol on a rounded rectangle, coloured when on
// (mute, solo, cue) and faint when off. No platform bezel.

#include <QAbstractButton>
#include <QColor>

class MixerButton : public QAbstractButton {
    Q_OBJECT

public:
    // `text` is drawn bold in the caption-2 style; a non-empty `symbol` is drawn instead of it.
    MixerButton(const QString& text, const QString& symbol, QColor onColour, QSize size,
                QWidget* parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return m_on; }
    void setOnColour(QColor colour) {
        m_onColour = colour;
        update();
    }
    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_onColour;
    QSize m_size;
    bool m_on = false;
};
