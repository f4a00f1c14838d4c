#pragma once

// The typed failures of the hosting client.
//
// Every failure is a DomainError, so that the shell can classify it by domain and code alone, even from a
// copy that kept only the DomainError part (as HostingStore's lastError does):
//   - HostingAPIError (domain ErrorDomains::hostingAPI): a refused call (code = HTTP status, the service's
//     own message in userInfo["serverMessage"]) or a reply of the wrong shape (code 0).
//   - transport failures below HTTP (domain ErrorDomains::network, code = QNetworkReply::NetworkError).
//   - the client's own failures below, each with its own domain.

#include "platform/DomainError.h"

#include <QNetworkReply>
#include <QString>

namespace ErrorDomains {
// A failed call of the hosting service. code: the HTTP status, or 0 for a reply that could not be read
// (invalid response). userInfo["serverMessage"]: the service's own message, when it gave one.
inline const QString hostingAPI = QStringLiteral("HostingAPIError");
} // namespace ErrorDomains

namespace HostingErrors {
// A reply or request body that is not JSON, or a record that does not decode. userInfo["key"] names the
// field that did not fit, when one did.
inline const QString json = QStringLiteral("HostingJSON");
// Input that the client refuses before anything is sent (a slug of the wrong form, say).
inline const QString validation = QStringLiteral("HostingValidation");
// The service address setting cannot be used.
inline const QString configuration = QStringLiteral("HostingConfiguration");
// A download from an address the service gave (generated audio) that the client refuses or cannot store.
inline const QString download = QStringLiteral("HostingDownload");
// A local file the client was asked to send cannot be read.
inline const QString file = QStringLiteral("HostingFile");
// The secret store (the keychain of the session token).
inline const QString keychain = QStringLiteral("HostingKeychain");
} // namespace HostingErrors

class HostingAPIError : public DomainError {
public:
    // A reply with a status outside 200…299 (status 0: a blob-store reply that was not HTTP).
    static HostingAPIError http(int status, const QString& message);
    // The reply was not an HTTP response, or a successful reply did not have the expected shape.
    static HostingAPIError invalidResponse();

    bool isHTTP() const { return userInfo().contains(QStringLiteral("serverMessage")); }
    int status() const { return code(); }
    QString message() const { return userInfo().value(QStringLiteral("serverMessage")).toString(); }

    // True when `error` is the http case with this status.
    static bool isHTTPStatus(const DomainError& error, int status);

private:
    using DomainError::DomainError;
};

namespace HostingErrors {
DomainError jsonError(const QString& description, const QString& key = {});
DomainError validationError(const QString& description);
DomainError transportError(QNetworkReply::NetworkError code, const QString& detail);
} // namespace HostingErrors
