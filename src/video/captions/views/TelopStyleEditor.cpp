/*
 * Builds the style panel for one root, the captions' telop style or the topic title's style, as
 * one row per entry of TelopStyleControls::all(), in that order. Every row that shows a value
 * registers a syncer in m_syncers. refresh() reads the style from a copy of the project, runs each
 * syncer with m_refreshing set, and shows only the rows whose ids shownIDs returns. A user's edit
 * goes through write(), which mutates the document. The document's projectChanged signal then
 * calls refresh(), so the controls always show the stored style rather than their own state,
 * including after an undo. m_refreshing keeps the signals that syncers raise while setting widgets
 * from writing back.
 */
#include "video/captions/views/TelopStyleEditor.h"

#include "app/Brand.h"
#include "app/views/TextStyle.h"
#include "model/Color.h"
#include "platform/DomainError.h"
#include "video/captions/TelopPresets.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

using namespace TelopStyleControls;

namespace {

// Sliders run over the integer steps 0…1000, mapped linearly onto the control's minimum…maximum;
// for a range of 0…2, step 250 is 0.5.
constexpr int sliderSteps = 1000;

// A label in the given text style and weight, its WindowText set to the brand ink at `inkOpacity`.
QLabel* textLabel(const QString& text, TextStyle::Style style, QFont::Weight weight, double inkOpacity,
                  QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(TextStyle::font(style, weight));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Brand::withOpacity(Brand::ink(), inkOpacity));
    label->setPalette(pal);
    return label;
}

// Parses a hex colour; a string that does not parse gives `fallback` (white unless another is
// given).
QColor colourOf(const QString& hex, QColor fallback = Qt::white) {
    const auto c = Color::fromHex(hex);
    return c ? c->toQColor() : fallback;
}

// One preset chip: a swatch of its text and band colours over its name.
class PresetChip : public QAbstractButton {
public:
    // The chip is this swatch, a 5 px gap and a 14 px line for the name, so its fixed height is
    // 65.
    static constexpr int swatchWidth = 76;
    static constexpr int swatchHeight = 46;

