#pragma once

// Small pieces the hosting screens share: styled labels, the square symbol badge, capsule buttons, the
// on/off switch, artwork with its placeholder, the gradient hero background, copying to the clipboard and
// the confirmation before a destructive action.
//
// Threads: main thread only.

#include "app/views/TextStyle.h"

#include <QAbstractButton>
#include <QColor>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace HostingWidgets {

QLabel* label(const QString& text, TextStyle::Style style, std::optional<QFont::Weight> weight = std::nullopt,
              QColor colour = QColor(), QWidget* parent = nullptr);
// The symbol drawn in `colour`, `size` pixels square.
QLabel* symbol(const QString& name, int size, const QColor& colour, QWidget* parent = nullptr);
// The symbol in the callout size, tinted, centred on a 36 × 36 rounded square of the tint at 12 %.
QWidget* iconBadge(const QString& symbolName, const QColor& tint, QWidget* parent = nullptr);
// A thin divider, inset on the leading edge.
QWidget* divider(int leadingInset = 0, QWidget* parent = nullptr);
// A sheet's top bar: the close button (named `closeName`, calling `onClose`) at the leading edge, then room.
QHBoxLayout* sheetBar(QWidget* parent, const QString& closeName, std::function<void()> onClose);
// The secondary and tertiary text colours of the current look.
QColor secondary();
QColor tertiary();

// Puts `text` on the clipboard as plain text, after clearing it.
void copyText(const QString& text);

// Asks before a destructive action; the safe answer is the default. Tests replace the question.
using Confirmation = std::function<bool(QWidget* parent, const QString& question, const QString& action)>;
bool confirm(QWidget* parent, const QString& question, const QString& action);
void setConfirmation(Confirmation confirmation);

} // namespace HostingWidgets

// A capsule button: prominent (white on the accent, with its shadow) or glass (ink on the look's pill).
class PillButton : public QAbstractButton {
    Q_OBJECT

public:
    PillButton(const QString& title, const QString& symbolName, bool prominent, QWidget* parent = nullptr);
    void setFill(const QColor& fill, const QColor& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    bool m_prominent;
    QColor m_fill;
    QColor m_textColour;
    QMargins m_padding{16, 11, 16, 11};
};

// An on/off switch drawn as a capsule with a knob.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr, bool mini = false);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_mini;
};

// A show's artwork: the picture loaded from its address (https only, through the shared loader), or the
// placeholder (a gradient with the waveform symbol) while it loads, on failure and without an address. A
// local file may be shown instead (a chosen, not yet uploaded image).
class ArtworkView : public QWidget {
    Q_OBJECT

public:
    enum class Placeholder { list, dashboard };

    ArtworkView(int side, qreal cornerRadius, Placeholder placeholder, QWidget* parent = nullptr);
    // Loads `address` (nothing or an unparsable address keeps the placeholder).
    void setAddress(const std::optional<QString>& address);
    // Shows the file when it decodes; an empty path goes back to the address.
    void setLocalFile(const QString& path);
    bool showsPicture() const { return !m_image.isNull(); }
    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_side;
    qreal m_cornerRadius;
    Placeholder m_placeholder;
    QImage m_image;
    QImage m_local;
    QString m_address;
};

// The hero background: a diagonal gradient from the deep accent to the accent with two soft glows; the
// content is laid on it. Clipped to a rounded rectangle with continuous corners.
class HeroBackground : public QWidget {
    Q_OBJECT

public:
    HeroBackground(qreal cornerRadius, QColor from, QColor to, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_cornerRadius;
    QColor m_from;
    QColor m_to;
};

// A fixed-height coloured capsule or rounded box behind a child row (badges, chips, code boxes).
class TintedBox : public QWidget {
    Q_OBJECT

public:
    TintedBox(QColor fill, qreal cornerRadius, QWidget* parent = nullptr, QColor stroke = QColor(),
              bool dashed = false);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    qreal m_cornerRadius; // < 0: capsule
    QColor m_stroke;
    bool m_dashed;
};
