/*
 * Builds the dark caption sheet and wires its two buttons: Cancel rejects the dialog, while Save
 * trims the editor's text, passes it to the optional callback and then accepts. The callback
 * therefore runs before the dialog's result is set and the sheet closes.
 */
#include "editor/blocks/views/CaptionEditSheet.h"

#include "app/Brand.h"
#include "app/views/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CaptionEditSheet::CaptionEditSheet(const QString& initialText, std::function<void(const QString&)> onSave,
                                   QWidget* parent)
    : QDialog(parent), m_onSave(std::move(onSave)) {
    setWindowTitle(QStringLiteral("テロップを編集"));
    setWindowModality(Qt::WindowModal);
    setObjectName(QStringLiteral("captionEditSheet"));
    resize(460, 300);
    // The sheet is always dark, tinted with the look's leaf colour.
    const QColor leaf = Brand::leaf();
    // The leaf colour fills %1 in three places: the text selection, the plain buttons' text and
    // the save button's background. The object names set below pick out the white title rule and
    // the filled save-button rule.
    setStyleSheet(
        QStringLiteral(
            "QDialog#captionEditSheet { background: #1f2326; }"
            "QLabel { color: rgba(255,255,255,0.6); }"
            "QLabel#sheetTitle { color: white; }"
            "QPlainTextEdit { background: #14181a; color: white; border: 1px solid rgba(255,255,255,0.12);"
            " border-radius: 10px; padding: 8px; selection-background-color: %1; }"
            "QPushButton { color: %1; background: transparent; border: none; padding: 4px 10px; }"
            "QPushButton#saveButton { color: white; background: %1; border-radius: 6px; }")
            .arg(leaf.name()));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    auto* bar = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    m_save = new QPushButton(QStringLiteral("保存"), this);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setDefault(true);
    auto* title = new QLabel(QStringLiteral("テロップを編集"), this);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setFont(TextStyle::font(TextStyle::Style::headline));
    title->setAlignment(Qt::AlignCenter);
    bar->addWidget(m_cancel);
    bar->addWidget(title, 1);
    bar->addWidget(m_save);
    layout->addLayout(bar);

    auto* note = new QLabel(
        QStringLiteral(
            "このブロックの文字起こし = 書き出しのテロップです。ここで直すと字幕にも反映されます。"),
        this);
    note->setWordWrap(true);
    note->setFont(TextStyle::font(TextStyle::Style::caption));
    layout->addWidget(note);
    // The editor starts with the text exactly as given; trimming happens only when the text is
    // read back.
    m_editor = new QPlainTextEdit(initialText, this);
    m_editor->setFont(TextStyle::font(TextStyle::Style::body));
    m_editor->setMinimumHeight(160);
    layout->addWidget(m_editor, 1);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &CaptionEditSheet::save);
}

QString CaptionEditSheet::savedText() const {
    // Leading and trailing white space, newlines included, is dropped. An editor holding only
    // spaces yields an empty string, and save() still passes that on.
    return m_editor->toPlainText().trimmed();
}

void CaptionEditSheet::save() {
    const QString text = savedText();
    // An empty callback is allowed: the sheet then just closes with an accepted result.
    if (m_onSave) {
        m_onSave(text);
    }
    accept();
}
