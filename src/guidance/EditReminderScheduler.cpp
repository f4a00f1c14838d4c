#include "guidance/EditReminderScheduler.h"

#include "guidance/AppNotifier.h"
#include "guidance/EditReminderSettings.h"
#include "model/CorvaleProject.h"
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
                out.append({entry.absoluteFilePath(), QFileInfo(file).lastModified()});
            }
        } catch (const std::exception&) {
            // A project that does not decode is not counted.
        }
    }
    return out;
}

} // namespace

int uneditedCount(const QString& libraryFolder) {
    return int(unedited(libraryFolder).size());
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
