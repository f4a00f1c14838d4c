#pragma once

// A failure shown as an alert over a window, for as long as the alert holds an error.
//
// Setting an error shows the alert (window-modal, it does not block the caller): its title, the cause and
// next step, the retry button, the second action's button and the dismissing button ("閉じる" unless the
// window names it otherwise). Every way of closing it clears the
// held error, and a pressed button's own action runs as well. Setting another error replaces the alert;
// clearing it closes the alert without running anything.

#include "app/AppError.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <optional>

class AppErrorAlert : public QObject {
    Q_OBJECT

public:
    explicit AppErrorAlert(QWidget* window);

    const std::optional<AppError>& error() const { return m_error; }
    void setError(std::optional<AppError> error);
    // The label of the button that only dismisses the alert (a window whose alert reads "OK").
    void setDismissLabel(const QString& label) { m_dismissLabel = label; }

    // The alert on screen, if any (for tests).
    QMessageBox* box() const { return m_box; }

signals:
    void errorChanged();

private:
    void present();
    void closeBox();

    QPointer<QWidget> m_window;
    std::optional<AppError> m_error;
    QPointer<QMessageBox> m_box;
    QString m_dismissLabel = QStringLiteral("閉じる");
};

// An alert bound to `window` (owned by it).
AppErrorAlert* appErrorAlert(QWidget* window);
