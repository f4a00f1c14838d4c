/*
 * Builds the two sheet forms. Each is a window-modal QDialog over `window` that takes ownership of
 * the content, is deleted when it closes and is shown without blocking. presentSheet adds a "閉じる"
 * row whose button rejects the dialog, while presentBareSheet drops the layout margins.
 */
#include "shell/views/Sheet.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QVBoxLayout>

QDialog* presentSheet(QWidget* window, QWidget* content, const QString& title, QSize size) {
    auto* sheet = new QDialog(window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(title);
    sheet->resize(size);
    auto* layout = new QVBoxLayout(sheet);
    // Reparenting hands the content's lifetime to the sheet, so the content is deleted along with
    // it.
    content->setParent(sheet);
    layout->addWidget(content, 1);
    auto* buttons = new QDialogButtonBox(sheet);
    buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    layout->addWidget(buttons);
    sheet->show();
    return sheet;
}

QDialog* presentBareSheet(QWidget* window, QWidget* content, const QString& title, QSize size) {
    auto* sheet = new QDialog(window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(title);
    sheet->resize(size);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(sheet);
    layout->addWidget(content, 1);
    sheet->show();
    return sheet;
}
