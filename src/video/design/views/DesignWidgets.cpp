/*
 * Builds the small styled widgets of the design control panel and the three composite widgets
 * SectionCard, SliderRow and EmphasisChip. The free helpers each return a new widget with no
 * parent, and the caller places it. Their look comes from style sheets or palettes built from
 * Brand colours, with rgba turning colours into style-sheet text. SectionCard only reports header
 * clicks through toggled and never changes its own collapsed state, so the owner must build a new
 * card to fold or open it. SliderRow maps a double range onto a 0–1000 integer slider and re-emits
 * its moves and drags in that range. EmphasisChip picks a readable content colour for its fill and
 * paints itself as a capsule.
 */
#include "video/design/views/DesignWidgets.h"

#include "app/Brand.h"
#include "app/IconContrast.h"
#include "app/views/GlassSurfaces.h"
#include "app/views/TextStyle.h"
#include "platform/Icons.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace DesignWidgets {

namespace {

// Formats a colour as a style-sheet rgba() term: the channels are 0–255 integers and the alpha is
// the 0–1 fraction from alphaF. For example, opaque red gives rgba(255,0,0,1).
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

} // namespace

// The text colour is set through the palette's WindowText, not a style sheet, as ink blended to
// `opacity`; `small` picks caption2 over caption.
QLabel* note(const QString& text, double opacity, bool small) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(TextStyle::font(small ? TextStyle::Style::caption2 : TextStyle::Style::caption));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Brand::withOpacity(Brand::ink(), opacity));
    label->setPalette(pal);
    return label;
}

// A prominent button inverts the scheme: text and icon take canvasBottom and the background takes
// the full tint. A plain one keeps tinted text on the tint at 12 % with a 45 % border. The
// disabled rule ignores the tint and uses ink at 35 % and 6 %, so every disabled button made here
// looks alike.
QPushButton* button(const QString& text, const QString& symbol, const QColor& tint, bool prominent) {
    auto* b = new QPushButton(text);
    b->setFont(TextStyle::font(TextStyle::Style::caption, QFont::DemiBold));
    const QColor textColour = prominent ? Brand::canvasBottom() : tint;
    // No icon is set for an empty symbol, which gives a text-only button.
    if (!symbol.isEmpty()) {
        b->setIcon(QIcon(Icons::tinted(symbol, 14, textColour, 2.0)));
    }
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 7px;"
                       " padding: 4px 10px; }"
                       "QPushButton:disabled { color: %4; background: %5; border-color: %5; }")
            .arg(rgba(textColour), rgba(prominent ? tint : Brand::withOpacity(tint, 0.12)),
                 rgba(Brand::withOpacity(tint, prominent ? 1.0 : 0.45)),
                 rgba(Brand::withOpacity(Brand::ink(), 0.35)), rgba(Brand::withOpacity(Brand::ink(), 0.06))));
    return b;
}

// The button is icon-only, so the accessible name doubles as the tooltip; the 15-point icon sits
// in a fixed 38 by 38 square on the tint at 10 % with a 45 % border.
QPushButton* iconButton(const QString& symbol, const QColor& tint, const QString& accessibleName) {
    auto* b = new QPushButton();
    b->setFixedSize(38, 38);
    b->setIcon(QIcon(Icons::tinted(symbol, 15, tint, 2.0)));
    b->setIconSize(QSize(15, 15));
    b->setAccessibleName(accessibleName);
    b->setToolTip(accessibleName);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(rgba(Brand::withOpacity(tint, 0.10)), rgba(Brand::withOpacity(tint, 0.45))));
    return b;
}

// A 1-pixel QFrame whose colour comes from its style-sheet background, ink at 10 %.
QWidget* divider() {
    auto* line = new QFrame();
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(rgba(Brand::withOpacity(Brand::ink(), 0.1))));
    return line;
}

