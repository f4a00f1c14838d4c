/*
 * Fetches the signed-in account's user info for the account page. It resolves to nullopt without
 * any request when the store is signed out or the keychain holds no token, and also resolves to
 * nullopt when the request fails.
 */
#include "hosting/screens/AccountFigures.h"

#include "hosting/HostingAPI.h"
#include "hosting/HostingKeychain.h"
#include "hosting/HostingStore.h"
#include "platform/FutureFallback.h"

namespace AccountFigures {

QFuture<std::optional<RemoteUserInfo>> load(const HostingStore& store) {
    using Result = std::optional<RemoteUserInfo>;
    if (!store.isSignedIn()) {
        return QtFuture::makeReadyFuture<Result>(std::nullopt);
    }
    const std::optional<QString> token = HostingKeychain::load();
    if (!token || token->isEmpty()) {
        return QtFuture::makeReadyFuture<Result>(std::nullopt);
    }
    return FutureFallback::orElse(
        HostingAPI::userInfo(*token).then([](const RemoteUserInfo& info) -> Result { return info; }),
        []() -> Result { return std::nullopt; });
}

} // namespace AccountFigures
