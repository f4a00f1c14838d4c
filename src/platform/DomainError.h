#pragma once

// A failure with an error domain, a code and the Japanese text the user will see.
//
// Typed errors of the subsystems either derive from this or carry their own enumeration; stores catch
// them and publish the text, screens show it. what() gives the text as UTF-8.

#include <QString>

#include <exception>
#include <string>

class DomainError : public std::exception {
public:
    DomainError(QString domain, int code, QString localizedDescription)
        : m_domain(std::move(domain)), m_code(code), m_description(std::move(localizedDescription)),
          m_utf8(m_description.toStdString()) {}

    const QString& domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString& localizedDescription() const { return m_description; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_domain;
    int m_code;
    QString m_description;
    std::string m_utf8;
};
