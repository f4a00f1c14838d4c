#include "app/AppError.h"

#include "QtPrinters.h"
#include "app/Brand.h"
#include "platform/DomainError.h"

#include <QNetworkReply>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

DomainError hosting(int status, const QString& message = {}) {
    QVariantMap info;
    if (!message.isEmpty()) {
        info.insert("serverMessage", message);
    }
    return DomainError(ErrorDomains::hostingAPI, status, QStringLiteral("サーバーエラー"), info);
}

DomainError network(QNetworkReply::NetworkError code) {
    return DomainError(ErrorDomains::network, int(code), QStringLiteral("transport"));
}

DomainError cloud(CloudTranscriberCode code) {
    return DomainError(ErrorDomains::cloudTranscriber, int(code), QStringLiteral("cloud"));
}

struct OnDeviceScope {
    explicit OnDeviceScope(bool available) {
        AppError::setOnDeviceTranscriptionAvailable([available] { return available; });
    }
    ~OnDeviceScope() { AppError::setOnDeviceTranscriptionAvailable({}); }
};

} // namespace

TEST(AppError, everyRowOfTheClassificationTable) {
    using C = AppError::Category;
    const QString again = QStringLiteral("もう一度お試しください。");
    const QString signal = QStringLiteral("電波の良い場所で、もう一度お試しください。");
    struct Case {
        const char* what;
        DomainError error;
        C category;
        QString cause;
        QString next;
    };
    const Case cases[] = {
        {"export failed", cloud(CloudTranscriberCode::exportFailed), C::validation,
         "音声の書き出しに失敗しました。", "録音ファイルが壊れていないか確認し、もう一度お試しください。"},
        {"401", hosting(401), C::auth, "サインインの有効期限が切れているようです。",
         "サインインし直すと続けられます。"},
        {"403", hosting(403), C::auth, "サインインの有効期限が切れているようです。",
         "サインインし直すと続けられます。"},
        {"402", hosting(402), C::quota, "今月の利用上限に達したか、混み合っています。",
         "しばらく待つか、プランをご確認ください。オンデバイス文字起こしはいつでも使えます。"},
        {"429", hosting(429), C::quota, "今月の利用上限に達したか、混み合っています。",
         "しばらく待つか、プランをご確認ください。オンデバイス文字起こしはいつでも使えます。"},
        {"500", hosting(500), C::network, "サーバー側で一時的な問題が発生しました(500)。",
         "少し時間をおいて再試行してください。"},
        {"503", hosting(503), C::network, "サーバー側で一時的な問題が発生しました(503)。",
         "少し時間をおいて再試行してください。"},
        {"599", hosting(599), C::network, "サーバー側で一時的な問題が発生しました(599)。",
         "少し時間をおいて再試行してください。"},
        {"404 without message", hosting(404), C::generic, "サーバーエラー(404)", again},
        {"404 with message", hosting(404, "番組が見つかりません"), C::generic, "番組が見つかりません", again},
        {"499", hosting(499), C::generic, "サーバーエラー(499)", again},
        {"600", hosting(600), C::generic, "サーバーエラー(600)", again},
        {"400 with message", hosting(400, "slug is taken"), C::generic, "slug is taken", again},
        {"invalid response", hosting(0), C::network, "サーバーの応答を受け取れませんでした。",
         "通信状態を確認して再試行してください。"},
        {"no session", network(QNetworkReply::NetworkSessionFailedError), C::network,
         "インターネットに接続できませんでした。", signal},
        {"host not found", network(QNetworkReply::HostNotFoundError), C::network,
         "インターネットに接続できませんでした。", signal},
        {"connection lost", network(QNetworkReply::RemoteHostClosedError), C::network,
         "インターネットに接続できませんでした。", signal},
        {"temporary failure", network(QNetworkReply::TemporaryNetworkFailureError), C::network,
         "インターネットに接続できませんでした。", signal},
        {"timed out", network(QNetworkReply::TimeoutError), C::network,
         "インターネットに接続できませんでした。", signal},
        {"refused", network(QNetworkReply::ConnectionRefusedError), C::network,
         "通信中に問題が発生しました。", signal},
        {"tls", network(QNetworkReply::SslHandshakeFailedError), C::network, "通信中に問題が発生しました。",
         signal},
        {"cancelled", network(QNetworkReply::OperationCanceledError), C::network,
         "通信中に問題が発生しました。", signal},
        {"document error", DomainError(ErrorDomains::corvale, 20, "動画を取り込めませんでした"), C::generic,
         "動画を取り込めませんでした", again},
        {"unknown cloud code", DomainError(ErrorDomains::cloudTranscriber, 99, "クラウドの不明な失敗"),
         C::generic, "クラウドの不明な失敗", again},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool retried = false;
        const AppError e = AppError::from(c.error, "処理に失敗しました", [&] { retried = true; });
        EXPECT_EQ(e.category, c.category);
        EXPECT_EQ(e.cause, c.cause);
        EXPECT_EQ(e.nextStep, c.next);
        EXPECT_EQ(e.title, "処理に失敗しました");
        EXPECT_EQ(e.retryLabel, "再試行");
        ASSERT_TRUE(e.retry);
        e.retry();
        EXPECT_TRUE(retried);
        EXPECT_FALSE(e.recoveryLabel.has_value());
        EXPECT_FALSE(bool(e.recovery));
        EXPECT_FALSE(e.offersRecovery());
    }
}

