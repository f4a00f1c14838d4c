/*
 * Builds a modal form for generating one sound layer and passes the choice to the studio model.
 * The choice is a provider ("bgm" or "se"), a prompt and a length in whole seconds. Every input
 * change goes through setProvider, setDurationSec or the prompt's textChanged handler, and each of
 * these ends in refresh(). refresh() copies m_provider and m_durationSec back into the toggles,
 * footer, slider and duration label, and enables "生成" from the prompt. generate() copies the
 * values it needs, closes the dialog and only then calls the model, if the model still exists.
 */
#include "stickers/views/StickerGenerateSheet.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "app/ThemeManager.h"
#include "app/views/ForestBackground.h"
#include "app/views/TextStyle.h"
#include "stickers/StickerStudioModel.h"
#include "stickers/views/StickerStudioParts.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTextBlock>
#include <QVBoxLayout>
#include <cmath>

namespace {

// A form row: a rounded panel in Brand.panelFill holding its content.
class FormRow : public QWidget {
public:
    explicit FormRow(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    // Paints only a filled rounded shape with no pen, so the row's child widgets draw directly
    // over the panel colour.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(StyleKit::continuousRoundedRect(QRectF(rect()), 10), Brand::panelFill());
    }
};

// Returns a label without a parent; it becomes owned by whichever layout or widget it is added to.
// The colour is set through the WindowText palette role rather than a style sheet.
QLabel* text(const QString& content, TextStyle::Style style, const QColor& colour,
             std::optional<QFont::Weight> weight = std::nullopt) {
    auto* label = new QLabel(content);
    label->setFont(TextStyle::font(style, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

StickerGenerateSheet::StickerGenerateSheet(StickerStudioModel* model, StickerLayerKind kind, QWidget* parent)
    : QDialog(parent), m_model(model), m_kind(kind) {
    setWindowTitle(title());
    setModal(true);
    setWindowModality(Qt::WindowModal);
    resize(460, 480);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* background = new ForestBackground(&ThemeManager::shared(), this);
    outer->addWidget(background);
    auto* column = new QVBoxLayout(background);
    column->setContentsMargins(16, 10, 16, 16);
    column->setSpacing(6);

    // Toolbar: キャンセル, the title, 生成.
    auto* bar = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"));
    StickerTextButton::style(cancel, Brand::leaf(), false);
    // Cancel only rejects the dialog, so the model is never called.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_generateButton = new QPushButton(QStringLiteral("生成"));
    m_generateButton->setObjectName(QStringLiteral("generateButton"));
    StickerTextButton::style(m_generateButton, Brand::leaf(), true);
    // The button is wired to generate() directly, so generate() repeats the blank-prompt check
    // itself instead of relying on the enabled state.
    connect(m_generateButton, &QPushButton::clicked, this, &StickerGenerateSheet::generate);
    auto* heading = text(title(), TextStyle::Style::headline, Brand::ink());
    heading->setAlignment(Qt::AlignCenter);
    bar->addWidget(cancel);
    bar->addWidget(heading, 1);
    bar->addWidget(m_generateButton);
    column->addLayout(bar);
    column->addSpacing(8);

    const QColor headerColour = Brand::withOpacity(Brand::ink(), 0.6);
    // 1. The kind of sound.
    column->addWidget(text(kind == StickerLayerKind::base ? QStringLiteral("ベースの種類")
                                                          : QStringLiteral("重ねる音の種類"),
                           TextStyle::Style::footnote, headerColour));
    auto* kindRow = new FormRow;
    auto* kindLayout = new QHBoxLayout(kindRow);
    kindLayout->setContentsMargins(12, 8, 12, 8);
    kindLayout->addWidget(text(QStringLiteral("種類"), TextStyle::Style::body, Brand::ink()));
    kindLayout->addStretch();
    auto* group = new QButtonGroup(this);
    m_bgmButton = new QPushButton(QStringLiteral("BGM(音楽)"));
    m_seButton = new QPushButton(QStringLiteral("SE / 効果音"));
    for (QPushButton* b : {m_bgmButton, m_seButton}) {
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setFont(TextStyle::font(TextStyle::Style::subheadline, QFont::DemiBold));
        b->setMinimumWidth(110);
        b->setStyleSheet(
            QStringLiteral(
                "QPushButton { border: 1px solid %1; padding: 5px 12px; color: %2; background: %3; }"
                "QPushButton:checked { background: %4; color: %5; }")
                .arg(Brand::withOpacity(Brand::ink(), 0.2).name(QColor::HexArgb),
                     Brand::ink().name(QColor::HexArgb),
                     Brand::withOpacity(Brand::ink(), 0.06).name(QColor::HexArgb),
                     Brand::leaf().name(QColor::HexArgb), Brand::canvasBottom().name(QColor::HexArgb)));
        group->addButton(b);
        kindLayout->addWidget(b);
    }
    kindLayout->setSpacing(0);
    // Matches the default m_provider of "bgm". The QButtonGroup is exclusive by default, so
    // checking one toggle unchecks the other.
    m_bgmButton->setChecked(true);
    // Clicking a toggle sets the provider by its fixed key, and setProvider then re-syncs both
    // toggles through refresh().
    connect(m_bgmButton, &QPushButton::clicked, this, [this] { setProvider(QStringLiteral("bgm")); });
    connect(m_seButton, &QPushButton::clicked, this, [this] { setProvider(QStringLiteral("se")); });
    column->addWidget(kindRow);
    column->addSpacing(10);

    // 2. The prompt, 2 to 4 lines high.
    column->addWidget(text(QStringLiteral("プロンプト"), TextStyle::Style::footnote, headerColour));
    auto* promptRow = new FormRow;
    auto* promptLayout = new QVBoxLayout(promptRow);
    promptLayout->setContentsMargins(8, 6, 8, 6);
    m_promptEdit = new QPlainTextEdit;
    m_promptEdit->setObjectName(QStringLiteral("promptEdit"));
    m_promptEdit->setPlaceholderText(QStringLiteral("例: 明るいシンセのオープニング、8秒でループ感"));
    m_promptEdit->setFrameShape(QFrame::NoFrame);
    m_promptEdit->setFont(TextStyle::font(TextStyle::Style::body));
    m_promptEdit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }")
                                    .arg(Brand::ink().name(QColor::HexArgb)));
    // The height unit is one line of the prompt font; the extra 12 pixels on each height are added
    // room on top of the text lines.
    const int line = QFontMetrics(m_promptEdit->font()).lineSpacing();
    m_promptEdit->setFixedHeight(2 * line + 12);
    connect(m_promptEdit, &QPlainTextEdit::textChanged, this, [this, line] {
        // The plain-text document layout reports its height in lines, not pixels. For example, 5
        // lines clamp to 4 and give a height of 4 × line + 12, while an empty prompt still gets 2
        // lines.
        const int lines = std::clamp(int(m_promptEdit->document()->size().height()), 2, 4);
        m_promptEdit->setFixedHeight(lines * line + 12);
        refresh();
    });
    promptLayout->addWidget(m_promptEdit);
    column->addWidget(promptRow);
    m_footer = text({}, TextStyle::Style::footnote, Brand::withOpacity(Brand::ink(), 0.55));
    m_footer->setWordWrap(true);
    column->addWidget(m_footer);
    column->addSpacing(10);

    // 3. The length.
    auto* lengthRow = new FormRow;
    auto* lengthLayout = new QHBoxLayout(lengthRow);
    lengthLayout->setContentsMargins(12, 10, 12, 10);
    lengthLayout->setSpacing(10);
    lengthLayout->addWidget(text(QStringLiteral("長さ"), TextStyle::Style::body, Brand::ink()));
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setObjectName(QStringLiteral("lengthSlider"));
    // Only the minimum is fixed here. The maximum depends on the provider and is set in refresh(),
    // so it becomes 22 or 60 before the sheet is first shown.
    m_slider->setMinimum(1);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    // Slider moves go through setDurationSec, so rounding and provider limits apply to them as
    // well.
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) { setDurationSec(v); });
    lengthLayout->addWidget(m_slider, 1);
    m_durationLabel = text({}, TextStyle::Style::body, Brand::ink());
    m_durationLabel->setFixedWidth(44);
    m_durationLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lengthLayout->addWidget(m_durationLabel);
    column->addWidget(lengthRow);
    column->addStretch();