// Makes one checkable button per label inside a QButtonGroup, which keeps the choice exclusive and
// reports the clicked index. The summed label length picks the direction: "16:9" and "9:16" total
// 8 characters and sit in a row, while labels of 13 and 14 characters total 27 and stack into a
// column. A `selected` outside 0..size−1 leaves every button unchecked.
QWidget* segmented(const QStringList& labels, int selected, const std::function<void(int)>& onChoose,
                   int maximumWidth) {
    auto* row = new QWidget();
    qsizetype characters = 0;
    for (const QString& label : labels) {
        characters += label.size();
    }
    const bool stacked = characters > 16;
    QBoxLayout* layout = stacked ? static_cast<QBoxLayout*>(new QVBoxLayout(row)) : new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* group = new QButtonGroup(row);
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QPushButton(labels[i]);
        b->setCheckable(true);
        b->setChecked(i == selected);
        b->setFont(TextStyle::font(TextStyle::Style::caption, QFont::DemiBold));
        // Only the outer corners are rounded: the first button gets radius 7 on its left side and
        // the last on its right, so a single label gets both.
        const bool first = i == 0;
        const bool last = i == labels.size() - 1;
        b->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; padding: 4px 8px;"
                           " border-top-left-radius: %4px; border-bottom-left-radius: %4px;"
                           " border-top-right-radius: %5px; border-bottom-right-radius: %5px; }"
                           "QPushButton:checked { color: %6; background: %7; border-color: %7; }")
                .arg(rgba(Brand::withOpacity(Brand::ink(), 0.75)),
                     rgba(Brand::withOpacity(Brand::ink(), 0.05)),
                     rgba(Brand::withOpacity(Brand::ink(), 0.15)))
                .arg(first ? 7 : 0)
                .arg(last ? 7 : 0)
                .arg(rgba(Brand::canvasBottom()), rgba(Brand::leaf())));
        // Segments share the width they are given; a long label wraps the choice into a column instead.
        if (stacked) {
            // An Ignored horizontal policy lets a stacked segment shrink to the column's width
            // rather than holding the column open at its text width.
            b->setMinimumWidth(0);
            b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        }
        // The button's id is its index, which idClicked hands back to onChoose.
        group->addButton(b, i);
        layout->addWidget(b);
    }
    // onChoose is copied into the lambda, so the caller's function object need not outlive the
    // row. It runs on every click, including a click on the segment that is already checked.
    QObject::connect(group, &QButtonGroup::idClicked, row, [onChoose](int id) { onChoose(id); });
    // A horizontal row asks for its buttons' summed hint widths as its minimum, capped at 300.
    if (!stacked) {
        int wanted = 0;
        for (QAbstractButton* b : group->buttons()) {
            wanted += b->sizeHint().width();
        }
        row->setMinimumWidth(std::min(wanted, 300));
    }
    // Zero or a negative value leaves the maximum width unset.
    if (maximumWidth > 0) {
        row->setMaximumWidth(maximumWidth);
    }
    return row;
}

} // namespace DesignWidgets

// A ForestGlassPanel fills a margin-free outer layout; the panel stacks a flat header button above
// a body widget, and content() exposes the body's layout.
SectionCard::SectionCard(const QString& title, const QString& symbol, bool collapsed, QWidget* parent)
    : QFrame(parent), m_title(title), m_collapsed(collapsed) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* glass = new ForestGlassPanel(14, 0.13, this);
    outer->addWidget(glass);
    auto* stack = new QVBoxLayout(glass);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(10);

    m_header = new QPushButton(glass);
    m_header->setFlat(true);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setAccessibleName(title);
    m_header->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    // The header is a button with its own layout, so the icon, title and chevron labels make up
    // the button's face.
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(m_header);
    icon->setPixmap(Icons::tinted(symbol, 15, Brand::ink(), 2.0));
    auto* text = new QLabel(title, m_header);
    text->setFont(TextStyle::font(TextStyle::Style::subheadline, QFont::DemiBold));
    // The header's style sheet reaches its children: the colour is given the same way.
    text->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(DesignWidgets::rgba(Brand::ink())));
    // The chevron is fixed at construction: it points down for a folded card and up for an open
    // one.
    auto* chevron = new QLabel(m_header);
    chevron->setPixmap(
        Icons::tinted(collapsed ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up"), 11,
                      Brand::withOpacity(Brand::ink(), 0.4), 2.0));
    row->addWidget(icon);
    row->addWidget(text);
    row->addStretch();
    row->addWidget(chevron);
    m_header->setMinimumHeight(22);
    // Mouse-transparent labels let presses fall through to the header button, so the whole header
    // row is clickable.
    for (QLabel* l : {icon, text, chevron}) {
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    stack->addWidget(m_header);
    // A click only emits the title; m_collapsed and the body's visibility stay as built.
    connect(m_header, &QPushButton::clicked, this, [this] { emit toggled(m_title); });

    auto* body = new QWidget(glass);
    m_content = new QVBoxLayout(body);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(10);
    // A folded card still has an empty body layout; the body is hidden so nothing shows under the
    // header.
    body->setVisible(!collapsed);
    stack->addWidget(body);
}

