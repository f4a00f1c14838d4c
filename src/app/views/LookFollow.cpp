/*
 * Applies look-dependent settings to widgets now, and again on each themeIDChanged of the shared
 * ThemeManager. The keyed helpers attach their connection to a named child QObject of the widget.
 * Deleting that child ends the rule, and a second call with the same key replaces the first.
 */
#include "app/views/LookFollow.h"

#include "app/ThemeManager.h"
#include "app/views/TextStyle.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPalette>

namespace {

// One rule kept on a widget under a name; a second rule of the same name replaces the first.
void followKeyed(QWidget* widget, const char* key, std::function<void()> restyle) {
    const QString name = QStringLiteral("lookFollow:") + QLatin1String(key);
    // Deleting the old holder removes its connection, because the holder is the connection's
    // context; with no holder, findChild returns null and the delete does nothing.
    delete widget->findChild<QObject*>(name, Qt::FindDirectChildrenOnly);
    auto* holder = new QObject(widget);
    holder->setObjectName(name);
    LookFollow::follow(holder, std::move(restyle));
}

} // namespace

namespace LookFollow {

void follow(QObject* owner, std::function<void()> restyle) {
    // Runs once before connecting, so the setting is in place immediately.
    restyle();
    // owner is the context object: the connection goes away when owner is destroyed.
    QObject::connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, owner,
                     [restyle = std::move(restyle)] { restyle(); });
}

void styleSheet(QWidget* widget, std::function<QString()> make) {
    followKeyed(widget, "styleSheet", [widget, make = std::move(make)] { widget->setStyleSheet(make()); });
}

void textColour(QWidget* widget, std::function<QColor()> colour) {
    followKeyed(widget, "textColour", [widget, colour = std::move(colour)] {
        QPalette p = widget->palette();
        const QColor c = colour();
        p.setColor(QPalette::WindowText, c);
        // Both roles are set, so labels (WindowText) and editable text (Text) take the colour.
        p.setColor(QPalette::Text, c);
        widget->setPalette(p);
    });
}

void symbol(QLabel* label, const QString& symbolName, int size, std::function<QColor()> colour) {
    followKeyed(label, "symbolImage", [label, symbolName, size, colour = std::move(colour)] {
        // Reads the label's device pixel ratio again on each change of look.
        label->setPixmap(SymbolIcon::pixmap(symbolName, size, colour(), label->devicePixelRatioF()));
    });
}

void symbol(QAbstractButton* button, const QString& symbolName, int size, std::function<QColor()> colour) {
    followKeyed(button, "symbolImage", [button, symbolName, size, colour = std::move(colour)] {
        button->setIcon(QIcon(SymbolIcon::pixmap(symbolName, size, colour(), button->devicePixelRatioF())));
    });
}

} // namespace LookFollow
