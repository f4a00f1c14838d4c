/*
 * Builds the sticker studio screen from Qt widgets laid over a ForestBackground and keeps it in
 * step with its StickerStudioModel. build() creates every control once and wires its signals to
 * model operations. refresh() then rewrites texts, colours, visibility and enabled states from the
 * model each time the model emits changed. Labels and symbols made through the text and symbol
 * helpers register a restyle closure in m_restyles, and the theme handler replays these before
 * refreshing. The selected layer's panel is redrawn by refreshPanel, while the generation sheet
 * and the saved alert are child dialogs held in guarded pointers so that at most one of each is
 * open.
 */
#include "stickers/views/StickerStudioView.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "app/ThemeManager.h"
#include "app/views/ForestBackground.h"
#include "app/views/TextStyle.h"
#include "stickers/views/StickerGenerateSheet.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// Colours read anew whenever the look changes: each styled label registers how it restyles itself.
using Ink = std::function<QColor()>;
using Restyles = std::vector<std::function<void()>>;

// Changes only the WindowText role of the label's current palette, keeping every other role.
// refresh and refreshPanel also call it directly for labels whose colour depends on state.
void setColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Creates an unparented label, sets its font and colours it from ink now. It then appends the same
// colouring step to restyles, so a later theme change evaluates ink again; the label gets its
// parent when a layout takes it.
QLabel* text(Restyles& restyles, const QString& content, TextStyle::Style style, Ink ink,
             std::optional<QFont::Weight> weight = std::nullopt) {
    // Times need no tabular figures: the digits of Noto Sans CJK are all of one width.
    auto* label = new QLabel(content);
    label->setFont(TextStyle::font(style, weight));
    // QPointer turns null if the label is deleted, so a later restyle skips it instead of
    // dereferencing a deleted widget.
    QPointer<QLabel> guard(label);
    auto apply = [guard, ink] {
        if (guard) {
            setColour(guard, ink());
        }
    };
    apply();
    restyles.push_back(apply);
    return label;
}

// Makes a size×size label whose pixmap is rendered by SymbolIcon::pixmap with the label's device
// pixel ratio. Each restyle renders it again with a fresh ink colour.
QLabel* symbol(Restyles& restyles, const QString& name, int size, Ink ink) {
    auto* label = new QLabel;
    label->setFixedSize(size, size);
    QPointer<QLabel> guard(label);
    auto apply = [guard, name, size, ink] {
        if (guard) {
            guard->setPixmap(SymbolIcon::pixmap(name, size, ink(), guard->devicePixelRatioF()));
        }
    };
    apply();
    restyles.push_back(apply);
    return label;
}

// Gives the mute and delete buttons a frameless 30×26 hit area with a 16-pixel icon. The style
// sheet drops the native border and fill, so only the icon set in refreshPanel shows.
void styleIconButton(QPushButton* button) {
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(30, 26);
    button->setIconSize(QSize(16, 16));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
}

// The groove is ink at 15 %, the part left of the handle is leaf, and the handle is a white
// 16-pixel circle. The −6px margin centres it on the 4-pixel groove: (16 − 4) / 2 = 6. When
// disabled, the fill and the handle take the groove colour. Colours are baked into the string,
// which is why refreshPanel calls this again on every refresh.
void styleSlider(QSlider* slider) {
    slider->setStyleSheet(
        QStringLiteral(
            "QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: %1; }"
            "QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: %2; }"
            "QSlider::handle:horizontal { width: 16px; height: 16px; margin: -6px 0; border-radius: 8px;"
            " background: %3; }"
            "QSlider::sub-page:horizontal:disabled { background: %1; }"
            "QSlider::handle:horizontal:disabled { background: %1; }")
            .arg(Brand::withOpacity(Brand::ink(), 0.15).name(QColor::HexArgb),
                 Brand::leaf().name(QColor::HexArgb), QColor(Qt::white).name(QColor::HexArgb)));
}

