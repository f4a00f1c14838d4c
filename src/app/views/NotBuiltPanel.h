#pragma once

// A quiet stand-in for a screen that is not built yet: its symbol, its name and a short note, centred in
// the ink of the current look. A screen whose subsystem has not landed shows this panel at the place where
// it will appear, so the way to it already works.
//
// Threads: main thread only.

#include <QString>
#include <QWidget>

class NotBuiltPanel : public QWidget {
    Q_OBJECT

public:
    // The note every panel gives unless its screen says more.
    static QString defaultNote() { return QStringLiteral("この画面はまだありません"); }

    NotBuiltPanel(const QString& symbol, const QString& title, const QString& note = defaultNote(),
                  QWidget* parent = nullptr);

    const QString& title() const { return m_title; }

private:
    QString m_title;
};