namespace {

// The fixed 66-pixel, unwrapped name keeps the sliders of stacked rows aligned whatever the label
// length.
QLabel* sliderName(const QString& label) {
    auto* name = DesignWidgets::note(label, 0.7, false);
    name->setWordWrap(false);
    name->setFixedWidth(66);
    return name;
}

// A right-aligned, unwrapped value box of fixed width; its text stays empty until the row formats
// a value.
QLabel* sliderValue(int width, const QFont& font, double opacity) {
    auto* value = DesignWidgets::note(QString(), opacity, true);
    value->setWordWrap(false);
    value->setFont(font);
    value->setFixedWidth(width);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return value;
}

} // namespace

// Delegates to the private constructor with 10-pixel spacing and a 40-wide caption2 value label.
// The private constructor builds without a parent, so the parent is set afterwards.
SliderRow::SliderRow(const QString& label, double value, double low, double high,
                     std::function<QString(double)> format, QWidget* parent)
    : SliderRow(sliderName(label), label, value, low, high, std::move(format), 10,
                sliderValue(40, TextStyle::font(TextStyle::Style::caption2), 0.55)) {
    setParent(parent);
}

// Returns a row with no parent, led by a 9-point symbol in an 11-pixel label. Without a format
// there is no value label, and the row shows only the icon and the slider.
SliderRow* SliderRow::withIcon(const QString& symbol, const QString& accessibleName, double value, double low,
                               double high, std::function<QString(double)> format) {
    auto* icon = new QLabel();
    icon->setPixmap(Icons::tinted(symbol, 9, Brand::withOpacity(Brand::ink(), 0.5), 2.0));
    icon->setFixedWidth(11);
    QLabel* shown = nullptr;
    if (format) {
        // Digits of one width, so the value does not jitter while the slider moves.
        QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        digits.setPixelSize(9);
        shown = sliderValue(30, digits, 0.5);
    }
    return new SliderRow(icon, accessibleName, value, low, high, std::move(format), 6, shown);
}

SliderRow::SliderRow(QWidget* lead, const QString& accessibleName, double value, double low, double high,
                     std::function<QString(double)> format, int spacing, QLabel* valueLabel)
    : QWidget(nullptr), m_low(low), m_high(high), m_format(std::move(format)), m_value(valueLabel) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    m_slider = new QSlider(Qt::Horizontal, this);
    // The slider works in 1000 integer steps across [low, high]; value() and setValueForTesting
    // convert between steps and the range.
    m_slider->setRange(0, 1000);
    m_slider->setAccessibleName(accessibleName);
    row->addWidget(lead);
    row->addWidget(m_slider, 1);
    if (m_value) {
        row->addWidget(m_value);
    }
    const double span = high - low;
    // A non-finite value starts at low, and other values are clamped. For example, 0.3 in [0.1, 1]
    // gives round(0.2 / 0.9 × 1000) = 222. A zero-width range puts the slider at step 0.
    const double v = std::isfinite(value) ? std::clamp(value, low, high) : low;
    m_slider->setValue(span > 0 ? int(std::lround((v - low) / span * 1000)) : 0);
    if (m_value) {
        // The first text is set here because the setValue above ran before the valueChanged
        // connection existed, so no signal filled the label.
        m_value->setText(m_format(value));
    }
    // Each step is mapped back into the range, shown through the format and re-emitted. Keyboard
    // and programmatic moves emit as well as drags.
    connect(m_slider, &QSlider::valueChanged, this, [this](int) {
        const double v = this->value();
        if (m_value) {
            m_value->setText(m_format(v));
        }
        emit valueChanged(v);
    });
    // Press and release are forwarded unchanged as dragStarted and dragFinished, bracketing the
    // valueChanged emissions of a mouse drag.
    connect(m_slider, &QSlider::sliderPressed, this, &SliderRow::dragStarted);
    connect(m_slider, &QSlider::sliderReleased, this, &SliderRow::dragFinished);
}

