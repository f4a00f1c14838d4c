// The rows of the user-facing errors that the shell adds for the hosting client and the cloud transcriber.

#include "shell/ServiceErrors.h"

#include "app/QtPrinters.h"
#include "hosting/HostingErrors.h"
#include "hosting/HostingStore.h"
#include "transcription/CloudTranscriber.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using CloudTranscriber::CloudError;

// A refused call as the client throws it: the service's message when it gave one (status 0: unreadable).
DomainError hosting(int status, const QString& message = {}) {
    if (status == 0) {
        // Status 0 maps to invalidResponse rather than to an HTTP error.
        return HostingAPIError::invalidResponse();
    }
    return HostingAPIError::http(status, message);
}

DomainError cloud(CloudTranscriberCode code) {
    // The return type is DomainError by value, so only the DomainError part of the CloudError is
    // returned. This is the form the table cases pass to AppError::from.
    return CloudError(code);
}

// Installs a capability check that returns a fixed answer. The destructor installs an empty
// function, so later tests again see no check installed.
struct OnDeviceScope {
    explicit OnDeviceScope(bool available) {
        ServiceErrors::setOnDeviceTranscriptionAvailable([available] { return available; });
    }
    ~OnDeviceScope() { ServiceErrors::setOnDeviceTranscriptionAvailable({}); }
};

class ServiceErrorsTest : public ::testing::Test {
protected:
    // install runs before every test, and the expected shell rows below depend on it being in
    // place for AppError::from.
    void SetUp() override { ServiceErrors::install(); }
};

} // namespace

// The rows map statuses as follows: 401 and 403 are auth, 402 and 429 are quota, and 500 through
// 599 are network with the status in the cause. Other statuses are generic and use the service's
// message when it gave one, or a text with the status when it did not, with 499 and 600 checked as
// the edges. Status 0 is network, and an unknown cloud code falls back to generic with its own
// message.
TEST_F(ServiceErrorsTest, everyRowOfTheHostingAndCloudTable) {
    using C = AppError::Category;
    const QString again = QStringLiteral("もう一度お試しください。");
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
        {"unknown cloud code", DomainError(ErrorDomains::cloudTranscriber, 99, "クラウドの不明な失敗"),
         C::generic, "クラウドの不明な失敗", again},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool retried = false;
        // `c.error` is the DomainError part of the client's error, as HostingStore keeps its last failure.
        const AppError e = AppError::from(c.error, "処理に失敗しました", [&] { retried = true; });
        EXPECT_EQ(e.category, c.category);
        EXPECT_EQ(e.cause, c.cause);
        EXPECT_EQ(e.nextStep, c.next);
        EXPECT_EQ(e.title, "処理に失敗しました");
        EXPECT_EQ(e.retryLabel, "再試行");
        ASSERT_TRUE(e.retry);
        e.retry();
        EXPECT_TRUE(retried);
        // No row in this table offers a recovery action.
        EXPECT_FALSE(e.recoveryLabel.has_value());
        EXPECT_FALSE(bool(e.recovery));
        EXPECT_FALSE(e.offersRecovery());
    }
}

TEST_F(ServiceErrorsTest, theClientsOwnErrorTypesReadLikeTheirCopies) {
    // AppError::from accepts the client's own error types, an exception_ptr to them, and the error
    // kept in a HostingFailure, and reads each the same way as the DomainError copies above.
    const AppError thrown = AppError::from(HostingAPIError::http(503, "混雑"), "t");
    EXPECT_EQ(thrown.category, AppError::Category::network);
    EXPECT_EQ(thrown.cause, "サーバー側で一時的な問題が発生しました(503)。");
    const AppError signIn = AppError::from(CloudError(CloudTranscriberCode::notSignedIn), "t");
    EXPECT_EQ(signIn.category, AppError::Category::auth);
    const AppError viaPointer = AppError::from(std::make_exception_ptr(HostingAPIError::http(401, "")), "t");
    EXPECT_EQ(viaPointer.category, AppError::Category::auth);

    HostingFailure failure{QUuid::createUuid(), HostingAPIError::http(429, ""), "公開できませんでした"};
    EXPECT_EQ(AppError::from(failure.error, failure.title).category, AppError::Category::quota);
}

TEST_F(ServiceErrorsTest, signInAdviceOffersOnDeviceTranscriptionOnlyWhenItIsAvailable) {
    const QString signIn = QStringLiteral("ホーム画面の「出す」タブからサインインすると使えます。");
    const QString onDevice =
        QStringLiteral("今すぐ使うなら、この端末での文字起こし(外部送信なし)を選べます。");
    {
        // With no capability check installed, the advice only tells the user to sign in.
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
        // When on-device transcription is available, its sentence is appended directly after the
        // sign-in sentence, with no separator.
        EXPECT_EQ(AppError::from(cloud(CloudTranscriberCode::notSignedIn), "t").nextStep, signIn + onDevice);
    }
}

TEST_F(ServiceErrorsTest, otherErrorsAreLeftToTheGenericRules) {
    // classify returns no value for errors outside its rows, such as a std::runtime_error or a
    // hosting validation error.
    EXPECT_FALSE(ServiceErrors::classify(std::runtime_error("ディスクがいっぱいです")).has_value());
    EXPECT_FALSE(ServiceErrors::classify(HostingErrors::validationError("不正なスラッグ")).has_value());
    const AppError e = AppError::from(HostingErrors::validationError("不正なスラッグ"), "t");
    EXPECT_EQ(e.category, AppError::Category::generic);
    // The generic fallback uses the error's own message as the cause.
    EXPECT_EQ(e.cause, "不正なスラッグ");
}
