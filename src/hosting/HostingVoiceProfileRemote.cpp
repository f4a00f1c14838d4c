/*
 * Reads the session token from the keychain on every call and hands it to the hosting API's
 * voice-profile requests. When no token is stored, the call returns a failed future carrying an
 * HTTP 401 error.
 */
#include "hosting/HostingVoiceProfileRemote.h"

#include "hosting/HostingAPI.h"
#include "hosting/HostingErrors.h"
#include "hosting/HostingKeychain.h"

namespace {

// A signed-out account answers like the service does to a request without a session.
QString requireToken() {
    const auto token = HostingKeychain::load();
    if (!token) {
        throw HostingAPIError::http(401, QString());
    }
    return *token;
}

} // namespace

bool HostingVoiceProfileRemote::isSignedIn() const {
    return HostingKeychain::load().has_value();
}

QFuture<void> HostingVoiceProfileRemote::put(const QList<QJsonObject>& profiles) {
    // requireToken can throw before any request starts; the catch turns that into a failed future,
    // so callers only ever receive errors through the QFuture.
    try {
        return HostingAPI::putVoiceProfiles(requireToken(), profiles);
    } catch (...) {
        return HostingAPI::failed<void>(std::current_exception());
    }
}

QFuture<QList<QJsonObject>> HostingVoiceProfileRemote::get() {
    try {
        return HostingAPI::getVoiceProfiles(requireToken());
    } catch (...) {
        return HostingAPI::failed<QList<QJsonObject>>(std::current_exception());
    }
}