// Lays the word and an 18-pixel flat remove button in a fixed-size row. setFill runs last because
// it colours m_text and m_remove, which must already exist.
EmphasisChip::EmphasisChip(const QString& word, const QColor& fill, QWidget* parent)
    : QWidget(parent), m_word(word) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 6, 5);
    row->setSpacing(4);
    m_text = new QLabel(word, this);
    m_text->setFont(TextStyle::font(TextStyle::Style::caption, QFont::DemiBold));
    m_remove = new QPushButton(this);
    m_remove->setFlat(true);
    m_remove->setIconSize(QSize(16, 16));
    m_remove->setFixedSize(18, 18);
    m_remove->setCursor(Qt::PointingHandCursor);
    m_remove->setAccessibleName(word + QStringLiteral(" を外す"));
    m_remove->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    row->addWidget(m_text);
    row->addWidget(m_remove);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The word stored at construction is emitted, so the listener learns which chip asked to be
    // removed.
    connect(m_remove, &QPushButton::clicked, this, [this] { emit removeRequested(m_word); });
    setFill(fill);
}

// Reduces a possibly translucent fill to the solid colour it makes over canvasBottom. It then
// returns the first of canvasBottom and ink whose blend over that solid meets
// IconContrast::minimum.
QColor EmphasisChip::contentColour(const QColor& fill) {
    const QColor solid = IconContrast::over(fill, Brand::canvasBottom());
    for (const QColor& candidate : {Brand::canvasBottom(), Brand::ink()}) {
        if (IconContrast::ratio(IconContrast::over(candidate, solid), solid) >= IconContrast::minimum) {
            return candidate;
        }
    }
    // A fill between the look's two colours: black or white, whichever stands out more (one always does).
    return IconContrast::ratio(Qt::black, solid) >= IconContrast::ratio(Qt::white, solid) ? QColor(Qt::black)
                                                                                          : QColor(Qt::white);
}

// Stores the fill and recolours the word through its palette. It re-tints the remove icon in the
// same content colour, then schedules a repaint for the new background.
void EmphasisChip::setFill(const QColor& fill) {
    m_fill = fill;
    const QColor content = contentColour(fill);
    QPalette pal = m_text->palette();
    pal.setColor(QPalette::WindowText, content);
    m_text->setPalette(pal);
    m_remove->setIcon(QIcon(Icons::tinted(QStringLiteral("xmark.circle.fill"), 16, content, 2.0)));
    update();
}

// Paints only the background; with a corner radius of half the height the rectangle becomes a
// capsule, so a 28-pixel-tall chip gets 14-pixel ends. The label and button paint on top as
// children.
void EmphasisChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_fill);
    const QRectF r = QRectF(rect());
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

// Maps the step back linearly, so step 500 in [0, 0.5] gives 0.25; values are quantised to a
// thousandth of the span.
double SliderRow::value() const {
    return m_low + (m_high - m_low) * m_slider->value() / 1000.0;
}

// Uses the constructor's mapping without its finite check; setValue emits valueChanged like a user
// move whenever the step changes.
void SliderRow::setValueForTesting(double value) {
    const double span = m_high - m_low;
    m_slider->setValue(span > 0 ? int(std::lround((std::clamp(value, m_low, m_high) - m_low) / span * 1000))
                                : 0);
}