TEST(AppError, signInAdviceOffersOnDeviceTranscriptionOnlyWhenItIsAvailable) {
    const QString signIn = QStringLiteral("番組タブからサインインすると使えます。");
    const QString onDevice =
        QStringLiteral("今すぐ使うなら、この端末での文字起こし(外部送信なし)を選べます。");
    {
        const AppError e = AppError::from(cloud(CloudTranscriberCode::notSignedIn), "文字起こし");
        EXPECT_EQ(e.category, AppError::Category::auth);
        EXPECT_EQ(e.cause, "クラウド文字起こしにはサインインが必要です。");
        EXPECT_EQ(e.nextStep, signIn) << "no capability check installed";
    }
    {
        OnDeviceScope scope(false);
        EXPECT_EQ(AppError::from(cloud(CloudTranscriberCode::notSignedIn), "t").nextStep, signIn);
    }
    {
        OnDeviceScope scope(true);
        EXPECT_EQ(AppError::from(cloud(CloudTranscriberCode::notSignedIn), "t").nextStep, signIn + onDevice);
    }
}

TEST(AppError, otherFailuresUseTheirOwnDescription) {
    const AppError plain =
        AppError::from(std::runtime_error("ディスクがいっぱいです"), "保存できませんでした");
    EXPECT_EQ(plain.category, AppError::Category::generic);
    EXPECT_EQ(plain.cause, "ディスクがいっぱいです");
    EXPECT_EQ(plain.nextStep, "もう一度お試しください。");
    EXPECT_FALSE(bool(plain.retry)) << "no retry given, no retry button";

    const AppError unknown = AppError::from(std::make_exception_ptr(42), "保存できませんでした");
    EXPECT_EQ(unknown.category, AppError::Category::generic);
    EXPECT_FALSE(unknown.cause.isEmpty());
    const AppError viaPointer = AppError::from(std::make_exception_ptr(hosting(401)), "t");
    EXPECT_EQ(viaPointer.category, AppError::Category::auth);
}

TEST(AppError, everyValueHasItsOwnId) {
    const AppError a = AppError::from(hosting(500), "t");
    const AppError b = AppError::from(hosting(500), "t");
    EXPECT_NE(a.id, b.id);
    EXPECT_FALSE(a.id.isNull());
}

TEST(AppError, messageBodyJoinsCauseAndNextStep) {
    AppError e;
    e.cause = "原因です。";
    EXPECT_EQ(e.messageBody(), "原因です。");
    e.nextStep = QString();
    EXPECT_EQ(e.messageBody(), "原因です。");
    e.nextStep = "次はこうします。";
    EXPECT_EQ(e.messageBody(), "原因です。\n\n次はこうします。");
}

TEST(AppError, recoveryNeedsBothLabelAndAction) {
    AppError e;
    e.recovery = [] {};
    EXPECT_FALSE(e.offersRecovery());
    e.recoveryLabel = "設定を開く";
    EXPECT_TRUE(e.offersRecovery());
    e.recovery = nullptr;
    EXPECT_FALSE(e.offersRecovery());
}

TEST(AppError, genericFailuresAreTintedDangerAndTheRestWarn) {
    using C = AppError::Category;
    EXPECT_EQ(AppError::tint(C::generic), Brand::danger());
    for (C c : {C::network, C::auth, C::quota, C::validation}) {
        EXPECT_EQ(AppError::tint(c), Brand::warn());
    }
    EXPECT_EQ(AppError::iconName(C::network), "wifi.exclamationmark");
    EXPECT_EQ(AppError::iconName(C::auth), "person.crop.circle.badge.exclamationmark");
    EXPECT_EQ(AppError::iconName(C::quota), "hourglass");
    EXPECT_EQ(AppError::iconName(C::validation), "exclamationmark.triangle.fill");
    EXPECT_EQ(AppError::iconName(C::generic), "exclamationmark.circle.fill");
}
