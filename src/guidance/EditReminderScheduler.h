#pragma once

// Turns the edit-reminder settings and the library into the pending edit reminders.
//
// sync() is the one entry point for every change that may alter them: each settings change (through the
// hook install() sets), the settings screen, the home window's start-up and the home screen when the
// library's unedited count changes (it passes the count it already knows, so no scan is made).

#include "guidance/ReminderPlanner.h"

#include <QDateTime>
#include <QString>
#include <optional>

class AppNotifier;
class EditReminderSettings;

namespace EditReminderScheduler {

// Packages directly inside `libraryFolder` (extension exactly "corvale") whose "project.json" reads and has
// an audio or video track and no transcript block. Unreadable packages are not counted; never fails.
int uneditedCount(const QString& libraryFolder);
// The same for the program's library folder.
int uneditedCount();
// The package among those counted whose project file changed last; empty when there is none.
QString latestUnedited(const QString& libraryFolder);

// The planner's inputs: enabled cadences with their next two deadlines after `now`, and the settings.
EditReminderInputs inputs(const EditReminderSettings& settings, int uneditedCount, const QDateTime& now);

// Re-plans every edit reminder of `notifier`; without a count the library is scanned.
void sync(EditReminderSettings& settings, AppNotifier& notifier, std::optional<int> uneditedCount,
          const QDateTime& now);
// The program's: shared settings and notifier, the current time.
void sync(std::optional<int> uneditedCount = std::nullopt);

// Makes every change of the shared settings re-plan the reminders.
void install();

} // namespace EditReminderScheduler
