#pragma once

// What the program and the home window call of the guidance and reminders.
//
// - main(), before anything else: when notifyCommandId(arguments) gives an identifier, the program was
//   started by a reminder timer: deliver it with AppNotifier::shared().deliver(id, now) and exit.
// - The home window's start-up task: startUp() (delivers what came due while nothing delivered it, makes
//   every settings change re-plan the edit reminders, and re-plans them once).
// - The live store: setReminderHooks with installLiveReminderHooks().

#include <QString>
#include <QStringList>

class LiveStore;

namespace GuidanceEntryPoints {

// The identifier after "--notify" (as "--notify <id>" or "--notify=<id>"), empty when there is none.
QString notifyCommandId(const QStringList& arguments);
// Runs "--notify <id>" when the arguments hold it; true when they did (the program then exits).
bool runNotifyCommand(const QStringList& arguments);

void startUp();
void installLiveReminderHooks(LiveStore& store);

} // namespace GuidanceEntryPoints
