#pragma once

// A failure as the user sees it: what failed (the caller's title), why (the cause), what to do about it
// (the next step) and up to two actions. AppError::from turns any error into this form with fixed Japanese
// texts chosen by the error's domain, code and status; the views show it as a card or an alert.
//
// The rules here know only what lies below: transport failures of the network (ErrorDomains::network),
// then any error's own description. Subsystems above add their own rows as classifiers (the shell installs
// those of the hosting client and the cloud transcriber at start-up), consulted first, in the order added.

#include <QColor>
#include <QString>
#include <QUuid>
#include <exception>
#include <functional>
#include <optional>

class AppError {
public:
    enum class Category { network, auth, quota, validation, generic };

    QUuid id = QUuid::createUuid();
    Category category = Category::generic;
    QString title;
    QString cause;
    std::optional<QString> nextStep;
    QString retryLabel = QStringLiteral("再試行");
    std::function<void()> retry;
    std::optional<QString> recoveryLabel;
    std::function<void()> recovery;

    // The cause alone when there is no next step (or an empty one), else cause, a blank line, next step.
    QString messageBody() const;
    // The second action is offered only when it has both a label and an action.
    bool offersRecovery() const { return recoveryLabel.has_value() && bool(recovery); }

    // Never fails. Leaves the recovery pair absent: a caller that wants one sets both on the result.
    static AppError from(const std::exception& error, const QString& title, std::function<void()> retry = {});
    // For a `catch (...)`: a failure that is no std::exception reads as an unknown error.
    static AppError from(std::exception_ptr error, const QString& title, std::function<void()> retry = {});

    // A rule of a higher subsystem: the category, cause and next step for an error it knows, nothing for
    // any other (from() sets the title and the retry action on what it gives).
    using Classifier = std::function<std::optional<AppError>(const std::exception& error)>;
    // Adds a rule, consulted before the generic ones; the first rule that answers decides. Returns the
    // rule's id for removeClassifier. Threads: any.
    static int addClassifier(Classifier classifier);
    static void removeClassifier(int id);

    // The category's symbol name and tint, used by the card.
    static QString iconName(Category category);
    static QColor tint(Category category);
};
