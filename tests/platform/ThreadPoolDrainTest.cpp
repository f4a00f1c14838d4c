// Waiting for a pool's jobs at quit: a job that calls back into the main thread and waits for it ends
// meanwhile, and a job that does not end lets the wait go once its bound has passed.

#include "platform/ThreadPoolDrain.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>

TEST(ThreadPoolDrain, aJobWaitingOnTheMainThreadEndsWhileTheWaitRuns) {
    QThreadPool pool;
    std::atomic<int> served{0};
    for (int i = 0; i < 3; ++i) {
        pool.start([&served] {
            // Each hands a piece of work to the main thread and waits for it, as a job reporting a result
            // it needs answered does. A plain waitForDone would never return.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&served] { ++served; }, Qt::BlockingQueuedConnection);
        });
    }
    EXPECT_TRUE(ThreadPoolDrain::finish(pool, std::chrono::seconds(30)));
    EXPECT_EQ(served.load(), 3);
    EXPECT_EQ(pool.activeThreadCount(), 0);
}

TEST(ThreadPoolDrain, aJobThatDoesNotEndLetsTheWaitGoAtItsBound) {
    QThreadPool pool;
    QSemaphore release;
    pool.start([&release] { release.acquire(); });
    bool postedRan = false;
    // Events keep being handled while the job holds on.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&postedRan] { postedRan = true; }, Qt::QueuedConnection);
    EXPECT_FALSE(ThreadPoolDrain::finish(pool, std::chrono::milliseconds(100)));
    EXPECT_TRUE(postedRan);
    EXPECT_EQ(pool.activeThreadCount(), 1) << "the job is still there: the wait gave up, it did not end it";
    release.release();
    EXPECT_TRUE(ThreadPoolDrain::finish(pool, std::chrono::seconds(30)));
}