    // The object name is the preset's id; the presets syncer matches it against the style's
    // presetID to mark the chosen chip.
    PresetChip(const TelopPreset& preset, QWidget* parent) : QAbstractButton(parent), m_preset(preset) {
        setObjectName(preset.id);
        setFixedSize(swatchWidth, swatchHeight + 5 + 14);
        setCursor(Qt::PointingHandCursor);
        setToolTip(preset.name);
    }
    // Stores the state for painting, mirrors it in the "selected" property so it can be queried,
    // and repaints.
    void setSelected(bool selected) {
        m_selected = selected;
        setProperty("selected", selected);
        update();
    }

protected:
    // Paints the canvas gradient, an optional band, the sample "あア" in the preset's colours, a
    // motion mark, the border and the name below.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const TelopStyle& s = m_preset.style;
        const QRectF swatch(0, 0, swatchWidth, swatchHeight);
        QPainterPath path;
        path.addRoundedRect(swatch, 7, 7);
        QLinearGradient g(swatch.topLeft(), swatch.bottomLeft());
        g.setColorAt(0, Brand::videoCanvasTop());
        g.setColorAt(1, Brand::videoCanvasBottom());
        p.fillPath(path, g);
        // The sample's weight follows the preset's bold flag: ExtraBold when set, DemiBold
        // otherwise.
        QFont f = TextStyle::font(TextStyle::Style::headline, s.bold ? QFont::ExtraBold : QFont::DemiBold);
        f.setPixelSize(15);
        const QString sample = QStringLiteral("あア");
        const QFontMetricsF fm(f);
        // The sample padded 6 across and 2 down, centred; a band lies under exactly that box.
        const QSizeF padded(fm.horizontalAdvance(sample) + 12, fm.height() + 4);
        const QRectF sampleBox(swatch.center().x() - padded.width() / 2,
                               swatch.center().y() - padded.height() / 2, padded.width(), padded.height());
        // A band is drawn for any band kind but none; its colour falls back to black when the hex
        // does not parse, and its opacity is clamped to 0…1.
        if (s.band != TelopStyle::Band::none) {
            QPainterPath bp;
            bp.addRoundedRect(sampleBox, 3, 3);
            QColor bc = colourOf(s.bandColorHex, Qt::black);
            bc.setAlphaF(float(std::clamp(s.bandOpacity, 0.0, 1.0)));
            p.fillPath(bp, bc);
        }
        p.setFont(f);
        p.setPen(colourOf(s.textColorHex));
        p.drawText(sampleBox, Qt::AlignCenter, sample);
        // Presets that define motion get an 8 px sparkles mark inset 3 px from the swatch's
        // bottom-left corner.
        if (m_preset.definesMotion()) {
            SymbolIcon::paint(p, QRectF(3, swatchHeight - 3 - 8, 8, 8), QStringLiteral("sparkles"),
                              Brand::amber());
        }
        // The selected chip gets a 2 px leaf border, others a faint 1 px one. The rect is inset by
        // half the line and the radius reduced by the same amount, so the stroke stays inside the
        // swatch and follows its corner.
        const double line = m_selected ? 2 : 1;
        p.setPen(QPen(m_selected ? Brand::leaf() : Brand::withOpacity(Brand::ink(), 0.15), line));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(swatch.adjusted(line / 2, line / 2, -line / 2, -line / 2), 7 - line / 2,
                          7 - line / 2);
        QFont nf = TextStyle::font(TextStyle::Style::caption2, m_selected ? QFont::Bold : QFont::Normal);
        nf.setPixelSize(9); // small beside the swatch; the whole name shows on its tooltip
        p.setFont(nf);
        p.setPen(m_selected ? Brand::leafBright() : Brand::withOpacity(Brand::ink(), 0.6));
        // The name is elided at the swatch's width; the tooltip carries it in full.
        p.drawText(QRectF(0, swatchHeight + 5, swatchWidth, 14), Qt::AlignCenter,
                   QFontMetricsF(nf).elidedText(m_preset.name, Qt::ElideRight, swatchWidth));
    }

private:
    TelopPreset m_preset;
    bool m_selected = false;
};