// The panel of the selected layer: a rounded rectangle in Brand.panelFill.
class PanelSurface : public QWidget {
public:
    explicit PanelSurface(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    // Brand::panelFill is read at paint time rather than stored, so a repaint alone picks up a new
    // theme.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(StyleKit::continuousRoundedRect(QRectF(rect()), 14), Brand::panelFill());
    }
};

// A one-pixel rule in Brand.ink at 10 %.
class Divider : public QWidget {
public:
    // The fixed height of 1 lets layouts stretch the rule horizontally only.
    explicit Divider(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Brand::withOpacity(Brand::ink(), 0.1));
    }
};

// Slider positions in hundredths: a continuous slider in steps too small to see.
constexpr double sliderScale = 100.0;

} // namespace

// The model's changed signal is connected after build() so refresh never runs before the controls
// exist. The final refresh() fills in the first texts and visibility, since no change has been
// emitted yet.
StickerStudioView::StickerStudioView(QWidget* parent) : QWidget(parent) {
    build();
    connect(&m_model, &StickerStudioModel::changed, this, &StickerStudioView::refresh);
    // On a theme change the stored restyles run first, then refresh re-reads the state-dependent
    // colours that override some of them (the time label, the buttons), and update() repaints.
    connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, [this] {
        // Colours are read when drawn; the styled controls take the new look here.
        for (const auto& restyle : m_restyles) {
            restyle();
        }
        refresh();
        update();
    });
    refresh();
}

// Stops the model's preview as the view is destroyed, the same step close() takes, covering
// teardown that does not go through close().
StickerStudioView::~StickerStudioView() {
    m_model.preview().stop();
}

// Wraps a new studio in a window-modal dialog parented to window. dismissRequested, emitted by
// close(), accepts the dialog, and WA_DeleteOnClose then deletes it together with the studio
// inside it.
QDialog* StickerStudioView::present(QWidget* window) {
    auto* sheet = new QDialog(window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(navigationTitle());
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* studio = new StickerStudioView(sheet);
    layout->addWidget(studio);
    connect(studio, &StickerStudioView::dismissRequested, sheet, &QDialog::accept);
    sheet->resize(560, 680);
    sheet->show();
    return sheet;
}

// Non-finite or negative input prints as 0:00.0. Minutes come from the truncated whole seconds and
// the rest from fmod, padded to width 4 with one decimal: 125.4 → minutes 2, rest 5.4 → "2:05.4".
QString StickerStudioView::timeString(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) {
        seconds = 0;
    }
    const long long whole = static_cast<long long>(seconds);
    const long long minutes = whole / 60;
    const double rest = std::fmod(seconds, 60.0);
    return QString::asprintf("%lld:%04.1f", minutes, rest);
}

// An empty suffix marks a gain fraction shown as a whole percentage (0.456 → "46%"). Any other
// suffix gets one decimal, e.g. 3 with "秒" → "3.0秒".
QString StickerStudioView::sliderValueText(double value, const QString& suffix) {
    if (suffix.isEmpty()) {
        return QString::asprintf("%.0f%%", value * 100);
    }
    return QString::asprintf("%.1f", value) + suffix;
}

