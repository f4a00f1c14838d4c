// For every test of this program: the program's reminder notifier hands nothing to the desktop's service
// manager (whose timers for the real program share our unit names) unless a test installs a recorded one.

#include "RecordedTimers.h"

#include <gtest/gtest.h>

namespace {

class NoDesktopTimers : public ::testing::Environment {
public:
    void SetUp() override { RecordedReminders::installWithoutTimers(); }
    void TearDown() override { AppNotifier::resetShared(); }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new NoDesktopTimers);

} // namespace
