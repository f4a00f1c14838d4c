/*
 * Builds a modal sheet listing sound presets, one row each with a preview toggle, a kind icon, the
 * name and an insert button. Every preview button drives the sheet's single SoundPreviewPlayer,
 * and the player's playingIDChanged signal calls refreshRows to redraw all preview buttons from
 * its current id. Inserting stops the preview, emits insertRequested with that row's preset and
 * accepts the sheet. The two button lists are appended in the same order as m_presets, and
 * refreshRows indexes all three by the same row.
 */
#include "workspace/views/SoundPresetPickerSheet.h"

#include "app/Brand.h"
#include "app/views/TextStyle.h"
#include "editor/SoundPreviewPlayer.h"
#include "editor/views/EditorControls.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

SoundPresetPickerSheet::SoundPresetPickerSheet(QList<EditorSoundPreset> presets, QWidget* parent)
    : QDialog(parent), m_presets(std::move(presets)), m_preview(new SoundPreviewPlayer(this)) {
    setObjectName(QStringLiteral("soundPresetPicker"));
    setWindowTitle(QStringLiteral("試聴して挿入"));
    setWindowModality(Qt::WindowModal);
    resize(420, 360);
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("試聴して挿入"), this);
    title->setFont(TextStyle::font(TextStyle::Style::headline));
    column->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setSpacing(2);
    for (const EditorSoundPreset& preset : m_presets) {
        auto* row = new QWidget(list);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(4, 2, 4, 2);
        h->setSpacing(12);
        auto* play = new QToolButton(row);
        play->setAutoRaise(true);
        play->setIconSize(QSize(24, 24));
        // The lambda captures the row's preset by value and passes its id and file path to toggle.
        // Using m_preview as the context object ends the connection if the player is destroyed
        // first.
        connect(play, &QToolButton::clicked, m_preview,
                [this, preset] { m_preview->toggle(preset.id, preset.filePath); });
        h->addWidget(play);
        m_previewButtons.append(play);
        auto* icon = new QLabel(row);
        icon->setPixmap(SymbolIcon::pixmap(preset.kind == EditorSoundPreset::Kind::bgm
                                               ? QStringLiteral("music.note")
                                               : QStringLiteral("bell"),
                                           14, Brand::ink(), devicePixelRatioF()));
        h->addWidget(icon);
        auto* name = new QLabel(preset.name, row);
        name->setFont(TextStyle::font(TextStyle::Style::subheadline));
        h->addWidget(name, 1);
        auto* insert = new QPushButton(QStringLiteral("挿入"), row);
        insert->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px;"
                                             " padding: 3px 12px; }")
                                  .arg(Brand::green().name()));
        // The preview is stopped before the signal goes out. accept() then closes the sheet
        // through done(), which stops the preview again.
        connect(insert, &QPushButton::clicked, this, [this, preset] {
            m_preview->stop();
            emit insertRequested(preset);
            accept();
        });
        h->addWidget(insert);
        m_insertButtons.append(insert);
        rows->addWidget(row);
    }
    // The stretch keeps a short list pinned to the top of the scroll area instead of spreading the
    // rows out.
    rows->addStretch();
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    column->addWidget(buttons);
    connect(m_preview, &SoundPreviewPlayer::playingIDChanged, this, &SoundPresetPickerSheet::refreshRows);
    // The preview buttons were created without icons, so this first call gives each one its play
    // icon and accessible name.
    refreshRows();
}

SoundPresetPickerSheet::~SoundPresetPickerSheet() = default;

// accept, reject and closing the window all end up here, so this one stop covers every way the
// sheet can close.
void SoundPresetPickerSheet::done(int result) {
    m_preview->stop();
    QDialog::done(result);
}

QAbstractButton* SoundPresetPickerSheet::previewButton(int row) const {
    // value() returns null for a row outside the list instead of failing on an out-of-range index.
    return m_previewButtons.value(row);
}

QAbstractButton* SoundPresetPickerSheet::insertButton(int row) const {
    return m_insertButtons.value(row);
}

void SoundPresetPickerSheet::refreshRows() {
    for (qsizetype i = 0; i < m_presets.size(); ++i) {
        // A preset with a null id never counts as playing, even when the player's playingID is
        // also null.
        const bool playing = m_preview->playingID() == m_presets[i].id && !m_presets[i].id.isNull();
        auto* button = m_previewButtons[i];
        button->setIcon(QIcon(SymbolIcon::pixmap(playing ? QStringLiteral("stop.circle.fill")
                                                         : QStringLiteral("play.circle.fill"),
                                                 24, Brand::green(), devicePixelRatioF())));
        button->setAccessibleName(m_presets[i].name +
                                  (playing ? QStringLiteral(" の試聴を停止") : QStringLiteral(" を試聴")));
        // The state is also kept as a dynamic property, so it can be read from outside without
        // comparing icons.
        button->setProperty("playing", playing);
    }
}