// Creates the controls top to bottom: toolbar, name row, timeline header, empty state and track,
// layer panel, status line and action buttons. Widgets are made without parents and become
// children of background through the nested layouts. refresh and refreshPanel write into the
// member pointers saved here, so build must run before either of them.
void StickerStudioView::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The background fills the whole view and carries the column layout, so every other control
    // sits on it.
    auto* background = new ForestBackground(&ThemeManager::shared(), this);
    outer->addWidget(background);
    auto* column = new QVBoxLayout(background);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Toolbar: 閉じる, the title, 保存.
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(10, 8, 10, 4);
    m_closeButton = new QPushButton(QStringLiteral("閉じる"));
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    connect(m_closeButton, &QPushButton::clicked, this, &StickerStudioView::close);
    m_saveButton = new QPushButton(QStringLiteral("保存"));
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    // Saving is left to the model. The savedMessage it may set is what refresh turns into the
    // saved alert.
    connect(m_saveButton, &QPushButton::clicked, this, [this] { m_model.save(); });
    auto* title =
        text(m_restyles, navigationTitle(), TextStyle::Style::headline, [] { return Brand::ink(); });
    title->setObjectName(QStringLiteral("navigationTitle"));
    title->setAlignment(Qt::AlignCenter);
    toolbar->addWidget(m_closeButton);
    toolbar->addWidget(title, 1);
    toolbar->addWidget(m_saveButton);
    column->addLayout(toolbar);

    // Name row.
    auto* nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(18, 12, 18, 12);
    nameRow->setSpacing(10);
    nameRow->addWidget(symbol(m_restyles, QStringLiteral("seal"), 18, [] { return Brand::leafBright(); }));
    m_nameField = new QLineEdit;
    m_nameField->setObjectName(QStringLiteral("nameField"));
    m_nameField->setFrame(false);
    m_nameField->setPlaceholderText(QStringLiteral("ステッカー名(例: 番組オープニング)"));
    m_nameField->setFont(TextStyle::font(TextStyle::Style::body));
    // textEdited fires only on user edits, not on setText, so refresh writing the model's name
    // back into the field does not loop into setName.
    connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString& t) { m_model.setName(t); });
    nameRow->addWidget(m_nameField, 1);
    // Starts empty. refresh fills in the monthly count, or hides the label when the model gives
    // none.
    m_remaining = text(
        m_restyles, {}, TextStyle::Style::caption2, [] { return Brand::withOpacity(Brand::ink(), 0.5); },
        QFont::DemiBold);
    nameRow->addWidget(m_remaining);
    column->addLayout(nameRow);
    column->addWidget(new Divider);

    // Timeline block: the header row, then the empty state or the track area.
    column->addSpacing(10);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 16, 0);
    header->setSpacing(12);
    m_previewButton = new StickerRoundButton;
    m_previewButton->setObjectName(QStringLiteral("previewButton"));
    connect(m_previewButton, &QAbstractButton::clicked, this, [this] { m_model.togglePreview(); });
    header->addWidget(m_previewButton);
    auto* clock = new QHBoxLayout;
    clock->setSpacing(6);
    m_pulse = new RecPulse;
    clock->addWidget(m_pulse);
    // The ink given here is only a starting colour: refresh overrides it with recText or ink at 60
    // % depending on recording. That is why the theme handler calls refresh after the restyles.
    m_timeLabel = text(m_restyles, {}, TextStyle::Style::footnote, [] { return Brand::ink(); });
    m_timeLabel->setObjectName(QStringLiteral("timeLabel"));
    clock->addWidget(m_timeLabel);
    header->addLayout(clock);
    header->addStretch();
    column->addLayout(header);
    column->addSpacing(8);

    // Shown instead of the timeline while there are no layers and no take is recording; refresh
    // toggles the two.
    m_emptyState = new QWidget;
    auto* empty = new QVBoxLayout(m_emptyState);
    empty->setContentsMargins(24, 30, 24, 30);
    empty->setSpacing(8);
    auto* emptySymbol = symbol(m_restyles, QStringLiteral("square.stack"), 34,
                               [] { return Brand::withOpacity(Brand::leaf(), 0.7); });
    empty->addWidget(emptySymbol, 0, Qt::AlignHCenter);
    auto* emptyTitle =
        text(m_restyles, QStringLiteral("「ベースを生成」から始めましょう"), TextStyle::Style::subheadline,
             [] { return Brand::withOpacity(Brand::ink(), 0.7); });
    emptyTitle->setAlignment(Qt::AlignHCenter);
    empty->addWidget(emptyTitle);
    auto* emptyNote =
        text(m_restyles,
             QStringLiteral("ベース音を作り、声(タイトルコール)や SE を重ねて 1 本のステッカーにします。"),
             TextStyle::Style::caption, [] { return Brand::withOpacity(Brand::ink(), 0.5); });
    emptyNote->setAlignment(Qt::AlignHCenter);
    emptyNote->setWordWrap(true);
    empty->addWidget(emptyNote);
    column->addWidget(m_emptyState);

    auto* track = new QHBoxLayout;
    track->setContentsMargins(16, 0, 16, 0);
    // The timeline reads the model itself. refresh toggles its visibility and calls its refresh()
    // on every change.
    m_timeline = new StickerTimelineView(&m_model);
    m_timeline->setObjectName(QStringLiteral("timeline"));
    track->addWidget(m_timeline);
    column->addLayout(track);
    column->addSpacing(10);

    // Panel of the selected layer.
    auto* panelRow = new QHBoxLayout;
    panelRow->setContentsMargins(16, 0, 16, 0);
    m_panel = new PanelSurface;
    m_panel->setObjectName(QStringLiteral("layerPanel"));
    auto* panel = new QVBoxLayout(m_panel);
    panel->setContentsMargins(14, 14, 14, 14);
    panel->setSpacing(10);
    auto* panelTop = new QHBoxLayout;
    panelTop->setSpacing(6);
    m_panelIcon = new QLabel;
    m_panelIcon->setFixedSize(14, 14);
    panelTop->addWidget(m_panelIcon);
    // Leaf is only the starting colour; refreshPanel recolours the label with the selected layer's
    // kind colour.
    m_panelLabel = text(
        m_restyles, {}, TextStyle::Style::caption, [] { return Brand::leaf(); }, QFont::Bold);
    panelTop->addWidget(m_panelLabel);
    panelTop->addStretch();
    m_muteButton = new QPushButton;
    m_muteButton->setObjectName(QStringLiteral("muteButton"));
    styleIconButton(m_muteButton);
    // Acts on whichever layer is selected at click time. With no selection the click does nothing.
    connect(m_muteButton, &QPushButton::clicked, this, [this] {
        if (const auto layer = m_model.selectedLayer()) {
            m_model.toggleLayerMute(layer->id);
        }
    });
    panelTop->addWidget(m_muteButton);
    m_deleteButton = new QPushButton;
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    styleIconButton(m_deleteButton);
    m_deleteButton->setToolTip(QStringLiteral("削除"));
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { m_model.removeSelected(); });
    panelTop->addWidget(m_deleteButton);
    panel->addLayout(panelTop);

    // Builds one labelled slider row in the panel and hands the new slider and value label back
    // through the reference parameters. The two calls below therefore fill
    // m_startSlider/m_startValue and m_gainSlider/m_gainValue.
    auto sliderRow = [&](const QString& label, QSlider*& slider, QLabel*& value) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* name = text(m_restyles, label, TextStyle::Style::caption,
                          [] { return Brand::withOpacity(Brand::ink(), 0.6); });
        name->setFixedWidth(60);
        row->addWidget(name);
        slider = new QSlider(Qt::Horizontal);
        styleSlider(slider);
        row->addWidget(slider, 1);
        value = text(m_restyles, {}, TextStyle::Style::caption2,
                     [] { return Brand::withOpacity(Brand::ink(), 0.5); });
        value->setFixedWidth(44);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(value);
        panel->addLayout(row);
    };
    sliderRow(QStringLiteral("開始位置"), m_startSlider, m_startValue);
    sliderRow(QStringLiteral("音量"), m_gainSlider, m_gainValue);
    m_startSlider->setObjectName(QStringLiteral("startSlider"));
    m_gainSlider->setObjectName(QStringLiteral("gainSlider"));
    // Gain positions are hundredths, so the top is maximumGain × 100. The start slider's range
    // depends on the mix length and is set in refreshPanel instead.
    m_gainSlider->setRange(0, int(StickerStudioModel::maximumGain * sliderScale));
    // Positions convert back by dividing by sliderScale (275 → 2.75 s). refreshPanel writes values
    // under a QSignalBlocker, so only user moves reach the model.
    connect(m_startSlider, &QSlider::valueChanged, this, [this](int v) {
        if (const auto layer = m_model.selectedLayer()) {
            m_model.setLayerStartTime(layer->id, v / sliderScale);
        }
    });
    connect(m_gainSlider, &QSlider::valueChanged, this, [this](int v) {
        if (const auto layer = m_model.selectedLayer()) {
            m_model.setLayerGain(layer->id, v / sliderScale);
        }
    });
    panelRow->addWidget(m_panel);
    column->addLayout(panelRow);

    // The stretch takes the spare height, keeping the status line and buttons at the bottom.
    column->addStretch(1);

    // Action block: the status line, then the two working buttons.
    column->addSpacing(6);
    m_status =
        text(m_restyles, {}, TextStyle::Style::caption, [] { return Brand::withOpacity(Brand::ink(), 0.8); });
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_status->setAlignment(Qt::AlignHCenter);
    m_status->setWordWrap(true);
    m_status->setContentsMargins(16, 0, 16, 0);
    column->addWidget(m_status);
    column->addSpacing(10);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 0, 16, 18);
    buttons->setSpacing(10);
    m_generateButton = new StickerCapsuleButton;
    m_generateButton->setObjectName(QStringLiteral("generateButton"));
    // The sheet's layer kind is decided when it opens, not from this button's title.
    connect(m_generateButton, &QAbstractButton::clicked, this, &StickerStudioView::openGenerateSheet);
    m_voiceButton = new StickerCapsuleButton;
    m_voiceButton->setObjectName(QStringLiteral("voiceButton"));
    connect(m_voiceButton, &QAbstractButton::clicked, this, &StickerStudioView::toggleVoice);
    buttons->addWidget(m_generateButton, 1);
    buttons->addWidget(m_voiceButton, 1);
    column->addLayout(buttons);
}

