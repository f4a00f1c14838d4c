#pragma once

// A small store of secrets (passwords, tokens) kept by service and account name.
//
// KeychainSecretStore keeps them in the desktop's Secret Service (GNOME Keyring, KWallet) through
// QtKeychain; it never falls back to a plain file. MemorySecretStore keeps them in this process only, for
// tests and for a run without a reachable Secret Service. Neither ever logs a secret.
//
// Threads: both may be called from any thread; the keychain one blocks the caller for its one call.

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

class SecretStore {
public:
    enum class Status { ok, notFound, unavailable, failed };
    struct ReadResult {
        Status status = Status::notFound;
        QByteArray data;
    };

    virtual ~SecretStore() = default;
    virtual ReadResult read(const QString& service, const QString& account) = 0;
    // Replaces any secret stored under service and account.
    virtual Status write(const QString& service, const QString& account, const QByteArray& data) = 0;
    // Removing a secret that is not there is ok.
    virtual Status remove(const QString& service, const QString& account) = 0;
};

class KeychainSecretStore : public SecretStore {
public:
    ReadResult read(const QString& service, const QString& account) override;
    Status write(const QString& service, const QString& account, const QByteArray& data) override;
    Status remove(const QString& service, const QString& account) override;
};

class MemorySecretStore : public SecretStore {
public:
    ReadResult read(const QString& service, const QString& account) override;
    Status write(const QString& service, const QString& account, const QByteArray& data) override;
    Status remove(const QString& service, const QString& account) override;

private:
    QMutex m_mutex;
    QHash<QString, QByteArray> m_items;
};
