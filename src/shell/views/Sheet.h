#pragma once

// The sheets of the home window and the library screen: a window-modal dialog over the window holding one
// screen, with a "閉じる" button, deleted when it closes.
//
// Threads: main thread only.

#include <QSize>
#include <QString>

class QDialog;
class QWidget;

// Shows `content` in a new sheet over `window` and returns the sheet (it takes the content).
QDialog* presentSheet(QWidget* window, QWidget* content, const QString& title, QSize size = {560, 460});
// The same for a screen that brings its own buttons (onboarding, release notes): the content fills the
// sheet edge to edge, without the "閉じる" row.
QDialog* presentBareSheet(QWidget* window, QWidget* content, const QString& title, QSize size);
