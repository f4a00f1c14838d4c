#pragma once

// The go-live screen's status orb: a disc in the state's colour, a second disc whose size follows the
// outgoing level (the meter, eased over 0.15 s), and in front the state's symbol, its label and one or two
// status lines.

#include <QColor>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

class StatusOrb : public QWidget {
    Q_OBJECT

public:
    explicit StatusOrb(QWidget* parent = nullptr);

    void setLook(const QColor& colour, const QString& icon, const QString& label);
    // One line (not live) in `colour`, or the live pair (remaining in red, elapsed below).
    void setStatusLine(const QString& text, const QColor& colour);
    void setLiveLines(const QString& remaining, const QString& elapsed);
    void setLevel(float level);

    const QString& label() const { return m_label; }
    const QString& statusLine() const { return m_line; }
    const QString& elapsedLine() const { return m_elapsedLine; }
    double meterDiameter() const { return m_diameter; }

    QSize sizeHint() const override { return {250, 250}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
    QString m_icon;
    QString m_label;
    QString m_line;
    QColor m_lineColour;
    QString m_elapsedLine;
    bool m_live = false;
    double m_diameter = 150;
    QVariantAnimation m_animation;
};
