#pragma once

// The mixer's vertical fader: 26 wide, as high as its row, with a unity mark. A press already writes the
// value under the pointer (no dragging relative to the press), values near unity snap to 1.0
// (FaderMath), and one gesture reports editingChanged(true), any number of valueEdited and one
// editingChanged(false). No keys, wheel or double-click.

#include <QWidget>

class VerticalFader : public QWidget {
    Q_OBJECT

public:
    explicit VerticalFader(double lo = 0.0, double hi = 2.0, QWidget* parent = nullptr);

    double value() const { return m_value; }
    // Shows `value` (the owner's; not reported back).
    void setValue(double value);
    bool isDragging() const { return m_dragging; }
    // The thumb's centre for the shown value (not clamped).
    QPointF thumbCentre() const;
    QSize sizeHint() const override { return {26, 100}; }

signals:
    void valueEdited(double value);
    void editingChanged(bool editing);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void writeAt(double y);

    double m_lo;
    double m_hi;
    double m_value = 1.0;
    bool m_dragging = false;
};
