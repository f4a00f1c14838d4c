#pragma once

// A faint placeholder bar with a highlight sweeping from left to right every 1.2 seconds, shown while
// content loads. Its corner radius is not scaled by the look. The sweep runs only while it is shown and
// starts again from the left each time it appears.

#include <QVariantAnimation>
#include <QWidget>

class ZSSkeleton : public QWidget {
    Q_OBJECT

public:
    ZSSkeleton(qreal height, qreal cornerRadius, QWidget* parent = nullptr);

    // Where the band's left edge is, as a fraction of the width (−0.5 at the start, 1 at the end).
    qreal bandOffset() const;
    bool isShimmering() const { return m_animation.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal m_cornerRadius;
    QVariantAnimation m_animation;
};
