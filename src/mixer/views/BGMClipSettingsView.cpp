/*
 * Edits one clip's volume, fades, ducking, looping and mute in a small panel and reports each
 * change as a whole clip copy. The constructor builds four slider rows, each slider's position
 * being the field value times that row's scale. Slider signals go through liveEdit, which writes
 * the value into a copy of current() and keeps it as the draft. refresh rewrites the sliders,
 * readouts, loop box and mute button from current(), and every change path ends there. Until the
 * first edit the draft is empty, so current() is the clip passed in.
 */
#include "mixer/views/BGMClipSettingsView.h"

#include "app/Brand.h"
#include "app/views/TextStyle.h"
#include "mixer/BGMClipEdits.h"
#include "platform/Icons.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Slider units per unit of the field: volume and ducking 0…1, fades 0…10 s.
constexpr double scale[4] = {1000, 100, 100, 1000};
// With these scales every slider runs from 0 to 1000; a fade of 2.5 s sits at 250.
constexpr double maxima[4] = {1, 10, 10, 1};

// Rows are 0 gain, 1 fade-in and 2 fade-out; any other row maps to duckAmount.
double field(const BGMClip& c, int row) {
    switch (row) {
    case 0:
        return c.gain;
    case 1:
        return c.fadeIn;
    case 2:
        return c.fadeOut;
    default:
        return c.duckAmount;
    }
}

void setField(BGMClip& c, int row, double v) {
    switch (row) {
    case 0:
        c.gain = v;
        break;
    case 1:
        c.fadeIn = v;
        break;
    case 2:
        c.fadeOut = v;
        break;
    default:
        c.duckAmount = v;
        break;
    }
}

// A width of 0 leaves the label's width to the layout.
QLabel* caption(const QString& text, QWidget* parent, int width = 0) {
    auto* l = new QLabel(text, parent);
    l->setFont(TextStyle::font(TextStyle::Style::caption));
    if (width > 0) {
        l->setFixedWidth(width);
    }
    return l;
}

QLabel* symbol(const QString& name, QWidget* parent) {
    auto* l = new QLabel(parent);
    // The pixmap is rendered at the parent's device pixel ratio so it matches the screen's
    // density.
    l->setPixmap(
        SymbolIcon::pixmap(name, 13, Brand::withOpacity(Brand::ink(), 0.6), parent->devicePixelRatioF()));
    return l;
}

} // namespace

