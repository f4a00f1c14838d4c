#pragma once

// Keeping what a screen set from the current look in step with it.
//
// The application palette, the looks' typefaces and everything painted from Brand at paint time follow a
// change of look by themselves. What a screen sets once while it is built does not: a style sheet with the
// look's colours in it, a label's text colour, a symbol drawn into a pixmap. These helpers set such a thing
// now and set it again after every change of look, for as long as the widget lives, so every open screen
// takes the new look at once.
//
// A keyed setter (style sheet, text colour) replaces what an earlier call of the same kind set on the same
// widget: a screen may call it again with another rule (a selected state) and the old rule stops.
//
// Threads: main thread only.

#include <QColor>
#include <QString>
#include <functional>

class QAbstractButton;
class QLabel;
class QObject;
class QWidget;

namespace LookFollow {

// Runs `restyle` now and after every change of look while `owner` lives.
void follow(QObject* owner, std::function<void()> restyle);

// The style sheet `make` builds, set on `widget` now and after every change of look.
void styleSheet(QWidget* widget, std::function<QString()> make);

// The colour of `widget`'s text (its window-text and text roles) from `colour`, now and after every change.
void textColour(QWidget* widget, std::function<QColor()> colour);

// A symbol in `colour`, `size` pixels square, as `label`'s picture or `button`'s icon.
void symbol(QLabel* label, const QString& symbolName, int size, std::function<QColor()> colour);
void symbol(QAbstractButton* button, const QString& symbolName, int size, std::function<QColor()> colour);

} // namespace LookFollow
