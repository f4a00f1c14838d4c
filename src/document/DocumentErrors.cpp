/*
 * Builds the DomainError values of the document layer, one builder per error domain.
 */
#include "document/DocumentErrors.h"

namespace DocumentErrors {

DomainError corvale(int code, const QString& text) {
    return DomainError(ErrorDomains::corvale, code, text);
}

DomainError file(FileCode code, const QString& text, const QString& reason) {
    QVariantMap info;
    // An empty reason adds no key, so "reason" appears only when the system gave one.
    if (!reason.isEmpty()) {
        info.insert(QStringLiteral("reason"), reason);
    }
    return DomainError(fileDomain, static_cast<int>(code), text, info);
}

QString saveFirstText() {
    return QStringLiteral("先にプロジェクトを保存してください");
}

QString saveFirstWithKeysText() {
    return QStringLiteral("先にプロジェクトを保存してください(Ctrl+S)。");
}

} // namespace DocumentErrors
