#pragma once

// A question before an action that cannot be undone ("「…」を削除しますか?"): the question, what will be
// lost, the destructive button and "キャンセル".
//
// The safe answer is the default: Enter and Escape cancel, and the box opens with the focus on
// "キャンセル"; only a click on the destructive button (or Space while it has the focus) confirms. The box
// is window-modal over `parent`'s window and does not block the caller; `finished` tells the answer
// (confirmed() reads it after).

#include <QMessageBox>

class QPushButton;

class ConfirmationBox : public QMessageBox {
    Q_OBJECT

public:
    ConfirmationBox(const QString& question, const QString& consequence, const QString& destructiveLabel,
                    QWidget* parent);

    QPushButton* destructiveButton() const { return m_destructive; }
    QPushButton* cancelButton() const { return m_cancel; }
    // Whether the box was closed with the destructive button.
    bool confirmed() const;

private:
    QPushButton* m_destructive;
    QPushButton* m_cancel;
};
