#pragma once

// A small preview card of one look, drawn from its palette alone: whatever the current look is, the swatch
// shows its own.

#include "app/AppTheme.h"

#include <QWidget>

class ThemeSwatch : public QWidget {
    Q_OBJECT

public:
    static constexpr int swatchWidth = 118;
    static constexpr int swatchHeight = 84;

    explicit ThemeSwatch(const AppTheme& theme, QWidget* parent = nullptr);
    const AppTheme& theme() const { return m_theme; }
    // The corner radius of the miniature card (8 × the palette's corner scale).
    qreal miniatureCornerRadius() const { return 8 * m_theme.cornerScale; }

    // Paints a swatch of `theme` with its top-left corner at the painter's origin.
    static void paint(QPainter& painter, const AppTheme& theme);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppTheme m_theme;
};
