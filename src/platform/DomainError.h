#pragma once

// A failure with an error domain, a code and the Japanese text the user will see.
//
// Typed errors of the subsystems either derive from this or carry their own enumeration; stores catch
// them and publish the text, screens show it. what() gives the text as UTF-8.
//
// Errors of one subsystem are recognised by a lower one (the user-facing error classification of the app
// shell, say) through their domain and code alone, so the domains shared that way are named here.

#include <QString>
#include <QVariantMap>
#include <exception>
#include <string>

class DomainError : public std::exception {
public:
    DomainError(QString domain, int code, QString localizedDescription, QVariantMap userInfo = {})
        : m_domain(std::move(domain)), m_code(code), m_description(std::move(localizedDescription)),
          m_userInfo(std::move(userInfo)), m_utf8(m_description.toStdString()) {}

    const QString& domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString& localizedDescription() const { return m_description; }
    // Further facts for whoever classifies the error (a server's own message, say).
    const QVariantMap& userInfo() const { return m_userInfo; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_domain;
    int m_code;
    QString m_description;
    QVariantMap m_userInfo;
    std::string m_utf8;
};

namespace ErrorDomains {
// A failed call of the hosting service. code: the HTTP status, or 0 for a reply that could not be read
// (invalid response). userInfo["serverMessage"]: the service's own message, when it gave one.
inline const QString hostingAPI = QStringLiteral("HostingAPIError");
// A failure of the cloud transcription path. code: a CloudTranscriberCode.
inline const QString cloudTranscriber = QStringLiteral("CloudTranscriber.CloudError");
// A transport failure below HTTP. code: the QNetworkReply::NetworkError value.
inline const QString network = QStringLiteral("Network");
// The document's and library's own errors.
inline const QString corvale = QStringLiteral("Corvale");
} // namespace ErrorDomains

enum class CloudTranscriberCode { notSignedIn = 1, exportFailed = 2 };
