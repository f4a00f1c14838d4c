#pragma once

// The themed background: the look's three-stop gradient and its decoration (forest glows, bokeh dots or a
// ruled paper grid). ForestBackground follows the ThemeManager it is given; BrandBackground is the same
// bound to the shared one. It takes no clicks of its own beyond those of a plain widget: content is laid on
// it as children.
//
// It paints itself anew for every exposed area (a few milliseconds for a whole window): keeping its
// picture would hold a window-sized image for as long as the window is open. The blurred copy for the
// glass material of the surfaces in front of it is made at a quarter of the size (the blur leaves nothing
// finer to keep) and kept until the size or the look changes.

#include "app/ThemeManager.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class ForestBackground : public QWidget {
    Q_OBJECT

public:
    explicit ForestBackground(ThemeManager* themeManager, QWidget* parent = nullptr);

    // The background a widget is drawn over: its nearest ForestBackground ancestor.
    static const ForestBackground* behind(const QWidget* widget);

    // The background's picture blurred with `radius`, at a quarter of the widget's size in device pixels:
    // drawn stretched over the widget's rect (smoothly) it is the blurred background.
    const QImage& blurredBackdrop(qreal radius) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const AppTheme& theme() const;
    void invalidate();

    QPointer<ThemeManager> m_themeManager;
    mutable QImage m_blurred;
    mutable qreal m_blurredRadius = -1;
};

class BrandBackground : public ForestBackground {
    Q_OBJECT

public:
    explicit BrandBackground(QWidget* parent = nullptr);
};
