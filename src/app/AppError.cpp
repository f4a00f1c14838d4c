#include "app/AppError.h"

#include "app/Brand.h"
#include "platform/DomainError.h"

#include <QNetworkReply>

namespace {

std::function<bool()>& onDeviceCheck() {
    static std::function<bool()> check;
    return check;
}

AppError make(AppError::Category category, QString cause, QString nextStep) {
    AppError e;
    e.category = category;
    e.cause = std::move(cause);
    e.nextStep = std::move(nextStep);
    return e;
}

AppError classifyCloud(int code, const DomainError& error) {
    switch (CloudTranscriberCode(code)) {
    case CloudTranscriberCode::notSignedIn: {
        QString next = QStringLiteral("番組タブからサインインすると使えます。");
        if (onDeviceCheck() && onDeviceCheck()()) {
            next += QStringLiteral("今すぐ使うなら、この端末での文字起こし(外部送信なし)を選べます。");
        }
        return make(AppError::Category::auth, QStringLiteral("クラウド文字起こしにはサインインが必要です。"),
                    next);
    }
    case CloudTranscriberCode::exportFailed:
        return make(AppError::Category::validation, QStringLiteral("音声の書き出しに失敗しました。"),
                    QStringLiteral("録音ファイルが壊れていないか確認し、もう一度お試しください。"));
    }
    return make(AppError::Category::generic, error.localizedDescription(),
                QStringLiteral("もう一度お試しください。"));
}

AppError classifyHosting(const DomainError& error) {
    const int status = error.code();
    if (status == 0) {
        return make(AppError::Category::network, QStringLiteral("サーバーの応答を受け取れませんでした。"),
                    QStringLiteral("通信状態を確認して再試行してください。"));
    }
    if (status == 401 || status == 403) {
        return make(AppError::Category::auth, QStringLiteral("サインインの有効期限が切れているようです。"),
                    QStringLiteral("サインインし直すと続けられます。"));
    }
    if (status == 402 || status == 429) {
        return make(
            AppError::Category::quota, QStringLiteral("今月の利用上限に達したか、混み合っています。"),
            QStringLiteral(
                "しばらく待つか、プランをご確認ください。オンデバイス文字起こしはいつでも使えます。"));
    }
    if (status >= 500 && status <= 599) {
        return make(AppError::Category::network,
                    QStringLiteral("サーバー側で一時的な問題が発生しました(%1)。").arg(status),
                    QStringLiteral("少し時間をおいて再試行してください。"));
    }
    const QString message = error.userInfo().value(QStringLiteral("serverMessage")).toString();
    return make(AppError::Category::generic,
                message.isEmpty() ? QStringLiteral("サーバーエラー(%1)").arg(status) : message,
                QStringLiteral("もう一度お試しください。"));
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
    if (const auto* domain = dynamic_cast<const DomainError*>(&error)) {
        if (domain->domain() == ErrorDomains::cloudTranscriber) {
            return classifyCloud(domain->code(), *domain);
        }
        if (domain->domain() == ErrorDomains::hostingAPI) {
            return classifyHosting(*domain);
        }
        if (domain->domain() == ErrorDomains::network) {
            if (meansNoConnection(domain->code())) {
                return make(AppError::Category::network,
                            QStringLiteral("インターネットに接続できませんでした。"),
                            QStringLiteral("電波の良い場所で、もう一度お試しください。"));
            }
            return make(AppError::Category::network, QStringLiteral("通信中に問題が発生しました。"),
                        QStringLiteral("電波の良い場所で、もう一度お試しください。"));
        }
        return make(AppError::Category::generic, domain->localizedDescription(),
                    QStringLiteral("もう一度お試しください。"));
    }
    return make(AppError::Category::generic, QString::fromUtf8(error.what()),
                QStringLiteral("もう一度お試しください。"));
}

} // namespace

QString AppError::messageBody() const {
    if (!nextStep || nextStep->isEmpty()) {
        return cause;
    }
    return cause + QStringLiteral("\n\n") + *nextStep;
}

AppError AppError::from(const std::exception& error, const QString& title, std::function<void()> retry) {
    AppError e = classify(error);
    e.title = title;
    e.retry = std::move(retry);
    return e;
}

AppError AppError::from(std::exception_ptr error, const QString& title, std::function<void()> retry) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::exception& e) {
        return from(e, title, std::move(retry));
    } catch (...) {
    }
    AppError e = make(Category::generic, QStringLiteral("不明なエラーが発生しました。"),
                      QStringLiteral("もう一度お試しください。"));
    e.title = title;
    e.retry = std::move(retry);
    return e;
}

void AppError::setOnDeviceTranscriptionAvailable(std::function<bool()> check) {
    onDeviceCheck() = std::move(check);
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
    return category == Category::generic ? Brand::danger() : Brand::warn();
}
