#pragma once

// The sheet in which the text of one speech block is corrected. The block's text is its transcript, the
// caption of the exported video and the subtitle text at once, so the sheet edits the text itself.
// "保存" hands the text, without white space at either end, to the save callback once and closes;
// "キャンセル" and every other way of closing save nothing. A window-modal dialog in the dark scheme.

#include <QDialog>
#include <functional>

class QPlainTextEdit;
class QPushButton;

class CaptionEditSheet : public QDialog {
    Q_OBJECT

public:
    CaptionEditSheet(const QString& initialText, std::function<void(const QString&)> onSave,
                     QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return m_editor; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The text as it would be saved now.
    QString savedText() const;

private:
    void save();

    std::function<void(const QString&)> m_onSave;
    QPlainTextEdit* m_editor;
    QPushButton* m_save;
    QPushButton* m_cancel;
};
