// A call's future with a fallback: its value when it gives one, the fallback when it fails or is cancelled
// (a promise dropped unfinished, as a request is when the network thread stops), never a crash.

#include "platform/FutureFallback.h"

#include <QPromise>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace future_fallback_test {

TEST(FutureFallback, givesTheValueOrTheFallbackWhetherTheCallFailsOrIsCancelled) {
    using Result = std::optional<int>;
    const struct {
        const char* name;
        std::function<void(QPromise<int>&)>
            end; // how the call ends; empty: the promise is dropped unfinished
        Result expected;
    } cases[] = {
        {"a value", [](QPromise<int>& p) { p.addResult(5); }, 5},
        {"a failure",
         [](QPromise<int>& p) { p.setException(std::make_exception_ptr(std::runtime_error("refused"))); },
         std::nullopt},
        {"cancelled", [](QPromise<int>& p) { p.future().cancel(); }, std::nullopt},
        {"dropped unfinished", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto promise = std::make_unique<QPromise<int>>();
        promise->start();
        QFuture<Result> result =
            FutureFallback::orElse(promise->future().then([](int value) -> Result { return value; }),
                                   []() -> Result { return std::nullopt; });
        if (c.end) {
            c.end(*promise);
            promise->finish();
        }
        promise.reset();
        ASSERT_TRUE(result.isFinished());
        ASSERT_EQ(result.resultCount(), 1);
        EXPECT_EQ(result.result(), c.expected);
    }
}

} // namespace future_fallback_test
