#pragma once

// Small controls the editor's bars and floating cluster share, all drawn in the current look's colours and
// repainted when the look changes:
//
//   SymbolButton   a circular button with one symbol (fill, outline and symbol colours given as roles)
//   BusySpinner    the small indeterminate progress indicator of the status slot
//   borderedStyle  the style sheet of the bars' bordered buttons
//   moveWithSaveDialog  the save panel that hands over an exported file
//
// Threads: main thread only.

#include <QAbstractButton>
#include <QColor>
#include <QWidget>
#include <functional>

class QTimer;

namespace EditorControls {

// The style sheet of a bordered button in the current look.
QString borderedStyle();
// Asks where to keep the exported `file` (the save dialog of its kind, SaveDialog) and moves it there; the
// new path, or empty when the user cancels. Throws what AudioExport::moveFile throws.
QString moveWithSaveDialog(QWidget* parent, const QString& file);

} // namespace EditorControls

class SymbolButton : public QAbstractButton {
    Q_OBJECT

public:
    struct Look {
        std::function<QColor()> fill;
        std::function<QColor()> stroke;
        std::function<QColor()> symbol;
        std::function<QColor()> fillBottom; // a top-to-bottom gradient when set
        int symbolSize = 18;
        bool glow = false;
    };

    SymbolButton(const QString& symbol, int diameter, Look look, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_diameter;
    Look m_look;
};

class BusySpinner : public QWidget {
    Q_OBJECT

public:
    explicit BusySpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* m_timer;
    int m_angle = 0;
};
