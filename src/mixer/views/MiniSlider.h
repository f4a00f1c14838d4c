#pragma once

// A labelled small horizontal slider: a read-out line (the label left, the owner's formatted value right,
// 8-point text) over a slim track. A press moves the value to the pointer; one gesture reports
// editingChanged(true), valueEdited for every movement and editingChanged(false), also for a press without
// movement. A placeholder slider takes the same space and shows and does nothing.

#include <QString>
#include <QWidget>

class MiniSlider : public QWidget {
    Q_OBJECT

public:
    MiniSlider(const QString& label, double lo, double hi, QWidget* parent = nullptr);

    void setValue(double value);
    double value() const { return m_value; }
    void setDisplay(const QString& display);
    const QString& display() const { return m_display; }
    const QString& label() const { return m_label; }
    void setPlaceholder(bool placeholder);
    // The track in widget coordinates.
    QRectF trackRect() const;
    QSize sizeHint() const override { return {74, 22}; }
    QSize minimumSizeHint() const override { return {40, 22}; }

signals:
    void valueEdited(double value);
    void editingChanged(bool editing);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void writeAt(double x);

    QString m_label;
    double m_lo;
    double m_hi;
    double m_value = 0;
    QString m_display;
    bool m_dragging = false;
    bool m_placeholder = false;
};
