#include "guidance/GuidanceEntryPoints.h"

#include "guidance/AppNotifier.h"
#include "guidance/EditReminderScheduler.h"
#include "live/LiveStore.h"

#include <QDateTime>

namespace GuidanceEntryPoints {

QString notifyCommandId(const QStringList& arguments) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--notify")) {
            return i + 1 < arguments.size() ? arguments[i + 1] : QString();
        }
        if (a.startsWith(QLatin1String("--notify="))) {
            return a.mid(9);
        }
    }
    return {};
}

bool runNotifyCommand(const QStringList& arguments) {
    const QString id = notifyCommandId(arguments);
    if (id.isEmpty()) {
        return false;
    }
    AppNotifier::shared().deliver(id, QDateTime::currentDateTime());
    return true;
}

void startUp() {
    AppNotifier::shared().deliverDue(QDateTime::currentDateTime());
    EditReminderScheduler::install();
    EditReminderScheduler::sync(std::nullopt);
}

void installLiveReminderHooks(LiveStore& store) {
    store.setReminderHooks(
        [] { AppNotifier::shared().requestAuthorizationIfNeeded(); },
        [](const QList<LiveReminderEntry>& entries) { AppNotifier::shared().syncLiveReminders(entries); });
}

} // namespace GuidanceEntryPoints
