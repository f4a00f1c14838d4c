/*
 * Keeps the session token in a replaceable SecretStore, created on first use as a
 * KeychainSecretStore. An in-memory fallback holds a token whose save failed. The mutex guards the
 * store pointer and the fallback, while the store calls themselves run outside the lock on a
 * shared_ptr copy.
 */
#include "hosting/HostingKeychain.h"

#include "hosting/HostingErrors.h"

#include <QMutex>
#include <QStringDecoder>

namespace HostingKeychain {

namespace {

QMutex mutex;
std::shared_ptr<SecretStore> current;
// The token saved while no Secret Service was reachable: for this run only.
std::optional<QString> runOnlyToken;

std::optional<QString> decodeUTF8(const QByteArray& data) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(data);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

std::shared_ptr<SecretStore> store() {
    QMutexLocker lock(&mutex);
    if (!current) {
        current = std::make_shared<KeychainSecretStore>();
    }
    return current;
}

void setStore(std::shared_ptr<SecretStore> s) {
    QMutexLocker lock(&mutex);
    current = std::move(s);
    // A newly set store starts with no fallback token.
    runOnlyToken.reset();
}

std::optional<QString> load() {
    const auto result = store()->read(service, account);
    // The fallback is used only when the read does not succeed; a stored token that is not valid
    // UTF-8 gives nothing.
    if (result.status == SecretStore::Status::ok) {
        return decodeUTF8(result.data);
    }
    QMutexLocker lock(&mutex);
    return runOnlyToken;
}

std::optional<DomainError> save(const QString& token) {
    auto s = store();
    // The old entry is removed before writing. A failed write keeps the token in runOnlyToken,
    // which load() falls back to whenever the store read does not succeed, and the error's code is
    // the store status.
    s->remove(service, account);
    const SecretStore::Status status = s->write(service, account, token.toUtf8());
    QMutexLocker lock(&mutex);
    if (status == SecretStore::Status::ok) {
        runOnlyToken.reset();
        return std::nullopt;
    }
    runOnlyToken = token;
    const QString text =
        status == SecretStore::Status::unavailable
            ? QStringLiteral("パスワードを保管するサービス(Secret "
                             "Service)に接続できません。サインインはこのアプリを終了するまで有効です")
            : QStringLiteral("サインイン情報をキーリングに保存できませんでした。サインインはこのアプリを終了"
                             "するまで有効です");
    return DomainError(HostingErrors::keychain, int(status), text);
}

void remove() {
    store()->remove(service, account);
    QMutexLocker lock(&mutex);
    runOnlyToken.reset();
}

} // namespace HostingKeychain
