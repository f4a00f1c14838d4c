#pragma once

// The session token of the hosting service, kept in the Secret Service under service
// "com.halvorin.Corvale.hosting" and account "session-token" (the token's UTF-8 bytes).
//
// The token is never written to a plain file and never logged. When no Secret Service is reachable, a
// saved token is kept in this process only (every caller of load() still finds it during this run) and
// save() says so. Every part of the application that needs the token reads it here when it needs it.
//
// Threads: any thread; each call blocks briefly for one keychain call.

#include "hosting/SecretStore.h"
#include "platform/DomainError.h"

#include <QString>
#include <memory>
#include <optional>

namespace HostingKeychain {

inline const QString service = QStringLiteral("com.halvorin.Corvale.hosting");
inline const QString account = QStringLiteral("session-token");

// The stored token; nothing when none is stored or it cannot be read (or is not UTF-8).
std::optional<QString> load();
// Replaces the stored token (delete, then add). Returns the reason when it could only be kept for this
// run (a HostingErrors::keychain error with the Japanese text), nothing when it was stored.
std::optional<DomainError> save(const QString& token);
// Removes the stored token (and the one kept for this run); no token stored is no failure.
void remove();

// The secret store behind these calls: the Secret Service unless a test puts another in place.
std::shared_ptr<SecretStore> store();
void setStore(std::shared_ptr<SecretStore> store);

} // namespace HostingKeychain
