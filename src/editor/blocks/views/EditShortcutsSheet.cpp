/*
 * Builds the clean-up sheet from two switches and a pause-length slider, and keeps its captions
 * and Apply button in step through refresh(). refresh() runs at construction, on every switch or
 * slider change and on each projectChanged of the document. The counts come from EditShortcuts
 * over the current project's blocks, with m_maxSilence as the pause limit. apply() reads the
 * switches once, rewrites the blocks through the document's mutate with the given undo stack and
 * accepts; without a document it only closes.
 */
#include "editor/blocks/views/EditShortcutsSheet.h"

#include "app/Brand.h"
#include "app/views/TextStyle.h"
#include "document/CorvaleDocument.h"
#include "editor/blocks/EditShortcuts.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QUndoStack>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Makes a small wrapped caption in ink at 60% opacity; the colour is written as #AARRGGBB so the
// style sheet keeps the alpha.
QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(TextStyle::font(TextStyle::Style::caption));
    label->setStyleSheet(
        QStringLiteral("color: %1;").arg(Brand::withOpacity(Brand::ink(), 0.6).name(QColor::HexArgb)));
    return label;
}

QGroupBox* section(const QString& title, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    box->setFont(TextStyle::font(TextStyle::Style::caption, QFont::DemiBold));
    return box;
}

} // namespace

EditShortcutsSheet::EditShortcutsSheet(CorvaleDocument* document, QUndoStack* undoManager, QWidget* parent)
    : QDialog(parent), m_document(document), m_undo(undoManager) {
    setWindowTitle(QStringLiteral("フィラー削除・間詰め"));
    setWindowModality(Qt::WindowModal);
    setObjectName(QStringLiteral("editShortcutsSheet"));
    setFixedSize(460, 460);
    setFont(TextStyle::font(TextStyle::Style::body));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(12);
    auto* bar = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    m_apply = new QPushButton(QStringLiteral("適用"), this);
    m_apply->setDefault(true);
    auto* title = new QLabel(QStringLiteral("フィラー削除・間詰め"), this);
    title->setFont(TextStyle::font(TextStyle::Style::headline));
    title->setAlignment(Qt::AlignCenter);
    bar->addWidget(m_cancel);
    bar->addWidget(title, 1);
    bar->addWidget(m_apply);
    layout->addLayout(bar);

    auto* fillers = section(QStringLiteral("フィラー"), this);
    auto* fillersLayout = new QVBoxLayout(fillers);
    fillersLayout->setSpacing(2);
    m_fillers = new QCheckBox(QStringLiteral("フィラーを削除"), fillers);
    m_fillers->setChecked(true);
    m_fillerCaption = caption({}, fillers);
    fillersLayout->addWidget(m_fillers);
    fillersLayout->addWidget(m_fillerCaption);
    layout->addWidget(fillers);

    auto* pauses = section(QStringLiteral("間(ま)"), this);
    auto* pausesLayout = new QVBoxLayout(pauses);
    m_silence = new QCheckBox(QStringLiteral("長い無音を詰める"), pauses);
    m_silence->setChecked(true);
    pausesLayout->addWidget(m_silence);
    m_silenceGroup = new QWidget(pauses);
    auto* groupLayout = new QVBoxLayout(m_silenceGroup);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(4);
    auto* lengthRow = new QHBoxLayout;
    lengthRow->addWidget(new QLabel(QStringLiteral("残す長さ"), m_silenceGroup));
    lengthRow->addStretch(1);
    m_length = caption({}, m_silenceGroup);
    lengthRow->addWidget(m_length);
    groupLayout->addLayout(lengthRow);
    m_slider = new QSlider(Qt::Horizontal, m_silenceGroup);
    m_slider->setRange(2, 20); // tenths of a second: 0.2 … 2.0 in steps of 0.1
    // Value 5 matches the 0.5 s initial m_maxSilence. It is set before the valueChanged connection
    // below, so the handler does not run here and the two values must be kept equal by hand.
    m_slider->setValue(5);
    m_slider->setAccessibleName(QStringLiteral("残す長さ"));
    groupLayout->addWidget(m_slider);
    m_silenceCaption = caption({}, m_silenceGroup);
    groupLayout->addWidget(m_silenceCaption);
    pausesLayout->addWidget(m_silenceGroup);
    layout->addWidget(pauses);

    layout->addWidget(caption(QStringLiteral("非破壊です。適用後も取り消し(Ctrl+Z)で元に戻せます。"
                                             "プレビューで確認してから書き出してください。"),
                              this));
    layout->addStretch(1);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, &EditShortcutsSheet::apply);
    connect(m_fillers, &QCheckBox::toggled, this, &EditShortcutsSheet::refresh);
    connect(m_silence, &QCheckBox::toggled, this, &EditShortcutsSheet::refresh);
    // The slider works in tenths, so slider value 7 becomes 0.7 s before the counts are redone.
    connect(m_slider, &QSlider::valueChanged, this, [this](int tenths) {
        m_maxSilence = tenths / 10.0;
        refresh();
    });
    // Refreshing on projectChanged keeps the counts right after an undo or other edits made while
    // the sheet is open.
    if (m_document) {
        connect(m_document, &CorvaleDocument::projectChanged, this, &EditShortcutsSheet::refresh);
    }
    refresh();
}