BGMClipSettingsView::BGMClipSettingsView(const BGMClip& clip, QWidget* parent)
    : QWidget(parent), m_clip(clip) {
    setFixedWidth(300);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    auto* header = new QHBoxLayout();
    auto* note = new QLabel(this);
    note->setPixmap(
        SymbolIcon::pixmap(QStringLiteral("music.note"), 15, Brand::green(), devicePixelRatioF()));
    header->addWidget(note);
    auto* name = new QLabel(this);
    name->setFont(TextStyle::font(TextStyle::Style::subheadline, QFont::DemiBold));
    name->setTextFormat(Qt::PlainText);
    // Eliding to 180 points keeps a long name from overflowing the fixed 300-point panel. Plain
    // text format stops the name from being read as markup.
    name->setText(name->fontMetrics().elidedText(clip.name, Qt::ElideRight, 180));
    header->addWidget(name);
    header->addStretch();
    m_duration = caption({}, this);
    header->addWidget(m_duration);
    column->addLayout(header);

    const QString labels[4] = {
        {}, QStringLiteral("フェードイン"), QStringLiteral("フェードアウト"), QStringLiteral("ダッキング")};
    for (int row = 0; row < 4; ++row) {
        auto* line = new QHBoxLayout();
        line->setSpacing(8);
        // Row 0 gets only a speaker symbol and no caption. Row 3 gets both a symbol and a caption,
        // and rows 1 and 2 get a caption only.
        if (row == 0) {
            line->addWidget(symbol(QStringLiteral("speaker.wave.2"), this));
        } else if (row == 3) {
            line->addWidget(symbol(QStringLiteral("waveform.badge.mic"), this));
        }
        if (!labels[row].isEmpty()) {
            line->addWidget(caption(labels[row], this, 72));
        }
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setRange(0, int(maxima[row] * scale[row]));
        line->addWidget(slider, 1);
        m_readouts[row] = caption({}, this, row == 0 ? 40 : 44);
        m_readouts[row]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(m_readouts[row]);
        m_sliders[row] = slider;
        column->addLayout(line);
        // Dragging reports with commit false; the commit follows on sliderReleased.
        connect(slider, &QSlider::sliderMoved, this, [this, row](int v) { liveEdit(row, v / scale[row]); });
        connect(slider, &QSlider::actionTriggered, this, [this, row, slider](int action) {
            // Clicks on the groove and keys step the value; sliderMoved covers dragging.
            if (action != QAbstractSlider::SliderMove && action != QAbstractSlider::SliderNoAction) {
                const int v = slider->sliderPosition();
                liveEdit(row, v / scale[row]);
                commitDraft();
            }
        });
        // commitDraft sends nothing while no draft exists, so releasing a slider before any edit
        // reports nothing.
        connect(slider, &QSlider::sliderReleased, this, &BGMClipSettingsView::commitDraft);
    }

    m_loop = new QCheckBox(QStringLiteral("ループ再生(長さまで繰り返す)"), this);
    m_loop->setFont(TextStyle::font(TextStyle::Style::caption));
    m_loop->setIcon(Icons::icon(QStringLiteral("repeat")));
    column->addWidget(m_loop);
    connect(m_loop, &QCheckBox::clicked, this, [this](bool on) {
        // The loop and mute toggles build on current(), which keeps earlier slider edits in the
        // draft, and they commit at once.
        m_draft = BGMClipSettings::withLoops(current(), on);
        refresh();
        emit clipUpdated(*m_draft, true);
    });

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto* actions = new QHBoxLayout();
    m_delete = new QPushButton(Icons::icon(QStringLiteral("trash")), QStringLiteral("BGM を削除"), this);
    m_delete->setFont(TextStyle::font(TextStyle::Style::caption));
    m_delete->setFlat(true);
    QPalette red = m_delete->palette();
    red.setColor(QPalette::ButtonText, Brand::recDot());
    m_delete->setPalette(red);
    actions->addWidget(m_delete);
    actions->addStretch();
    m_mute = new QPushButton(this);
    m_mute->setFont(TextStyle::font(TextStyle::Style::caption));
    actions->addWidget(m_mute);
    column->addLayout(actions);
    connect(m_mute, &QPushButton::clicked, this, [this] {
        m_draft = BGMClipSettings::withMuteToggled(current());
        refresh();
        emit clipUpdated(*m_draft, true);
    });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        // The popover closes before the deletion is asked for.
        if (QWidget* w = window(); w && w != this && (w->windowFlags() & Qt::Popup) == Qt::Popup) {
            w->close();
        }
        emit deleteRequested();
    });
    refresh();
}

void BGMClipSettingsView::liveEdit(int row, double value) {
    // Starting from current() rather than m_clip keeps edits made in other rows since the panel
    // opened.
    BGMClip copy = current();
    setField(copy, row, value);
    m_draft = copy;
    refresh();
    emit clipUpdated(copy, false);
}

void BGMClipSettingsView::commitDraft() {
    if (m_draft) {
        emit clipUpdated(*m_draft, true);
    }
}

QString BGMClipSettingsView::readout(int row) const {
    return m_readouts[row]->text();
}

QString BGMClipSettingsView::durationText() const {
    return m_duration->text();
}

void BGMClipSettingsView::refresh() {
    const BGMClip& c = current();
    m_duration->setText(BGMClipSettings::durationText(c));
    for (int row = 0; row < 4; ++row) {
        // A slider the user is holding is left alone, so its handle does not jump under the
        // pointer. The blocker keeps the programmatic setValue from emitting slider signals. A
        // gain of 0.4567 sets the volume slider to lround(456.7) = 457.
        if (!m_sliders[row]->isSliderDown()) {
            const QSignalBlocker block(m_sliders[row]);
            m_sliders[row]->setValue(int(std::lround(field(c, row) * scale[row])));
        }
    }
    m_readouts[0]->setText(BGMClipSettings::volumeText(c.gain));
    m_readouts[1]->setText(BGMClipSettings::fadeText(c.fadeIn));
    m_readouts[2]->setText(BGMClipSettings::fadeText(c.fadeOut));
    m_readouts[3]->setText(BGMClipSettings::duckText(c.duckAmount));
    m_loop->setChecked(c.loops);
    m_mute->setText(c.isMuted ? QStringLiteral("ミュート解除") : QStringLiteral("ミュート"));
    m_mute->setIcon(
        Icons::icon(c.isMuted ? QStringLiteral("speaker.wave.2") : QStringLiteral("speaker.slash")));
}
