#include "app/views/ZephilThemeRoot.h"

#include "app/Brand.h"
#include "app/IconContrast.h"
#include "app/views/TextStyle.h"
#include "platform/Icons.h"

#include <QApplication>
#include <QWidget>
#include <utility>

namespace {

// The widget classes a desktop's platform theme may give fonts of their own (message boxes, menus, item
// views of the file dialog, …): they take the look's typeface too, each at the size the desktop gave it.
const char* const themedFontClasses[] = {
    "QMenu",          "QMenuBar",         "QMenuItem",
    "QMessageBox",    "QLabel",           "QTipLabel",
    "QStatusBar",     "QPushButton",      "QCheckBox",
    "QRadioButton",   "QToolButton",      "QAbstractItemView",
    "QListView",      "QHeaderView",      "QListBox",
    "QComboMenuItem", "QComboLineEdit",   "QSmallFont",
    "QMiniFont",      "QDockWidgetTitle", "QMdiSubWindowTitleBar",
};

} // namespace

ZephilThemeRoot::ZephilThemeRoot(ThemeManager* themeManager, QObject* parent)
    : QObject(parent), m_themeManager(themeManager) {
    connect(themeManager, &ThemeManager::themeIDChanged, this, &ZephilThemeRoot::apply);
    // Icons in the colour a screen asks for, made legible on the surfaces of the look in force when drawn.
    Icons::setColourPolicy([manager = QPointer<ThemeManager>(themeManager)](const QColor& colour) {
        return manager ? IconContrast::legible(colour, manager->theme()) : colour;
    });
    // Qt's own file and message dialogs rather than the desktop's: those draw in the look, like the rest.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    apply();
}

QPalette ZephilThemeRoot::palette(const AppTheme& t) {
    auto mix = [](const QColor& a, const QColor& b, double f) {
        return QColor::fromRgbF(float(a.redF() * (1 - f) + b.redF() * f),
                                float(a.greenF() * (1 - f) + b.greenF() * f),
                                float(a.blueF() * (1 - f) + b.blueF() * f));
    };
    QPalette p;
    const QColor ink = t.ink;
    const QColor window = t.isDark ? t.bgBottom : t.bgMid;
    const QColor base = t.isDark ? mix(t.bgBottom, t.ink, 0.06) : QColor(Qt::white);
    const QColor button = t.isDark ? mix(t.bgMid, t.ink, 0.12) : mix(t.bgMid, t.ink, 0.05);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Window, window);
        p.setColor(g, QPalette::WindowText, ink);
        p.setColor(g, QPalette::Base, base);
        p.setColor(g, QPalette::AlternateBase, mix(base, ink, 0.04));
        p.setColor(g, QPalette::Text, ink);
        p.setColor(g, QPalette::Button, button);
        p.setColor(g, QPalette::ButtonText, ink);
        p.setColor(g, QPalette::BrightText, Qt::white);
        p.setColor(g, QPalette::Highlight, t.accentLight);
        p.setColor(g, QPalette::HighlightedText, t.isDark ? t.bgBottom : QColor(Qt::white));
        p.setColor(g, QPalette::Link, t.accentLight);
        p.setColor(g, QPalette::LinkVisited, t.accentDeep);
        p.setColor(g, QPalette::ToolTipBase, base);
        p.setColor(g, QPalette::ToolTipText, ink);
        p.setColor(g, QPalette::PlaceholderText, Brand::withOpacity(ink, 0.5));
        p.setColor(g, QPalette::Light, mix(button, Qt::white, 0.3));
        p.setColor(g, QPalette::Midlight, mix(button, Qt::white, 0.15));
        p.setColor(g, QPalette::Mid, mix(button, Qt::black, 0.2));
        p.setColor(g, QPalette::Dark, mix(button, Qt::black, 0.4));
        p.setColor(g, QPalette::Shadow, Qt::black);
    }
    const QColor disabled = Brand::withOpacity(ink, 0.4);
    p.setColor(QPalette::Disabled, QPalette::Window, window);
    p.setColor(QPalette::Disabled, QPalette::Base, base);
    p.setColor(QPalette::Disabled, QPalette::Button, button);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabled);
    }
    return p;
}

QFont ZephilThemeRoot::applicationFont(const AppTheme& theme) {
    QFont f = QApplication::font();
    f.setFamily(TextStyle::family(theme.fontDesign));
    return f;
}

void ZephilThemeRoot::apply() {
    if (!m_themeManager || !qApp) {
        return;
    }
    const AppTheme& theme = m_themeManager->theme();
    QApplication::setPalette(palette(theme));
    const QFont font = applicationFont(theme);
    QApplication::setFont(font);
    for (const char* className : themedFontClasses) {
        QFont classFont = QApplication::font(className);
        if (classFont.family() != font.family()) {
            classFont.setFamily(font.family());
            QApplication::setFont(classFont, className);
        }
    }
    const QString previous = std::exchange(m_family, font.family());
    for (QWidget* w : QApplication::allWidgets()) {
        // A font a screen set from the look's text styles takes the new look's typeface, at its own size
        // and weight; a font of another family (the fixed-width digits of a clock) stays as it is.
        if (!previous.isEmpty() && previous != m_family && w->testAttribute(Qt::WA_SetFont) &&
            w->font().family() == previous) {
            QFont f = w->font();
            f.setFamily(m_family);
            w->setFont(f);
        }
        w->update();
    }
}

ZephilThemeRoot& zephilTheme() {
    static ZephilThemeRoot* root = new ZephilThemeRoot(&ThemeManager::shared(), qApp);
    return *root;
}