bool EditShortcutsSheet::hasWordTimings() const {
    if (!m_document) {
        return false;
    }
    // Returns true as soon as one speech block carries word timings. Other block kinds are
    // ignored, and a project with no speech words disables filler removal.
    for (const TranscriptBlock& block : m_document->project().blocks) {
        if (block.kind == BlockKind::speech && !block.words.isEmpty()) {
            return true;
        }
    }
    return false;
}

int EditShortcutsSheet::fillerCount() const {
    return m_document ? EditShortcuts::countFillers(m_document->project().blocks) : 0;
}

int EditShortcutsSheet::silenceCount() const {
    return m_document ? EditShortcuts::countLongSilences(m_document->project().blocks, m_maxSilence) : 0;
}

void EditShortcutsSheet::setMaxSilence(double seconds) {
    // Clamps to 0.2 … 2.0 and rounds to tenths, e.g. 0.76 → 7.6 → slider 8 → 0.8 s through the
    // valueChanged handler. A value that rounds to the current position emits nothing, so
    // m_maxSilence stays as it was.
    m_slider->setValue(int(std::lround(std::clamp(seconds, 0.2, 2.0) * 10)));
}

bool EditShortcutsSheet::canApply() const {
    // Apply is enabled only when at least one chosen clean-up would change something: fillers need
    // timings and a non-zero count, pauses need at least one long silence.
    const bool fillers = m_fillers->isChecked() && hasWordTimings() && fillerCount() > 0;
    const bool pauses = m_silence->isChecked() && silenceCount() >= 1;
    return fillers || pauses;
}

void EditShortcutsSheet::refresh() {
    const bool timings = hasWordTimings();
    // Without timings the filler switch is disabled but keeps its checked state; apply() checks
    // the timings again, so such a switch removes nothing.
    m_fillers->setEnabled(timings);
    m_fillerCaption->setText(
        timings ? QStringLiteral("「えー」「あの」等 %1 個を検出").arg(fillerCount())
                : QStringLiteral("単語タイミングが無いため使えません(文字起こしし直すと有効)"));
    m_silenceGroup->setVisible(m_silence->isChecked());
    // One decimal with the unit, e.g. 0.5 reads "0.5 秒".
    m_length->setText(QString::asprintf("%.1f", m_maxSilence) + QStringLiteral(" 秒"));
    m_silenceCaption->setText(QStringLiteral("%1 箇所の無音をこの長さまで短縮").arg(silenceCount()));
    m_apply->setEnabled(canApply());
}

void EditShortcutsSheet::apply() {
    if (m_document) {
        // The choices are copied before mutate, so the lambda uses the values as they were at the
        // click.
        const bool removeFillers = m_fillers->isChecked() && hasWordTimings();
        const bool trimSilence = m_silence->isChecked();
        const double maxSilence = m_maxSilence;
        m_document->mutate(m_undo.data(), [&](CorvaleProject& project) {
            project.blocks = EditShortcuts::apply(project.blocks, removeFillers, trimSilence, maxSilence);
        });
    }
    accept();
}
