/*
 * Maps failures of the cloud transcriber and the hosting client to AppError rows by reading a
 * DomainError's domain and code. classify() is the entry that install() adds to AppError, once
 * only. Anything that is not a DomainError of those two domains yields nothing, which leaves it to
 * other rules. The on-device availability check is shared state behind a mutex: the shell sets it,
 * and the cloud sign-in row reads it while classifying.
 */
#include "shell/ServiceErrors.h"

#include "hosting/HostingErrors.h"
#include "platform/DomainError.h"
#include "transcription/CloudTranscriber.h"

#include <mutex>

namespace {

std::mutex checkMutex;

std::function<bool()>& onDeviceCheck() {
    // A function-local static, so the check exists before its first use whatever the order of
    // static initialisation.
    static std::function<bool()> check;
    return check;
}

bool onDeviceTranscriptionAvailable() {
    // Copies the check under the lock and calls it outside, so a slow check does not hold the
    // mutex, and a check that installs a new check cannot deadlock on it.
    std::function<bool()> check;
    {
        std::lock_guard lock(checkMutex);
        check = onDeviceCheck();
    }
    return check && check();
}

AppError make(AppError::Category category, QString cause, QString nextStep) {
    AppError e;
    e.category = category;
    e.cause = std::move(cause);
    e.nextStep = std::move(nextStep);
    return e;
}

std::optional<AppError> classifyCloud(int code) {
    // Any code other than the two listed cases falls through to nothing, which leaves it to
    // AppError's generic rules.
    switch (CloudTranscriberCode(code)) {
    case CloudTranscriberCode::notSignedIn: {
        QString next = CloudTranscriber::signInPlace + QStringLiteral("からサインインすると使えます。");
        if (onDeviceTranscriptionAvailable()) {
            next += QStringLiteral("今すぐ使うなら、この端末での文字起こし(外部送信なし)を選べます。");
        }
        return make(AppError::Category::auth, QStringLiteral("クラウド文字起こしにはサインインが必要です。"),
                    next);
    }
    case CloudTranscriberCode::exportFailed:
        return make(AppError::Category::validation, QStringLiteral("音声の書き出しに失敗しました。"),
                    QStringLiteral("録音ファイルが壊れていないか確認し、もう一度お試しください。"));
    }
    return std::nullopt;
}

AppError classifyHosting(const DomainError& error) {
    const int status = error.code();
    // Zero is taken as no readable reply at all, so it becomes a network row rather than an HTTP
    // status.
    if (status == 0) {
        return make(AppError::Category::network, QStringLiteral("サーバーの応答を受け取れませんでした。"),
                    QStringLiteral("通信状態を確認して再試行してください。"));
    }
    if (status == 401 || status == 403) {
        return make(AppError::Category::auth, QStringLiteral("サインインの有効期限が切れているようです。"),
                    QStringLiteral("サインインし直すと続けられます。"));
    }
    if (status == 402 || status == 429) {
        return make(
            AppError::Category::quota, QStringLiteral("今月の利用上限に達したか、混み合っています。"),
            QStringLiteral(
                "しばらく待つか、プランをご確認ください。オンデバイス文字起こしはいつでも使えます。"));
    }
    if (status >= 500 && status <= 599) {
        // The status appears in the cause; for example, 503 reads サーバー側で一時的な問題が発生しました(503)。
        return make(AppError::Category::network,
                    QStringLiteral("サーバー側で一時的な問題が発生しました(%1)。").arg(status),
                    QStringLiteral("少し時間をおいて再試行してください。"));
    }
    // Any other status prefers the server's own message from userInfo; without one, the cause
    // names the status, for example サーバーエラー(404).
    const QString message = error.userInfo().value(QStringLiteral("serverMessage")).toString();
    return make(AppError::Category::generic,
                message.isEmpty() ? QStringLiteral("サーバーエラー(%1)").arg(status) : message,
                QStringLiteral("もう一度お試しください。"));
}

} // namespace

namespace ServiceErrors {

std::optional<AppError> classify(const std::exception& error) {
    // dynamic_cast also accepts subclasses, so any object carrying a DomainError part is
    // classified by that part alone.
    const auto* domain = dynamic_cast<const DomainError*>(&error);
    if (!domain) {
        return std::nullopt;
    }
    if (domain->domain() == ErrorDomains::cloudTranscriber) {
        return classifyCloud(domain->code());
    }
    if (domain->domain() == ErrorDomains::hostingAPI) {
        return classifyHosting(*domain);
    }
    return std::nullopt;
}

void install() {
    static std::once_flag once;
    // call_once keeps repeated or concurrent calls to install() from registering classify more
    // than once.
    std::call_once(once, [] { AppError::addClassifier(&classify); });
}

void setOnDeviceTranscriptionAvailable(std::function<bool()> check) {
    std::lock_guard lock(checkMutex);
    onDeviceCheck() = std::move(check);
}

} // namespace ServiceErrors