    // Runs after every widget exists, because refresh() touches the toggles, footer, slider, label
    // and button together.
    refresh();
    m_promptEdit->setFocus();
}

int StickerGenerateSheet::maximumSeconds(const QString& provider) {
    // Any provider string other than "se" gets the music limit of 60.
    return provider == QStringLiteral("se") ? 22 : 60;
}

QString StickerGenerateSheet::title() const {
    // Any kind other than base, voice included, gets the SE title.
    return m_kind == StickerLayerKind::base ? QStringLiteral("ベースを生成") : QStringLiteral("SEを生成");
}

QString StickerGenerateSheet::footer() const {
    return m_provider == QStringLiteral("se")
               ? QStringLiteral("効果音・ジングルを生成します(ElevenLabs)。最大 22 秒。")
               : QStringLiteral("BGM を生成します(Stable Audio)。最大 60 秒。");
}

QString StickerGenerateSheet::durationText() const {
    // m_durationSec only ever takes whole values here (the default 8, rounded input, or the cap of
    // 22), so the int conversion loses nothing.
    return QString::number(int(m_durationSec)) + QStringLiteral("秒");
}

void StickerGenerateSheet::setProvider(const QString& provider) {
    // Normalises the input, so an unknown string such as "x" becomes "bgm".
    m_provider = provider == QStringLiteral("se") ? QStringLiteral("se") : QStringLiteral("bgm");
    if (m_provider == QStringLiteral("se")) {
        // The cap is applied only when switching to "se"; switching back to music keeps the
        // shortened value. For example, 45 s becomes 22 s on "se" and stays 22 s after choosing
        // "bgm" again.
        m_durationSec = std::min(m_durationSec, 22.0);
    }
    refresh();
}

