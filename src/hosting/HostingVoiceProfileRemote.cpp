#include "hosting/HostingVoiceProfileRemote.h"

#include "hosting/HostingAPI.h"
#include "hosting/HostingErrors.h"
#include "hosting/HostingKeychain.h"

#include <QPromise>

namespace {

// A signed-out account answers like the service does to a request without a session.
QString requireToken() {
    const auto token = HostingKeychain::load();
    if (!token) {
        throw HostingAPIError::http(401, QString());
    }
    return *token;
}

template <typename T>
QFuture<T> failed(std::exception_ptr error) {
    QPromise<T> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

} // namespace

bool HostingVoiceProfileRemote::isSignedIn() const { return HostingKeychain::load().has_value(); }

QFuture<void> HostingVoiceProfileRemote::put(const QList<QJsonObject>& profiles) {
    try {
        return HostingAPI::putVoiceProfiles(requireToken(), profiles);
    } catch (...) {
        return failed<void>(std::current_exception());
    }
}

QFuture<QList<QJsonObject>> HostingVoiceProfileRemote::get() {
    try {
        return HostingAPI::getVoiceProfiles(requireToken());
    } catch (...) {
        return failed<QList<QJsonObject>>(std::current_exception());
    }
}
