/*
 * Turns any exception into an AppError through three checks in turn: the registered classifiers,
 * then network transport codes carried by a DomainError, then the exception's own text. The
 * classifiers live in one process-wide list guarded by a mutex, and addClassifier gives out ids
 * that removeClassifier matches. from() takes the category, cause and next step from classify,
 * then sets the title and retry itself and clears the recovery pair, so a classifier cannot supply
 * a recovery action.
 */
#include "app/AppError.h"

#include "app/Brand.h"
#include "platform/DomainError.h"

#include <QList>
#include <QNetworkReply>
#include <mutex>
#include <utility>

namespace {

// nextId starts at 1 and only grows, so an id is never handed out twice, even after its rule has
// been removed.
struct Classifiers {
    std::mutex mutex;
    int nextId = 1;
    QList<std::pair<int, AppError::Classifier>> rules;
};

Classifiers& classifiers() {
    // A function-local static, built on the first call; C++ makes that first construction
    // thread-safe.
    static Classifiers c;
    return c;
}

AppError make(AppError::Category category, QString cause, QString nextStep) {
    AppError e;
    e.category = category;
    e.cause = std::move(cause);
    e.nextStep = std::move(nextStep);
    return e;
}

// The transport failures that mean "no way through to the internet": no internet connection, the
// connection lost during the request, and the request timed out. On Linux these arrive as:
//   no connection     → NetworkSessionFailedError (no network session could be started) and
//                       HostNotFoundError (with no connection the name lookup is what fails first);
//   connection lost   → RemoteHostClosedError and TemporaryNetworkFailureError;
//   timed out         → TimeoutError.
// OperationCanceledError is left out: it also stands for a request the program itself cancelled.
bool meansNoConnection(int code) {
    switch (QNetworkReply::NetworkError(code)) {
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::TimeoutError:
        return true;
    default:
        return false;
    }
}

AppError classify(const std::exception& error) {
    // The rules are copied under the lock and run after it is released. A classifier may therefore
    // call addClassifier or removeClassifier without deadlocking, and a rule removed during a
    // classification still runs that once.
    QList<std::pair<int, AppError::Classifier>> rules;
    {
        Classifiers& c = classifiers();
        std::lock_guard lock(c.mutex);
        rules = c.rules;
    }
    for (const auto& rule : rules) {
        // The first rule that returns a value decides, in the order the rules were added.
        if (std::optional<AppError> answer = rule.second(error)) {
            return std::move(*answer);
        }
    }
    if (const auto* domain = dynamic_cast<const DomainError*>(&error)) {
        // Inside the network domain, the codes listed in meansNoConnection get the no-connection
        // cause. Every other network code gets a general cause with the same next step.
        if (domain->domain() == ErrorDomains::network) {
            if (meansNoConnection(domain->code())) {
                return make(AppError::Category::network,
                            QStringLiteral("インターネットに接続できませんでした。"),
                            QStringLiteral("電波の良い場所で、もう一度お試しください。"));
            }
            return make(AppError::Category::network, QStringLiteral("通信中に問題が発生しました。"),
                        QStringLiteral("電波の良い場所で、もう一度お試しください。"));
        }
        // A DomainError of any other domain shows its own localized description.
        return make(AppError::Category::generic, domain->localizedDescription(),
                    QStringLiteral("もう一度お試しください。"));
    }
    // The text of what() is read as UTF-8.
    return make(AppError::Category::generic, QString::fromUtf8(error.what()),
                QStringLiteral("もう一度お試しください。"));
}

} // namespace

QString AppError::messageBody() const {
    // An empty next step counts as absent, so no blank line is left at the end. A cause "A" with
    // next step "B" gives "A\n\nB".
    if (!nextStep || nextStep->isEmpty()) {
        return cause;
    }
    return cause + QStringLiteral("\n\n") + *nextStep;
}

AppError AppError::from(const std::exception& error, const QString& title, std::function<void()> retry) {
    AppError e = classify(error);
    e.title = title;
    e.retryLabel = QStringLiteral("再試行");
    e.retry = std::move(retry);
    // Cleared even when a classifier set it, which keeps the promise in the header.
    e.recoveryLabel.reset();
    e.recovery = nullptr;
    return e;
}

AppError AppError::from(std::exception_ptr error, const QString& title, std::function<void()> retry) {
    try {
        // A null pointer skips the rethrow. Like an exception that is not a std::exception, it
        // falls through to the unknown-error text below.
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::exception& e) {
        return from(e, title, std::move(retry));
    } catch (...) {
    }
    // This path keeps the default retry label and the empty recovery pair.
    AppError e = make(Category::generic, QStringLiteral("不明なエラーが発生しました。"),
                      QStringLiteral("もう一度お試しください。"));
    e.title = title;
    e.retry = std::move(retry);
    return e;
}

int AppError::addClassifier(Classifier classifier) {
    Classifiers& c = classifiers();
    std::lock_guard lock(c.mutex);
    const int id = c.nextId++;
    c.rules.append({id, std::move(classifier)});
    return id;
}

void AppError::removeClassifier(int id) {
    Classifiers& c = classifiers();
    std::lock_guard lock(c.mutex);
    // An id that is not in the list removes nothing.
    c.rules.removeIf([id](const auto& rule) { return rule.first == id; });
}

QString AppError::iconName(Category category) {
    switch (category) {
    case Category::network:
        return QStringLiteral("wifi.exclamationmark");
    case Category::auth:
        return QStringLiteral("person.crop.circle.badge.exclamationmark");
    case Category::quota:
        return QStringLiteral("hourglass");
    case Category::validation:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Category::generic:
        return QStringLiteral("exclamationmark.circle.fill");
    }
    return QStringLiteral("exclamationmark.circle.fill");
}

QColor AppError::tint(Category category) {
    // Only the generic category takes the danger colour; every other category takes the warning
    // colour.
    return category == Category::generic ? Brand::danger() : Brand::warn();
}
