#pragma once

// The splash over the home window while it starts: the logo, the product name and the tagline on a fixed
// dark green gradient, whatever the look. The logo grows once from 92 % to 100 % in 0.7 seconds (ease-out)
// when the splash comes on screen. fadeOut() lets the home window take it away.

#include <QVariantAnimation>
#include <QWidget>

class SplashView : public QWidget {
    Q_OBJECT

public:
    explicit SplashView(QWidget* parent = nullptr);

    // The logo's scale now (0.92 before the growth, 1.0 after it).
    qreal logoScale() const { return m_scale; }
    bool isBreathing() const { return m_breathing; }

    // Fades the splash out (ease-out, 0.45 s by default), then hides and deletes it.
    void fadeOut(int milliseconds = 450);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool m_breathing = false;
    qreal m_scale = 0.92;
    QVariantAnimation m_growth;
};
