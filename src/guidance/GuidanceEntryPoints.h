#pragma once

// What the program and the home window call of the guidance and reminders.
//
// - main(), before anything else: when notifyCommandId(arguments) gives an identifier, the program was
//   started by a reminder timer: deliver it with AppNotifier::shared().deliver(id, now) and exit.
// - The home window's start-up task: startUp(window) (delivers what came due while nothing delivered it,
//   makes every settings change re-plan the edit reminders, and re-plans them once the count of unedited
//   recordings is in).
// - The live store: setReminderHooks with installLiveReminderHooks().

#include "guidance/ReminderPlanner.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class LiveStore;
class QObject;

namespace GuidanceEntryPoints {

// The identifier after "--notify" (as "--notify <id>" or "--notify=<id>"), empty when there is none.
QString notifyCommandId(const QStringList& arguments);
// Runs "--notify <id>" when the arguments hold it; true when they did (the program then exits). An edit
// reminder's notice is then waited on (up to `answerWindowMs`): "編集する" calls `onEditAction`.
inline constexpr int answerWindowMs = 8 * 3600 * 1000;
bool runNotifyCommand(const QStringList& arguments,
                      std::function<void(const ReminderRequest&)> onEditAction = {});

// What "編集する" on an edit reminder opens: the project package it names while that package is still
// there (a folder ending ".corvale" with its project file); none when it is gone or none is named, and
// the library opens instead.
std::optional<QString> editActionPackage(const ReminderRequest& reminder);

// The count of unedited recordings looks into every project of the library, which must not hold the window
// up: it is read on a worker thread and the re-plan runs on the main thread when it is in, while `context`
// still exists.
void startUp(QObject* context);
void installLiveReminderHooks(LiveStore& store);

} // namespace GuidanceEntryPoints