void StickerGenerateSheet::setDurationSec(double seconds) {
    // A NaN would pass through round and clamp unchanged, so it is dropped before them and the old
    // length stays.
    if (std::isnan(seconds)) {
        return;
    }
    // Rounds first, then clamps to 1 through the provider maximum. For example, 30.6 on "se"
    // rounds to 31 and clamps to 22, and 0.4 rounds to 0 and becomes 1.
    m_durationSec = std::clamp(std::round(seconds), 1.0, double(maximumSeconds(m_provider)));
    refresh();
}

QString StickerGenerateSheet::prompt() const {
    return m_promptEdit->toPlainText();
}

void StickerGenerateSheet::setPrompt(const QString& prompt) {
    m_promptEdit->setPlainText(prompt);
}

bool StickerGenerateSheet::canGenerate() const {
    // Treats a prompt made only of whitespace or newlines as empty.
    return !prompt().trimmed().isEmpty();
}

void StickerGenerateSheet::refresh() {
    // Both toggles are set explicitly from m_provider, so programmatic setProvider calls also move
    // the checked state.
    m_bgmButton->setChecked(m_provider != QStringLiteral("se"));
    m_seButton->setChecked(m_provider == QStringLiteral("se"));
    m_footer->setText(footer());
    {
        // Blocks valueChanged while the range and value are updated. Otherwise setMaximum or
        // setValue could re-enter setDurationSec, which calls refresh() again.
        const QSignalBlocker block(m_slider);
        m_slider->setMaximum(maximumSeconds(m_provider));
        m_slider->setValue(int(m_durationSec));
    }
    m_durationLabel->setText(durationText());
    // Runs on every prompt edit through the textChanged handler, so the button tracks blank and
    // non-blank text as the user types.
    m_generateButton->setEnabled(canGenerate());
}

void StickerGenerateSheet::generate() {
    const QString trimmed = prompt().trimmed();
    if (trimmed.isEmpty()) {
        return;
    }
    // The values are copied to locals before accept(), so the model call after it reads nothing
    // from the closed sheet.
    const StickerLayerKind kind = m_kind;
    const QString provider = m_provider;
    const double seconds = m_durationSec;
    QPointer<StickerStudioModel> model = m_model;
    accept();
    // The QPointer is null if the model object has been destroyed; in that case the request is
    // dropped silently after the sheet has closed.
    if (model) {
        model->generate(kind, provider, trimmed, seconds);
    }
}
