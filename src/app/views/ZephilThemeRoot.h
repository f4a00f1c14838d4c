#pragma once

// Styles the whole application by the current look: the accent (selection and links) from the look's
// light accent, the typeface of its font design, and a dark or light palette. It follows the
// ThemeManager it observes, so a change of look restyles every open window at once: the palette, the
// typeface of every font a screen set from the look's text styles, and every text colour a screen set from
// the look's ink. Other colours a screen set once from the look follow through LookFollow.
//
// zephilTheme() installs the one root on the shared ThemeManager; calling it again does nothing more.

#include "app/ThemeManager.h"

#include <QPalette>
#include <QPointer>

class QWidget;

class ZephilThemeRoot : public QObject {
    Q_OBJECT

public:
    explicit ZephilThemeRoot(ThemeManager* themeManager, QObject* parent = nullptr);

    // The palette and the application font of a look.
    static QPalette palette(const AppTheme& theme);
    static QFont applicationFont(const AppTheme& theme);

    // Applies the observed look to the application and repaints every widget.
    void apply();

private:
    void followInk(QWidget* widget, const QColor& previousInk) const;

    QPointer<ThemeManager> m_themeManager;
    // The typeface and the ink last applied.
    QString m_family;
    QColor m_ink;
};

// Installs the root on the shared look (once) and returns it.
ZephilThemeRoot& zephilTheme();
