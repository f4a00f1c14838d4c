#pragma once

// The reminder timers as the home window's tests see them: the program's notifier over a store of the
// test's own, with the recorded timers double (support/RecordedTimers.h) or without timers.

#include "guidance/AppNotifier.h"
#include "platform/AppPaths.h"
#include "support/RecordedTimers.h"
#include "support/TestSupport.h"

#include <QDir>
#include <memory>

namespace RecordedReminders {

inline const QString program = QStringLiteral("/usr/bin/zephil-studio");

// The store the program's notifier uses under the current root.
inline QString storeFile() {
    return QDir(AppPaths::applicationSupportFolder()).filePath(QStringLiteral("Reminders/pending.json"));
}

// Makes the program's notifier one over the current root's store and `timers` (null: no service manager).
inline void install(std::shared_ptr<UserTimers> timers) {
    AppNotifier::installShared(std::make_unique<AppNotifier>(storeFile(), std::move(timers), program));
}

// Between tests: a notifier without timers over a store of its own, outside every test's root.
inline void installWithoutTimers() {
    const QString folder = TestSupport::makeTemporaryFolder(QStringLiteral("reminders"));
    AppNotifier::installShared(std::make_unique<AppNotifier>(
        QDir(folder).filePath(QStringLiteral("pending.json")), nullptr, program));
}

} // namespace RecordedReminders
