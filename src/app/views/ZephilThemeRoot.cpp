#include "app/views/ZephilThemeRoot.h"

#include "app/Brand.h"
#include "app/IconContrast.h"
#include "app/views/TextStyle.h"
#include "platform/Icons.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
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

// The application's style with one mend: a menu is as wide as the headings of its sections, so that a long
// heading ("すぐ末尾に挿入(ブロック右クリックで位置指定挿入)") shows whole instead of being cut at the menu's
// edge. The base style sizes a heading by its height alone.
class MenuHeadingStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override {
        QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (type == CT_MenuItem && item && item->menuItemType == QStyleOptionMenuItem::Separator &&
            !item->text.isEmpty()) {
            // The heading's text with the base style's margin on either side, and room for the rule drawn
            // after it.
            const int margin = 5;
            const int rule = 12;
            size.setWidth(
                std::max(size.width(), item->fontMetrics.horizontalAdvance(item->text) + 2 * margin + rule));
        }
        return size;
    }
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
    if (qApp && !dynamic_cast<MenuHeadingStyle*>(QApplication::style())) {
        QApplication::setStyle(new MenuHeadingStyle());
    }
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
    const QColor previousInk = std::exchange(m_ink, theme.ink);
    for (QWidget* w : QApplication::allWidgets()) {
        // A font a screen set from the look's text styles takes the new look's typeface, at its own size
        // and weight; a font of another family (the fixed-width digits of a clock) stays as it is.
        if (!previous.isEmpty() && previous != m_family && w->testAttribute(Qt::WA_SetFont) &&
            w->font().family() == previous) {
            QFont f = w->font();
            f.setFamily(m_family);
            w->setFont(f);
        }
        if (previousInk.isValid() && previousInk.rgb() != m_ink.rgb() &&
            w->testAttribute(Qt::WA_SetPalette)) {
            followInk(w, previousInk);
        }
        w->update();
    }
}

void ZephilThemeRoot::followInk(QWidget* widget, const QColor& previousInk) const {
    // Text a screen coloured with the look's ink (at any opacity) takes the new ink at the same opacity;
    // text of any other colour (a warning's amber) stays as it is.
    QPalette p = widget->palette();
    bool changed = false;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            const QColor c = p.color(group, role);
            if (c.rgb() == previousInk.rgb()) {
                QColor ink = m_ink;
                ink.setAlphaF(c.alphaF());
                p.setColor(group, role, ink);
                changed = true;
            }
        }
    }
    if (changed) {
        widget->setPalette(p);
    }
}

ZephilThemeRoot& zephilTheme() {
    static ZephilThemeRoot* root = new ZephilThemeRoot(&ThemeManager::shared(), qApp);
    return *root;
}
