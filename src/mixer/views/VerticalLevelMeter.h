#pragma once

// A vertical level bar on a 48 dB scale (MeterMath): leaf, amber above −12 dB, red above −3 dB, a faint
// full-scale line on top. No peak hold, smoothing or timer: it repaints when its owner hands it a level
// that draws differently.

#include <QWidget>

class VerticalLevelMeter : public QWidget {
    Q_OBJECT

public:
    explicit VerticalLevelMeter(QWidget* parent = nullptr);

    float level() const { return m_level; }
    void setLevel(float level);
    QSize sizeHint() const override { return {6, 100}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_level = 0;
};
