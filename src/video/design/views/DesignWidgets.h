#pragma once

// The building blocks of the design screen's control panel: the collapsible section card, the labelled
// slider row, the category chip and a few small helpers for captions, hints and icon buttons.
//
// Threads: main thread.

#include <QColor>
#include <QFrame>
#include <QPushButton>
#include <QString>
#include <functional>

class QLabel;
class QSlider;
class QVBoxLayout;

namespace DesignWidgets {

// A caption-size label in `ink` at `opacity`, wrapping.
QLabel* note(const QString& text, double opacity = 0.55, bool small = true);
// A bordered small button with an optional symbol; `tint` colours its text and border, `prominent` fills it.
QPushButton* button(const QString& text, const QString& symbol, const QColor& tint, bool prominent = false);
// A square icon button (40 points) with a symbol in `tint`.
QPushButton* iconButton(const QString& symbol, const QColor& tint, const QString& accessibleName);
// A thin divider in ink at 10 %.
QWidget* divider();
// A segmented choice: one checkable button per label; `onChoose` gets the index. Returns the row.
QWidget* segmented(const QStringList& labels, int selected, const std::function<void(int)>& onChoose,
                   int maximumWidth = 0);

} // namespace DesignWidgets

// A glass card with a header that collapses its content. The content is built only while expanded.
class SectionCard : public QFrame {
    Q_OBJECT

public:
    SectionCard(const QString& title, const QString& symbol, bool collapsed, QWidget* parent = nullptr);
    QVBoxLayout* content() const { return m_content; }
    bool isCollapsed() const { return m_collapsed; }
    QPushButton* header() const { return m_header; }
    const QString& title() const { return m_title; }

signals:
    void toggled(const QString& title);

private:
    QString m_title;
    bool m_collapsed;
    QPushButton* m_header = nullptr;
    QVBoxLayout* m_content = nullptr;
};

// One emphasis word: the word and its remove button on a capsule filled with the emphasis colour, so the
// chips preview how the words will stand out. They are written in the canvas colour of the look, or where
// that does not stand out on the fill (a light look's pale canvas colour on yellow) in its ink, or else in
// black or white.
class EmphasisChip : public QWidget {
    Q_OBJECT

public:
    EmphasisChip(const QString& word, const QColor& fill, QWidget* parent = nullptr);
    QColor fill() const { return m_fill; }
    void setFill(const QColor& fill);
    // The colour of the word and its remove button on `fill`.
    static QColor contentColour(const QColor& fill);

signals:
    void removeRequested(const QString& word);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_word;
    QColor m_fill;
    QLabel* m_text = nullptr;
    QPushButton* m_remove = nullptr;
};

// Label (66 points), continuous slider over [low, high], formatted value (40 points). The icon form of a
// list row leads with a small symbol instead (spacing 6) and shows its value, when it has a format, at
// 9 points in a 30-point box.
class SliderRow : public QWidget {
    Q_OBJECT

public:
    SliderRow(const QString& label, double value, double low, double high,
              std::function<QString(double)> format, QWidget* parent = nullptr);
    static SliderRow* withIcon(const QString& symbol, const QString& accessibleName, double value, double low,
                               double high, std::function<QString(double)> format = {});
    double value() const;
    // Moves the slider as a drag would (the value is clamped to the range).
    void setValueForTesting(double value);
    QSlider* slider() const { return m_slider; }
    // The shown value; null when the row shows none.
    QLabel* valueLabel() const { return m_value; }

signals:
    void valueChanged(double value);
    void dragStarted();
    void dragFinished();

private:
    SliderRow(QWidget* lead, const QString& accessibleName, double value, double low, double high,
              std::function<QString(double)> format, int spacing, QLabel* valueLabel);

    double m_low;
    double m_high;
    std::function<QString(double)> m_format;
    QSlider* m_slider = nullptr;
    QLabel* m_value = nullptr;
};