// A colour well: the label at the leading edge and the colour's swatch at the trailing one; a click opens the
// colour dialog without opacity.
class ColourWell : public QAbstractButton {
public:
    // Expands across its row at a fixed height; the text is the label shown and also the colour
    // dialog's title.
    ColourWell(const QString& label, QWidget* parent) : QAbstractButton(parent) {
        setText(label);
        setFont(TextStyle::font(TextStyle::Style::subheadline));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setColour(const QColor& colour) {
        m_colour = colour;
        update();
    }
    QColor colour() const { return m_colour; }
    // The text's width plus 40 leaves room for the 22 px well and its gaps; the height is at least
    // 24 so the well always fits.
    QSize sizeHint() const override {
        return QSize(QFontMetrics(font()).horizontalAdvance(text()) + 40,
                     std::max(QFontMetrics(font()).height(), 24));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(font());
        p.setPen(Brand::ink());
        // The text ends 32 px before the right edge; the well is a 22 px square 4 px from the
        // right edge, centred vertically, and its circle is inset 2 px.
        p.drawText(QRectF(0, 0, width() - 32, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        const QRectF well(width() - 26, (height() - 22) / 2.0, 22, 22);
        p.setPen(QPen(Brand::withOpacity(Brand::ink(), 0.3), 1));
        p.setBrush(m_colour);
        p.drawEllipse(well.adjusted(2, 2, -2, -2));
    }

private:
    QColor m_colour;
};

} // namespace

// The rows are built once, before the first refresh. Later every project change refreshes them,
// whether it comes from this panel, from elsewhere or from undo.
TelopStyleEditor::TelopStyleEditor(CorvaleDocument* document, QUndoStack* undoManager, Root root,
                                   bool supportsKaraoke, QWidget* parent)
    : QWidget(parent), m_document(document), m_undoManager(undoManager), m_root(root),
      m_supportsKaraoke(supportsKaraoke) {
    build();
    if (document) {
        connect(document, &CorvaleDocument::projectChanged, this, &TelopStyleEditor::refresh);
    }
    refresh();
}

// Returns a reference into the given project, so write() can change the style in place inside the
// mutation; any root but captions means the topic title.
TelopStyle& TelopStyleEditor::styleIn(CorvaleProject& project, Root root) {
    return root == Root::captions ? project.videoDesign.telop : project.videoDesign.topicTitle.style;
}

// Without a document, a default style. The project is copied because styleIn needs a mutable
// project.
TelopStyle TelopStyleEditor::style() const {
    if (!m_document) {
        return {};
    }
    CorvaleProject copy = m_document->project();
    return styleIn(copy, m_root);
}

// Ignored while refresh() is setting widgets. The undo stack is passed only to controls whose undo
// flag is set, so the others change the project without an undo step.
void TelopStyleEditor::write(const Control& control, const std::function<void(TelopStyle&)>& change) {
    if (!m_document || m_refreshing) {
        return;
    }
    m_document->mutate(control.undo ? m_undoManager : nullptr,
                       [&](CorvaleProject& p) { change(styleIn(p, m_root)); });
}

// The row widget for a control id; null for an id that has no row.
QWidget* TelopStyleEditor::control(const QString& id) const {
    return m_rows.value(id);
}

// True only for a row that exists and is not explicitly hidden; it does not check whether the
// panel itself is visible.
bool TelopStyleEditor::isShown(const QString& id) const {
    QWidget* row = m_rows.value(id);
    return row && !row->isHidden();
}

// Only slider rows have a "value" child, so every other id gives an empty string.
QString TelopStyleEditor::valueText(const QString& id) const {
    QWidget* row = m_rows.value(id);
    auto* value = row ? row->findChild<QLabel*>(QStringLiteral("value")) : nullptr;
    return value ? value->text() : QString();
}

QList<QWidget*> TelopStyleEditor::chips() const {
    return m_chips;
}

// Unknown ids, and controls without a numeric setter, are ignored.
void TelopStyleEditor::setValue(const QString& id, double value) {
    if (const Control* c = TelopStyleControls::find(id); c && c->set) {
        write(*c, [&](TelopStyle& s) { c->set(s, value); });
    }
}

// An invalid colour is ignored; a valid one is stored as its hex string.
void TelopStyleEditor::setColour(const QString& id, const QColor& colour) {
    if (const Control* c = TelopStyleControls::find(id); c && c->setColour && colour.isValid()) {
        write(*c, [&](TelopStyle& s) { c->setColour(s, Color::fromQColor(colour).hexString()); });
    }
}

// Replaces the whole style with the preset applied to it, using the "presets" control's undo flag;
// nothing happens when either lookup fails.
void TelopStyleEditor::applyPreset(const QString& presetID) {
    const auto preset = TelopPresets::find(presetID);
    const Control* chips = TelopStyleControls::find(QStringLiteral("presets"));
    if (preset && chips) {
        write(*chips, [&](TelopStyle& s) { s = TelopPresets::apply(s, *preset); });
    }
}

// Returns true only when the import succeeds. A DomainError gives its localized description and
// any other std::exception its what() text. The message shows in one window-modal box, created on
// the first failure and reused after that; the stored message is cleared when the box is closed.
bool TelopStyleEditor::importBandImage(const QString& sourcePath) {
    if (!m_document) {
        return false;
    }
    try {
        m_document->importTelopBandImage(sourcePath, m_root, m_undoManager);
        return true;
    } catch (const DomainError& error) {
        m_bandImportError = error.localizedDescription();
    } catch (const std::exception& error) {
        m_bandImportError = QString::fromUtf8(error.what());
    }
    if (!m_alert) {
        m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("素材帯の取り込み"), QString(),
                                  QMessageBox::NoButton, this);
        m_alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
        m_alert->setWindowModality(Qt::WindowModal);
        connect(m_alert, &QMessageBox::finished, this, [this] { m_bandImportError.clear(); });
    }
    m_alert->setText(m_bandImportError);
    m_alert->open();
    return false;
}

// Removes the band image of this editor's root through the undo stack.
void TelopStyleEditor::removeBandImage() {
    if (m_document) {
        m_document->removeTelopBandImage(m_root, m_undoManager);
    }
}

// Rows are stacked with 10 px spacing and a stretch at the end, so they sit at the top of the
// panel.
void TelopStyleEditor::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    for (const Control& c : TelopStyleControls::all()) {
        QWidget* row = nullptr;
        const QString id = c.id;
        switch (c.kind) {
        case Kind::title:
            row = textLabel(c.label, TextStyle::Style::caption, QFont::DemiBold, 0.6, this);
            break;
        case Kind::note: {
            auto* note = textLabel(c.label, TextStyle::Style::caption2, QFont::Normal, 0.45, this);
            note->setWordWrap(true);
            row = note;
            break;
        }
        case Kind::divider: {
            auto* line = new QFrame(this);
            line->setFixedHeight(1);
            line->setAutoFillBackground(true);
            QPalette pal = line->palette();
            pal.setColor(QPalette::Window, Brand::withOpacity(Brand::ink(), 0.1));
            line->setPalette(pal);
            row = line;
            break;
        }
        // The preset chips in one horizontal row inside a scroll area with both bars off and a
        // clear background. Which presets are offered depends on whether karaoke is supported.
        case Kind::chips: {
            auto* scroll = new QScrollArea(this);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            QPalette clear = scroll->palette();
            clear.setColor(QPalette::Window, Qt::transparent);
            scroll->setPalette(clear);
            scroll->viewport()->setAutoFillBackground(false);
            auto* strip = new QWidget(scroll);
            strip->setAutoFillBackground(false);
            auto* chipRow = new QHBoxLayout(strip);
            chipRow->setContentsMargins(0, 7, 0, 2);
            chipRow->setSpacing(8);
            for (const TelopPreset& preset : TelopPresets::offered(m_supportsKaraoke)) {
                auto* chip = new PresetChip(preset, strip);
                connect(chip, &QAbstractButton::clicked, this, [this, pid = preset.id] { applyPreset(pid); });
                chipRow->addWidget(chip);
                m_chips.append(chip);
            }
            chipRow->addStretch(1);
            scroll->setWidget(strip);
            scroll->setFixedHeight(62 + 9);
            // Marks each chip whose id equals the style's presetID; when no id matches, no chip is
            // marked.
            m_syncers.insert(id, [this](const TelopStyle& s) {
                for (QWidget* chip : m_chips) {
                    static_cast<PresetChip*>(chip)->setSelected(chip->objectName() == s.presetID);
                }
            });
            row = scroll;
            break;
        }
        // An exclusive group whose button ids are the option indexes. idClicked fires only on the
        // user's clicks, so the syncer's setChecked writes nothing.
        case Kind::segmented: {
            auto* box = new QWidget(this);
            auto* v = new QVBoxLayout(box);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(5);
            v->addWidget(textLabel(c.label, TextStyle::Style::caption, QFont::DemiBold, 0.6, box));
            auto* buttons = new QWidget(box);
            buttons->setObjectName(QStringLiteral("picker"));
            auto* h = new QHBoxLayout(buttons);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(0);
            auto* group = new QButtonGroup(box);
            group->setExclusive(true);
            for (int i = 0; i < c.options.size(); ++i) {
                auto* b = new QToolButton(buttons);
                b->setText(c.options[i]);
                b->setCheckable(true);
                b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
                group->addButton(b, i);
                h->addWidget(b);
            }
            connect(group, &QButtonGroup::idClicked, this,
                    [this, c](int i) { write(c, [&](TelopStyle& s) { c.set(s, i); }); });
            v->addWidget(buttons);
            // A value with no button at its index leaves the checked button as it was. The
            // position picker is disabled while the style has a custom position.
            m_syncers.insert(id, [group, buttons, c](const TelopStyle& s) {
                if (QAbstractButton* b = group->button(int(c.get(s)))) {
                    b->setChecked(true);
                }
                buttons->setEnabled(!(c.id == QStringLiteral("position") && s.customPos));
            });
            row = box;
            break;
        }
        // activated fires only for the user's choice, so the syncer's setCurrentIndex writes
        // nothing.
        case Kind::menu: {
            auto* box = new QWidget(this);
            auto* v = new QVBoxLayout(box);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(5);
            v->addWidget(textLabel(c.label, TextStyle::Style::caption, QFont::DemiBold, 0.6, box));
            auto* combo = new QComboBox(box);
            combo->addItems(c.options);
            connect(combo, &QComboBox::activated, this,
                    [this, c](int i) { write(c, [&](TelopStyle& s) { c.set(s, i); }); });
            v->addWidget(combo);
            m_syncers.insert(id, [combo, c](const TelopStyle& s) { combo->setCurrentIndex(int(c.get(s))); });
            row = box;
            break;
        }
        // toggled also fires when the syncer calls setChecked; write() drops that call because
        // m_refreshing is set.
        case Kind::toggle: {
            auto* check = new QCheckBox(c.label, this);
            check->setFont(TextStyle::font(TextStyle::Style::subheadline));
            connect(check, &QCheckBox::toggled, this,
                    [this, c](bool on) { write(c, [&](TelopStyle& s) { c.set(s, on ? 1 : 0); }); });
            m_syncers.insert(id, [check, c](const TelopStyle& s) { check->setChecked(c.get(s) != 0); });
            row = check;
            break;
        }
        case Kind::slider: {
            auto* box = new QWidget(this);
            auto* h = new QHBoxLayout(box);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(10);
            auto* label = textLabel(c.label, TextStyle::Style::caption, QFont::Normal, 0.7, box);
            // 66 points, or the label's own width where a longer label would be cut.
            label->setFixedWidth(std::max(66, QFontMetrics(label->font()).horizontalAdvance(c.label) + 2));
            auto* slider = new QSlider(Qt::Horizontal, box);
            slider->setRange(0, sliderSteps);
            auto* value = textLabel(QString(), TextStyle::Style::caption2, QFont::Normal, 0.55, box);
            value->setObjectName(QStringLiteral("value"));
            value->setFixedWidth(40);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            h->addWidget(label);
            h->addWidget(slider, 1);
            h->addWidget(value);
            // Also fires when the syncer moves the slider; write() drops that call during refresh.
            // User steps map onto the range; for 0…2, step 250 writes 0.5.
            connect(slider, &QSlider::valueChanged, this, [this, c](int step) {
                const double v = c.minimum + (c.maximum - c.minimum) * double(step) / sliderSteps;
                write(c, [&](TelopStyle& s) { c.set(s, v); });
            });
            // The inverse mapping is clamped and rounded; for 0…2, the value 0.5 gives f = 0.25
            // and step 250. The label shows the stored value formatted, not the rounded step.
            m_syncers.insert(id, [slider, value, c](const TelopStyle& s) {
                const double v = c.get(s);
                const double f = (v - c.minimum) / (c.maximum - c.minimum);
                slider->setValue(int(std::lround(std::clamp(f, 0.0, 1.0) * sliderSteps)));
                value->setText(TelopStyleControls::formatted(c.format, v));
            });
            row = box;
            break;
        }
        // The dialog starts at the well's current colour and is titled with its label. Cancelling
        // returns an invalid colour, which writes nothing.
        case Kind::colour: {
            auto* well = new ColourWell(c.label, this);
            connect(well, &QAbstractButton::clicked, this, [this, well, id] {
                const QColor chosen = QColorDialog::getColor(well->colour(), this, well->text());
                if (chosen.isValid()) {
                    setColour(id, chosen);
                }
            });
            m_syncers.insert(id,
                             [well, c](const TelopStyle& s) { well->setColour(colourOf(c.getColour(s))); });
            row = well;
            break;
        }
        // While no image is set, only "画像を選ぶ" shows. While one is set, the in-use label and the
        // remove button show instead.
        case Kind::bandImage: {
            auto* box = new QWidget(this);
            auto* h = new QHBoxLayout(box);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(10);
            auto* label = textLabel(c.label, TextStyle::Style::caption, QFont::Normal, 0.7, box);
            label->setFixedWidth(66);
            auto* choose = new QPushButton(QStringLiteral("画像を選ぶ"), box);
            choose->setObjectName(QStringLiteral("choose"));
            choose->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("photo.badge.plus"), 14, Brand::leaf())));
            // An empty path from a cancelled dialog imports nothing; a failed import reports
            // itself through importBandImage.
            connect(choose, &QPushButton::clicked, this, [this] {
                const QString path = QFileDialog::getOpenFileName(
                    this, QStringLiteral("素材帯"), QString(),
                    QStringLiteral("画像 (*.png *.jpg *.jpeg *.webp *.bmp *.gif *.tif *.tiff *.heic)"));
                if (!path.isEmpty()) {
                    importBandImage(path);
                }
            });
            auto* inUse =
                textLabel(QStringLiteral("画像を使用中"), TextStyle::Style::caption, QFont::Normal, 1, box);
            inUse->setObjectName(QStringLiteral("inUse"));
            QPalette pal = inUse->palette();
            pal.setColor(QPalette::WindowText, Brand::leafBright());
            inUse->setPalette(pal);
            auto* remove = new QToolButton(box);
            remove->setObjectName(QStringLiteral("remove"));
            remove->setAutoRaise(true);
            remove->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("xmark.circle.fill"), 16,
                                                     Brand::withOpacity(Brand::ink(), 0.4))));
            remove->setToolTip(QStringLiteral("素材帯を外す"));
            connect(remove, &QToolButton::clicked, this, &TelopStyleEditor::removeBandImage);
            h->addWidget(label);
            h->addWidget(choose);
            h->addWidget(inUse);
            h->addStretch(1);
            h->addWidget(remove);
            m_syncers.insert(id, [choose, inUse, remove](const TelopStyle& s) {
                const bool set = s.bandImageName.has_value();
                choose->setVisible(!set);
                inUse->setVisible(set);
                remove->setVisible(set);
            });
            row = box;
            break;
        }
        }
        // A row keeps an object name it already has and otherwise takes the control's id; the
        // chips row always takes the id. Each row is also indexed by id for control(), isShown()
        // and refresh().
        if (row) {
            row->setObjectName(row->objectName().isEmpty() ? id : row->objectName());
            if (c.kind == Kind::chips) {
                row->setObjectName(id);
            }
            m_rows.insert(id, row);
            column->addWidget(row);
        }
    }
    column->addStretch(1);
}

// Syncers run before visibility is set, all with m_refreshing set so widget signals write nothing.
// Every row, including titles, notes and dividers that have no syncer, is shown exactly when
// shownIDs lists its id for the current style.
void TelopStyleEditor::refresh() {
    const TelopStyle s = style();
    const QStringList shown = TelopStyleControls::shownIDs(s, m_supportsKaraoke);
    m_refreshing = true;
    for (auto it = m_syncers.constBegin(); it != m_syncers.constEnd(); ++it) {
        it.value()(s);
    }
    for (auto it = m_rows.constBegin(); it != m_rows.constEnd(); ++it) {
        it.value()->setVisible(shown.contains(it.key()));
    }
    m_refreshing = false;
}
