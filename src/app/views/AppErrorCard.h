#pragma once

// A failure shown inline: the category's icon, the title, the cause and next step, the retry and second
// actions when present, and a close button when the owner gives a dismiss action. Drawn in the category's
// tint (danger for generic failures, warn for the rest). Pressing an action runs it and nothing else; the
// card stays until its owner removes it.

#include "app/AppError.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

class AppErrorCard : public QWidget {
    Q_OBJECT

public:
    explicit AppErrorCard(AppError error, std::function<void()> onDismiss = {}, QWidget* parent = nullptr);

    const AppError& error() const { return m_error; }

    // For tests and accessibility tools: the parts shown.
    QPushButton* retryButton() const { return m_retry; }
    QPushButton* recoveryButton() const { return m_recovery; }
    QToolButton* dismissButton() const { return m_dismiss; }
    QLabel* messageLabel() const { return m_message; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Fonts, icon and secondary colour of the current look.
    void restyle();

    AppError m_error;
    std::function<void()> m_onDismiss;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_recovery = nullptr;
    QToolButton* m_dismiss = nullptr;
};
