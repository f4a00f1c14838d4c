// Memory freed in the middle of malloc's main heap stays resident until it is handed back: now() hands it
// back at once, soon() once the event loop has run past its delay.

#include "platform/MemoryRelease.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace MemoryReleaseTest {

// A sanitizer's allocator stands in for malloc and keeps its memory its own way.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "the sanitizer's allocator replaces malloc"
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "the sanitizer's allocator replaces malloc"
#endif
#endif
#ifndef SKIP_UNDER_SANITIZERS
#define SKIP_UNDER_SANITIZERS() (void)0
#endif

double residentMegabytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// 48 MB in blocks small enough for the heap, written so that they are resident, then freed but for one
// block after them that keeps the heap from shrinking on its own.
class FreedInTheHeap {
public:
    FreedInTheHeap() {
        constexpr std::size_t block = 16 * 1024;
        for (int i = 0; i < 3072; ++i) {
            void* p = std::malloc(block);
            std::memset(p, 0x5a, block);
            m_blocks.push_back(p);
        }
        m_pin = std::malloc(block);
        std::memset(m_pin, 1, block);
        for (void* p : m_blocks) {
            std::free(p);
        }
    }
    ~FreedInTheHeap() { std::free(m_pin); }

private:
    std::vector<void*> m_blocks;
    void* m_pin = nullptr;
};

TEST(MemoryRelease, nowHandsBackWhatABurstFreed) {
    SKIP_UNDER_SANITIZERS();
    const FreedInTheHeap burst;
    const double before = residentMegabytes();
    MemoryRelease::now();
    EXPECT_LT(residentMegabytes(), before - 32) << "before: " << before << " MB";
}

TEST(MemoryRelease, soonHandsItBackOnceTheCallsHaveStopped) {
    SKIP_UNDER_SANITIZERS();
    const FreedInTheHeap burst;
    const double before = residentMegabytes();
    MemoryRelease::soon(std::chrono::milliseconds(20));
    MemoryRelease::soon(std::chrono::milliseconds(20));
    EXPECT_GT(residentMegabytes(), before - 8) << "nothing is handed back before the event loop runs";
    QElapsedTimer waited;
    waited.start();
    while (residentMegabytes() > before - 32 && waited.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_LT(residentMegabytes(), before - 32) << "before: " << before << " MB";
}

} // namespace MemoryReleaseTest