QString StickerStudioView::timeLabelText() const {
    return m_timeLabel->text();
}

QString StickerStudioView::generateButtonTitle() const {
    return m_generateButton->text();
}

QString StickerStudioView::voiceButtonTitle() const {
    return m_voiceButton->text();
}

// isHidden reads the widget's own hidden flag, not whether an ancestor is on screen, so these
// report refresh's choices even before the studio is shown.
bool StickerStudioView::isShowingEmptyState() const {
    return !m_emptyState->isHidden();
}

bool StickerStudioView::isShowingPanel() const {
    return !m_panel->isHidden();
}

// Recomputes the whole screen from the model on each change. With no layers Save and preview are
// disabled. While a take records, preview and generate are disabled, the pulse shows and the time
// label turns into a recording counter.
void StickerStudioView::refresh() {
    const bool recording = m_model.isRecordingTake();
    const bool hasLayers = !m_model.layers().isEmpty();
    const QColor ink = Brand::ink();

    StickerTextButton::style(m_closeButton, Brand::leaf(), false);
    StickerTextButton::style(m_saveButton, Brand::leaf(), true);
    m_saveButton->setEnabled(hasLayers);

    // Writing only when the text differs keeps the cursor in place while the user types, because
    // each edit has already set the model's name to this text.
    if (m_nameField->text() != m_model.name()) {
        m_nameField->setText(m_model.name());
    }
    // The text colour is baked into the style sheet, so it is set again on each refresh to follow
    // the theme's ink.
    m_nameField->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(ink.name(QColor::HexArgb)));
    const auto remaining = m_model.remainingThisMonth();
    m_remaining->setVisible(remaining.has_value());
    if (remaining) {
        m_remaining->setText(QStringLiteral("今月あと %1 回").arg(*remaining));
    }

    m_previewButton->setSymbol(m_model.preview().isPlaying() ? QStringLiteral("stop.fill")
                                                             : QStringLiteral("play.fill"));
    m_previewButton->setEnabled(hasLayers && !recording);
    m_pulse->setVisible(recording);
    if (recording) {
        m_timeLabel->setFont(TextStyle::font(TextStyle::Style::footnote, QFont::Bold));
        setColour(m_timeLabel, Brand::recText());
        m_timeLabel->setText(QStringLiteral("録音中 ") +
                             QString::asprintf("%.1f", m_model.recorder().elapsed()) + QStringLiteral("秒"));
    } else {
        m_timeLabel->setFont(TextStyle::font(TextStyle::Style::footnote));
        setColour(m_timeLabel, Brand::withOpacity(ink, 0.6));
        m_timeLabel->setText(timeString(m_model.preview().currentTime()) + QStringLiteral(" / ") +
                             timeString(m_model.totalDuration()));
    }

    // The empty state needs both no layers and no take in progress, so starting a first recording
    // switches to the timeline before any layer exists.
    const bool empty = !hasLayers && !recording;
    m_emptyState->setVisible(empty);
    m_timeline->setVisible(!empty);
    m_timeline->refresh();

    refreshPanel();

    m_status->setVisible(m_model.statusMessage().has_value());
    m_status->setText(m_model.statusMessage().value_or(QString()));

    const bool hasBase = m_model.hasBaseLayer();
    // The title uses the same hasBaseLayer test as openGenerateSheet, so it names the kind the
    // sheet will generate.
    m_generateButton->setText(hasBase ? QStringLiteral("SEを生成") : QStringLiteral("ベースを生成"));
    m_generateButton->setLook(QStringLiteral("sparkles"), Brand::leafBright(), Brand::canvasBottom());
    m_generateButton->setBusy(m_model.isGenerating());
    m_generateButton->setEnabled(!m_model.isGenerating() && !recording);
    // While recording, the label shows elapsed seconds to one decimal, e.g. 3.04 → "録音を停止  3.0秒".
    if (m_model.recorder().isRecording()) {
        m_voiceButton->setText(QStringLiteral("録音を停止  ") +
                               QString::asprintf("%.1f", m_model.recorder().elapsed()) +
                               QStringLiteral("秒"));
        m_voiceButton->setLook(QStringLiteral("stop.fill"), Brand::recDot(), Qt::white);
    } else {
        m_voiceButton->setText(QStringLiteral("声を録音"));
        m_voiceButton->setLook(QStringLiteral("mic.fill"), Brand::withOpacity(Brand::amber(), 0.85), ink);
    }

    // m_alert stays set while the alert is open, so refreshes during that time open no second
    // alert. Finishing the alert clears the message, so it is not reopened afterwards.
    if (m_model.savedMessage() && !m_alert) {
        showSavedAlert();
    }
}

