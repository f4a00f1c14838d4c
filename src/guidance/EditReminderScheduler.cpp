#include "guidance/EditReminderScheduler.h"

#include "document/LibrarySummaries.h"
#include "guidance/AppNotifier.h"
#include "guidance/EditReminderSettings.h"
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
    // The library's summaries: a project is read (its counts only) when it is new or changed since.
    LibrarySummaryCache& summaries = LibrarySummaryCache::shared();
    summaries.loadOnce(LibrarySummaryCache::storedFile());
    int count = 0;
    const QStringList names = dir.entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : names) {
        if (QFileInfo(name).suffix() != QLatin1String("corvale")) {
            continue;
        }
        // A project that cannot be read is not counted.
        const std::optional<ProjectSummary> project = summaries.summary(dir.filePath(name)).project;
        if (project && (project->trackCount > 0 || project->videoTrackCount > 0) &&
            project->blockCount == 0) {
            ++count;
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
