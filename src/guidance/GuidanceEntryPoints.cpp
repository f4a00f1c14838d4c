/*
 * Connects the program's start, its reminder command and the live store to the shared AppNotifier
 * and EditReminderScheduler. runNotifyCommand() finds the identifier with notifyCommandId(), lends
 * the notifier an edit-action handler only for the delivery and its wait, and then clears it.
 * startUp() delivers overdue reminders and installs the scheduler at once. It then counts unedited
 * recordings on the thread pool and posts the re-plan back.
 */
#include "guidance/GuidanceEntryPoints.h"

#include "guidance/AppNotifier.h"
#include "guidance/EditReminderScheduler.h"
#include "live/LiveStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

namespace GuidanceEntryPoints {

QString notifyCommandId(const QStringList& arguments) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--notify")) {
            // A trailing "--notify" with nothing after it gives an empty identifier, which
            // runNotifyCommand() reads as no command.
            return i + 1 < arguments.size() ? arguments[i + 1] : QString();
        }
        if (a.startsWith(QLatin1String("--notify="))) {
            // mid(9) drops the nine characters of "--notify=", so "--notify=edit-nudge-1" gives
            // "edit-nudge-1".
            return a.mid(9);
        }
    }
    return {};
}

bool runNotifyCommand(const QStringList& arguments,
                      std::function<void(const ReminderRequest&)> onEditAction) {
    const QString id = notifyCommandId(arguments);
    if (id.isEmpty()) {
        return false;
    }
    AppNotifier& notifier = AppNotifier::shared();
    notifier.setEditActionHandler(std::move(onEditAction));
    if (notifier.deliver(id, QDateTime::currentDateTime())) {
        notifier.waitForAnswers(answerWindowMs);
    }
    notifier.setEditActionHandler({});
    return true;
}

std::optional<QString> editActionPackage(const ReminderRequest& reminder) {
    if (reminder.project.isEmpty()) {
        return std::nullopt;
    }
    // cleanPath resolves "." and ".." first, so "/a/b/../x.corvale" is checked as "/a/x.corvale";
    // relative paths are refused.
    const QFileInfo package(QDir::cleanPath(reminder.project));
    if (!package.isAbsolute() || package.suffix() != QLatin1String("corvale") || !package.isDir() ||
        !QFileInfo(QDir(package.absoluteFilePath()).filePath(QStringLiteral("project.json"))).isFile()) {
        return std::nullopt;
    }
    return package.absoluteFilePath();
}

void startUp(QObject* context) {
    AppNotifier::shared().deliverDue(QDateTime::currentDateTime());
    EditReminderScheduler::install();
    // Taken here: the worker must not ask for the application object while it may be ending.
    QCoreApplication* app = QCoreApplication::instance();
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([app, guard] {
        const int count = EditReminderScheduler::uneditedCount();
        // Queued onto the application object, the lambda runs on the main thread; the QPointer
        // turns null once `context` is destroyed, and the re-plan is then skipped.
        QMetaObject::invokeMethod(
            app,
            [guard, count] {
                if (guard) {
                    EditReminderScheduler::sync(count);
                }
            },
            Qt::QueuedConnection);
    });
}

void installLiveReminderHooks(LiveStore& store) {
    store.setReminderHooks(
        [] { AppNotifier::shared().requestAuthorizationIfNeeded(); },
        [](const QList<LiveReminderEntry>& entries) { AppNotifier::shared().syncLiveReminders(entries); });
}

} // namespace GuidanceEntryPoints