// Hides the panel when nothing is selected. Otherwise it draws the kind icon and label in the
// kind's colour, and the mute and delete icons at the widget's current device pixel ratio. It then
// writes the layer's start and gain back into the sliders.
void StickerStudioView::refreshPanel() {
    const std::optional<StickerLayer> layer = m_model.selectedLayer();
    m_panel->setVisible(layer.has_value());
    if (!layer) {
        return;
    }
    const qreal dpr = devicePixelRatioF();
    const QColor kindColour = StickerKindStyle::colour(layer->kind);
    m_panelIcon->setPixmap(
        SymbolIcon::pixmap(StickerKindStyle::symbolName(layer->kind), 14, kindColour, dpr));
    m_panelLabel->setText(StickerKindStyle::label(layer->kind));
    setColour(m_panelLabel, kindColour);
    m_muteButton->setIcon(QIcon(SymbolIcon::pixmap(layer->isMuted ? QStringLiteral("speaker.slash.fill")
                                                                  : QStringLiteral("speaker.wave.2.fill"),
                                                   16, Brand::withOpacity(Brand::ink(), 0.7), dpr)));
    m_muteButton->setToolTip(layer->isMuted ? QStringLiteral("ミュートを解除") : QStringLiteral("ミュート"));
    m_deleteButton->setIcon(QIcon(SymbolIcon::pixmap(QStringLiteral("trash"), 16, Brand::recText(), dpr)));

    styleSlider(m_startSlider);
    styleSlider(m_gainSlider);
    {
        // Signals are blocked so writing the value back does not re-enter setLayerStartTime.
        // During a drag the range stays fixed unless the layer's start has passed the maximum, so
        // the handle does not jump when the total duration changes. The range is the total
        // duration in hundredths, rounded up, with a floor of 0.1 s: 4.321 s gives 0…433, an empty
        // mix 0…10.
        const QSignalBlocker block(m_startSlider);
        if (!m_startSlider->isSliderDown() ||
            m_startSlider->maximum() < int(layer->startTime * sliderScale)) {
            m_startSlider->setRange(0, int(std::ceil(std::max(m_model.totalDuration(), 0.1) * sliderScale)));
        }
        m_startSlider->setValue(int(std::lround(layer->startTime * sliderScale)));
    }
    // The base layer's start cannot be moved; the disabled style greys its slider.
    m_startSlider->setEnabled(layer->kind != StickerLayerKind::base);
    m_startValue->setText(sliderValueText(layer->startTime, QStringLiteral("秒")));
    {
        const QSignalBlocker block(m_gainSlider);
        // Blocked for the same reason: only user moves should call setLayerGain.
        m_gainSlider->setValue(int(std::lround(layer->gain * sliderScale)));
    }
    m_gainValue->setText(sliderValueText(layer->gain, {}));
}

