/*
 * Shows the held AppError as a window-modal QMessageBox and keeps the box and the error in step.
 * setError first closes any open box, disconnecting it so its finished handler cannot clear the
 * new error. It then stores and announces the new value, and presents a box only when an error is
 * set. The finished handler clears m_box and the error before running the pressed button's retry
 * or recovery, so that action may set a fresh error without it being cleared.
 */
#include "app/views/AppErrorAlert.h"

#include <QMessageBox>
#include <QPushButton>

// The alert is a child of the window and is destroyed with it; m_window becomes null if the window
// goes first.
AppErrorAlert::AppErrorAlert(QWidget* window) : QObject(window), m_window(window) {}

void AppErrorAlert::setError(std::optional<AppError> error) {
    closeBox();
    m_error = std::move(error);
    emit errorChanged();
    if (m_error) {
        present();
    }
}

void AppErrorAlert::closeBox() {
    if (m_box) {
        QMessageBox* box = m_box;
        m_box = nullptr;
        // The box is cut off from this object before closing, so the finished handler cannot run
        // for a box that is being replaced.
        box->disconnect(this);
        box->close();
        box->deleteLater();
    }
}

void AppErrorAlert::present() {
    const AppError& e = *m_error;
    auto* box = new QMessageBox(m_window);
    box->setWindowModality(Qt::WindowModal);
    // Generic failures get the critical icon; every other category gets the warning icon.
    box->setIcon(e.category == AppError::Category::generic ? QMessageBox::Critical : QMessageBox::Warning);
    // An empty title falls back to "エラー", which is used for both the window title and the main
    // text.
    const QString title = e.title.isEmpty() ? QStringLiteral("エラー") : e.title;
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(e.messageBody());
    box->setTextFormat(Qt::PlainText);

    // Copies of the callbacks are captured by the handler, because m_error is reset before they
    // run.
    std::function<void()> retry = e.retry;
    std::function<void()> recovery = e.offersRecovery() ? e.recovery : nullptr;
    QPushButton* retryButton = retry ? box->addButton(e.retryLabel, QMessageBox::AcceptRole) : nullptr;
    QPushButton* recoveryButton =
        recovery ? box->addButton(*e.recoveryLabel, QMessageBox::ActionRole) : nullptr;
    QPushButton* closeButton = box->addButton(m_dismissLabel, QMessageBox::RejectRole);
    box->setEscapeButton(closeButton);
    // Return presses retry when it exists and close otherwise; Escape always presses the close
    // button.
    box->setDefaultButton(retryButton ? retryButton : closeButton);

    connect(box, &QMessageBox::finished, this, [this, box, retryButton, recoveryButton, retry, recovery] {
        // The clicked button is read before cleanup. When it is neither action button, only the
        // clearing happens.
        QAbstractButton* clicked = box->clickedButton();
        m_box = nullptr;
        box->deleteLater();
        // The binding is cleared whatever closed the alert; then the button's own action runs.
        m_error.reset();
        emit errorChanged();
        if (clicked && clicked == retryButton && retry) {
            retry();
        } else if (clicked && clicked == recoveryButton && recovery) {
            recovery();
        }
    });
    m_box = box;
    // open() returns at once; the outcome arrives through finished.
    box->open();
}

AppErrorAlert* appErrorAlert(QWidget* window) {
    return new AppErrorAlert(window);
}
