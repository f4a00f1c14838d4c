/*
 * Builds the hosting client's DomainError values: HTTP refusals and unreadable replies as
 * HostingAPIError, and json, validation and transport failures in their own domains with
 * user-facing messages.
 */
#include "hosting/HostingErrors.h"

HostingAPIError HostingAPIError::http(int status, const QString& message) {
    // serverMessage is stored even when empty; that entry is what separates this case from
    // invalidResponse, which shares the domain.
    return HostingAPIError(ErrorDomains::hostingAPI, status,
                           QStringLiteral("サーバーエラー(%1): %2").arg(status).arg(message),
                           QVariantMap{{QStringLiteral("serverMessage"), message}});
}

HostingAPIError HostingAPIError::invalidResponse() {
    return HostingAPIError(ErrorDomains::hostingAPI, 0,
                           QStringLiteral("サーバーの応答を解釈できませんでした"));
}

bool HostingAPIError::isHTTPStatus(const DomainError& error, int status) {
    // All three checks are needed because http(0, …) and invalidResponse() both have code 0, and
    // only the serverMessage entry tells them apart.
    return error.domain() == ErrorDomains::hostingAPI && error.code() == status &&
           error.userInfo().contains(QStringLiteral("serverMessage"));
}

namespace HostingErrors {

DomainError jsonError(const QString& description, const QString& key) {
    QVariantMap info;
    // An empty key adds no "key" entry, so a body-level failure names no field.
    if (!key.isEmpty()) {
        info.insert(QStringLiteral("key"), key);
    }
    return DomainError(json, 1, description, info);
}

DomainError validationError(const QString& description) {
    return DomainError(validation, 1, description);
}

DomainError transportError(QNetworkReply::NetworkError code, const QString& detail) {
    QString text;
    // Related codes share one text: a refused connection and a closed remote host both read as
    // "could not connect". The raw code stays as the error code.
    switch (code) {
    case QNetworkReply::HostNotFoundError:
        text = QStringLiteral("サーバーが見つかりませんでした");
        break;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
        text = QStringLiteral("サーバーに接続できませんでした");
        break;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        text = QStringLiteral("通信がタイムアウトしました");
        break;
    case QNetworkReply::SslHandshakeFailedError:
        text = QStringLiteral("安全な接続を確立できませんでした");
        break;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        text = QStringLiteral("ネットワークに接続されていません");
        break;
    default:
        text = QStringLiteral("通信に失敗しました");
        break;
    }
    return DomainError(ErrorDomains::network, int(code), text,
                       QVariantMap{{QStringLiteral("detail"), detail}});
}

} // namespace HostingErrors
