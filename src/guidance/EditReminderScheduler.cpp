#include "guidance/EditReminderScheduler.h"

#include "document/LibrarySummaries.h"
#include "guidance/AppNotifier.h"
#include "guidance/EditReminderSettings.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace EditReminderScheduler {

namespace {

// The packages directly inside `libraryFolder` that hold a recording and no transcript, each with the time
// its project file last changed.
QList<std::pair<QString, QDateTime>> unedited(const QString& libraryFolder) {
    QList<std::pair<QString, QDateTime>> out;
    const QDir dir(libraryFolder);
    if (!dir.exists()) {
        return out;
    }
    // The library's summaries: a project is read (its counts only) when it is new or changed since.
    LibrarySummaryCache& summaries = LibrarySummaryCache::shared();
    summaries.loadOnce(LibrarySummaryCache::storedFile());
    const QStringList names = dir.entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : names) {
        if (QFileInfo(name).suffix() != QLatin1String("corvale")) {
            continue;
        }
        // A project that cannot be read is not counted.
        const QString path = dir.filePath(name);
        const std::optional<ProjectSummary> project = summaries.summary(path).project;
        if (project && (project->trackCount > 0 || project->videoTrackCount > 0) &&
            project->blockCount == 0) {
            out.append({QFileInfo(path).absoluteFilePath(),
                        QFileInfo(QDir(path).filePath(QStringLiteral("project.json"))).lastModified()});
        }
    }
    return out;
}

} // namespace

int uneditedCount(const QString& libraryFolder) {
    const int count = int(unedited(libraryFolder).size());
    // Counting may have read every project (a first start): what this thread keeps for a next read goes
    // with the burst rather than stay with an idle worker.
    LibrarySummaryCache::releaseThreadBuffers();
    return count;
}

QString latestUnedited(const QString& libraryFolder) {
    QString latest;
    QDateTime when;
    for (const auto& [path, changed] : unedited(libraryFolder)) {
        if (latest.isEmpty() || changed > when) {
            latest = path;
            when = changed;
        }
    }
    return latest;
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
    EditReminderInputs in = inputs(settings, n, now);
    in.uneditedProject = latestUnedited(AppPaths::libraryFolder());
    notifier.syncEditReminders(in, now);
}

void sync(std::optional<int> count) {
    sync(EditReminderSettings::shared(), AppNotifier::shared(), count, QDateTime::currentDateTime());
}

void install() {
    EditReminderSettings::shared().setSyncHook([] { sync(std::nullopt); });
}

} // namespace EditReminderScheduler
