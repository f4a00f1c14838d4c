#include "guidance/EditReminderScheduler.h"

#include "guidance/AppNotifier.h"
#include "guidance/EditReminderSettings.h"
#include "model/CorvaleProject.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace EditReminderScheduler {

int uneditedCount(const QString& libraryFolder) {
    const QDir dir(libraryFolder);
    if (!dir.exists()) {
        return 0;
    }
    int count = 0;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix() != QLatin1String("corvale")) {
            continue;
        }
        QFile file(QDir(entry.filePath()).filePath(QStringLiteral("project.json")));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        try {
            const CorvaleProject project = CorvaleProject::fromJsonData(file.readAll());
            if ((!project.tracks.isEmpty() || !project.videoTracks.isEmpty()) && project.blocks.isEmpty()) {
                ++count;
            }
        } catch (const std::exception&) {
            // A project that does not decode is not counted.
        }
    }
    return count;
}

int uneditedCount() {
    return uneditedCount(AppPaths::libraryFolder());
}

EditReminderInputs inputs(const EditReminderSettings& settings, int count, const QDateTime& now) {
    EditReminderInputs in;
    for (const ShowCadence& c : settings.cadences()) {
        if (c.enabled) {
            in.cadences.append({c.slug, c.title, c.upcomingDeadlines(now, 2)});
        }
    }
    in.masterEnabled = settings.masterEnabled();
    in.cadenceEnabled = settings.cadenceEnabled();
    in.uneditedNudgeEnabled = settings.uneditedNudgeEnabled();
    in.reminderHour = settings.reminderHour();
    in.reminderMinute = settings.reminderMinute();
    in.offsetsDays = ReminderPlanner::offsetsForPreset(settings.offsetPreset());
    in.nudgeIntervalDays = settings.nudgeIntervalDays();
    in.uneditedCount = count;
    return in;
}

void sync(EditReminderSettings& settings, AppNotifier& notifier, std::optional<int> count,
          const QDateTime& now) {
    const int n = count.has_value() ? *count : uneditedCount();
    notifier.syncEditReminders(inputs(settings, n, now), now);
}

void sync(std::optional<int> count) {
    sync(EditReminderSettings::shared(), AppNotifier::shared(), count, QDateTime::currentDateTime());
}

void install() {
    EditReminderSettings::shared().setSyncHook([] { sync(std::nullopt); });
}

} // namespace EditReminderScheduler