// m_sheet nulls itself once the sheet deletes on close, so at most one sheet is open at a time.
// The kind is fixed at opening: SE once a base layer exists, base otherwise.
void StickerStudioView::openGenerateSheet() {
    if (m_sheet) {
        return;
    }
    m_genKind = m_model.hasBaseLayer() ? StickerLayerKind::se : StickerLayerKind::base;
    m_sheet = new StickerGenerateSheet(&m_model, m_genKind, this);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->open();
}

// Decides from the recorder's own state, as the voice button's title does in refresh.
void StickerStudioView::toggleVoice() {
    if (m_model.recorder().isRecording()) {
        m_model.stopVoiceRecording();
    } else {
        m_model.startVoiceRecording();
    }
}

// Stops the preview before asking to close. Under present that request accepts and deletes the
// hosting dialog.
void StickerStudioView::close() {
    m_model.preview().stop();
    emit dismissRequested();
}

// The message is copied into the label when the alert opens. m_alert is set before open() so that
// refresh sees the alert at once.
void StickerStudioView::showSavedAlert() {
    // "完了" clears the message and closes the studio; closing the alert any other way (Escape, the
    // window's close button) clears it and keeps the studio open.
    auto* alert = new QDialog(this);
    alert->setObjectName(QStringLiteral("savedAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setWindowTitle(QStringLiteral("保存しました"));
    auto* layout = new QVBoxLayout(alert);
    layout->setContentsMargins(22, 20, 22, 16);
    layout->setSpacing(10);
    auto* heading = new QLabel(QStringLiteral("保存しました"));
    heading->setFont(TextStyle::font(TextStyle::Style::headline));
    heading->setAlignment(Qt::AlignHCenter);
    layout->addWidget(heading);
    auto* message = new QLabel(m_model.savedMessage().value_or(QString()));
    message->setObjectName(QStringLiteral("savedMessage"));
    message->setFont(TextStyle::font(TextStyle::Style::footnote));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter);
    message->setMinimumWidth(300);
    layout->addWidget(message);
    auto* done = new QPushButton(QStringLiteral("完了"));
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    layout->addWidget(done, 0, Qt::AlignHCenter);
    connect(done, &QPushButton::clicked, alert, &QDialog::accept);
    connect(alert, &QDialog::finished, this, [this](int result) {
        m_model.clearSavedMessage();
        if (result == QDialog::Accepted) {
            close();
        }
    });
    m_alert = alert;
    alert->open();
}
