/*
 * Tests how AppError classifies failures. A table maps network codes and domain errors to a
 * category, cause and next step, with fallbacks for plain exceptions and exception pointers. It
 * also checks unique ids, classifiers that answer first in the order they were registered and are
 * removed again, how messageBody joins its parts, that recovery needs both a label and an action,
 * and the tint and icon for each category.
 */
#include "app/AppError.h"

#include "QtPrinters.h"
#include "app/Brand.h"
#include "platform/DomainError.h"

#include <QNetworkReply>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Builds a network-domain DomainError whose code is the Qt reply code and whose text is
// "transport"; the ScopedClassifier prefixes in a later test match against that text.
DomainError network(QNetworkReply::NetworkError code) {
    return DomainError(ErrorDomains::network, int(code), QStringLiteral("transport"));
}

// A rule of a higher subsystem for the tests: answers for errors whose text starts with `prefix`.
struct ScopedClassifier {
    // Registers the rule when constructed and removes it by id when destroyed, so a rule lives
    // only for its scope and cannot leak into other tests. The rule fills every field, including
    // title and recovery, so the test can show which of them from() overrides.
    ScopedClassifier(const char* prefix, AppError::Category category, QString cause)
        : id(AppError::addClassifier([=](const std::exception& error) -> std::optional<AppError> {
              // The prefix is compared with what(), so both "trans" and "transport" match the
              // network error's "transport".
              if (!QString::fromUtf8(error.what()).startsWith(QString::fromUtf8(prefix))) {
                  return std::nullopt;
              }
              AppError e;
              e.category = category;
              e.cause = cause;
              e.nextStep = QStringLiteral("上の層の案内です。");
              e.title = QStringLiteral("上書きされる題");
              e.recoveryLabel = QStringLiteral("上の層の操作");
              e.recovery = [] {};
              return e;
          })) {}
    ~ScopedClassifier() { AppError::removeClassifier(id); }
    int id;
};

} // namespace

// Every row checks the same shape: the title is the caller's, retry is labelled "再試行" and runs the
// caller's closure, and no recovery pair is set.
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
    // The first five network codes give the could-not-connect cause and the next three give the
    // problem-during-communication cause. Errors from other domains use their own text as the
    // cause, with the generic try-again advice.
    const Case cases[] = {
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
        {"a higher subsystem's error", DomainError("HostingAPIError", 401, "サーバーエラー"), C::generic,
         "サーバーエラー", again},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool retried = false;
        // The closure sets `retried`, so calling e.retry() proves that from() kept the caller's
        // closure rather than a copy of its own.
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

TEST(AppError, otherFailuresUseTheirOwnDescription) {
    const AppError plain =
        AppError::from(std::runtime_error("ディスクがいっぱいです"), "保存できませんでした");
    EXPECT_EQ(plain.category, AppError::Category::generic);
    EXPECT_EQ(plain.cause, "ディスクがいっぱいです");
    EXPECT_EQ(plain.nextStep, "もう一度お試しください。");
    // When no retry closure is given, from() leaves retry empty.
    EXPECT_FALSE(bool(plain.retry)) << "no retry given, no retry button";

    // A thrown int still yields a non-empty cause. An exception_ptr that holds a DomainError is
    // unwrapped and classified the same way as the value.
    const AppError unknown = AppError::from(std::make_exception_ptr(42), "保存できませんでした");
    EXPECT_EQ(unknown.category, AppError::Category::generic);
    EXPECT_FALSE(unknown.cause.isEmpty());
    const AppError viaPointer =
        AppError::from(std::make_exception_ptr(network(QNetworkReply::TimeoutError)), "t");
    EXPECT_EQ(viaPointer.category, AppError::Category::network);
}

TEST(AppError, everyValueHasItsOwnId) {
    const AppError a = AppError::from(network(QNetworkReply::TimeoutError), "t");
    const AppError b = AppError::from(network(QNetworkReply::TimeoutError), "t");
    // Two values built from the same error still get different ids, and neither id is null.
    EXPECT_NE(a.id, b.id);
    EXPECT_FALSE(a.id.isNull());
}

TEST(AppError, addedRulesAnswerFirstInTheirOrderAndTheRestFallThrough) {
    const auto timeout = network(QNetworkReply::TimeoutError);
    EXPECT_EQ(AppError::from(timeout, "t").category, AppError::Category::network);
    {
        // Both rules match "transport", and the one added first wins, which gives the quota
        // category.
        ScopedClassifier first("trans", AppError::Category::quota, "最初の規則");
        ScopedClassifier second("transport", AppError::Category::auth, "二番目の規則");
        bool retried = false;
        const AppError e = AppError::from(timeout, "送れませんでした", [&] { retried = true; });
        EXPECT_EQ(e.category, AppError::Category::quota) << "before the generic rules, first added first";
        EXPECT_EQ(e.cause, "最初の規則");
        EXPECT_EQ(e.nextStep, "上の層の案内です。");
        EXPECT_EQ(e.title, "送れませんでした") << "the caller's title, whatever the rule gave";
        EXPECT_EQ(e.retryLabel, "再試行");
        ASSERT_TRUE(e.retry);
        e.retry();
        EXPECT_TRUE(retried);
        // The rule set recovery and recoveryLabel, yet from() drops both.
        EXPECT_FALSE(e.offersRecovery()) << "the recovery pair is the caller's to set";

        // The runtime_error's text does not start with "trans", so both rules decline and the
        // built-in classification applies.
        const AppError other = AppError::from(std::runtime_error("ディスクがいっぱいです"), "t");
        EXPECT_EQ(other.category, AppError::Category::generic) << "a rule that does not answer falls through";
        EXPECT_EQ(other.cause, "ディスクがいっぱいです");
    }
    // Once the scope ends, the same timeout is classified as network again.
    EXPECT_EQ(AppError::from(timeout, "t").category, AppError::Category::network) << "removed rules are gone";
}

TEST(AppError, messageBodyJoinsCauseAndNextStep) {
    AppError e;
    e.cause = "原因です。";
    // With only a cause, or with an empty nextStep, the body is the cause alone; with both, they
    // are joined by a blank line.
    EXPECT_EQ(e.messageBody(), "原因です。");
    e.nextStep = QString();
    EXPECT_EQ(e.messageBody(), "原因です。");
    e.nextStep = "次はこうします。";
    EXPECT_EQ(e.messageBody(), "原因です。\n\n次はこうします。");
}

TEST(AppError, recoveryNeedsBothLabelAndAction) {
    AppError e;
    e.recovery = [] {};
    // A recovery action without a label, or a label without an action, does not count as an
    // offered recovery.
    EXPECT_FALSE(e.offersRecovery());
    e.recoveryLabel = "設定を開く";
    EXPECT_TRUE(e.offersRecovery());
    e.recovery = nullptr;
    EXPECT_FALSE(e.offersRecovery());
}

TEST(AppError, genericFailuresAreTintedDangerAndTheRestWarn) {
    using C = AppError::Category;
    // Only the generic category uses the danger tint; the other four categories warn.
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
