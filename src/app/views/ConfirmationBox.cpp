/*
 * Builds a warning box with one destructive button and one cancel button, and reports afterwards
 * which of the two closed it.
 */
#include "app/views/ConfirmationBox.h"

#include <QPushButton>

ConfirmationBox::ConfirmationBox(const QString& question, const QString& consequence,
                                 const QString& destructiveLabel, QWidget* parent)
    : QMessageBox(QMessageBox::Warning, question, question, QMessageBox::NoButton, parent) {
    setObjectName(QStringLiteral("confirmation"));
    // Plain text, so markup characters in a quoted name show as typed.
    setTextFormat(Qt::PlainText);
    setInformativeText(consequence);
    setWindowModality(Qt::WindowModal);
    m_destructive = addButton(destructiveLabel, QMessageBox::DestructiveRole);
    m_destructive->setObjectName(QStringLiteral("destructiveButton"));
    // Enter on the focused destructive button still means the default, "キャンセル".
    m_destructive->setAutoDefault(false);
    m_cancel = addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // Cancel is made both the default and the escape button, so Enter and Escape both end on it.
    setDefaultButton(m_cancel);
    setEscapeButton(m_cancel);
}

bool ConfirmationBox::confirmed() const {
    // A close by Escape reports the cancel button, so only a click on the destructive one reads
    // true.
    return clickedButton() == m_destructive;
}
