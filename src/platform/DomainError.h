#pragma once

// A failure with an error domain, a code and the Japanese text the user will see.
//
// Typed errors of the subsystems either derive from this or carry their own enumeration; stores catch
// them and publish the text, screens show it. what() gives the text as UTF-8.
//
// Each subsystem names its own domains beside its errors (namespace ErrorDomains). The ones below belong to
// no one subsystem: the transport failures below HTTP, which the user-facing errors classify, and the
// document's and library's own errors.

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

// The text a failure is shown with: a DomainError's Japanese text (its what()), another exception's message.
inline QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// The same for a captured failure; `fallback` for one that is no std::exception.
inline QString errorText(const std::exception_ptr& error, const QString& fallback) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return fallback;
    }
}

namespace ErrorDomains {
// A transport failure below HTTP. code: the QNetworkReply::NetworkError value.
inline const QString network = QStringLiteral("Network");
// The document's and library's own errors.
inline const QString corvale = QStringLiteral("Corvale");
} // namespace ErrorDomains
