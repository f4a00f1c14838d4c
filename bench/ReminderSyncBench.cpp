// What one edit-reminder sync costs: the library scan that a sync without a count makes (every package's
// project read and decoded), and the planning of every reminder for many shows.

#include "guidance/EditReminderScheduler.h"
#include "guidance/ReminderPlanner.h"
#include "model/CorvaleProject.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// Builds a library of state.range(0) packages (20 or 200), each a folder holding the same
// project.json of one track and 40 one-second blocks, before the timed loop; the QTemporaryDir
// deletes it all when the function returns.
static void BM_UneditedCountScan(benchmark::State& state) {
    QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
    CorvaleProject project;
    project.tracks.append(Track{});
    for (int i = 0; i < 40; ++i) {
        TranscriptBlock block;
        block.start = i;
        block.end = i + 1;
        block.text = QStringLiteral("こんにちは、今日の話題は散歩です。");
        project.blocks.append(block);
    }
    // Encoded once and written unchanged into every package, so each package gives the scan the
    // same bytes to read and decode.
    const QByteArray json = project.toJsonData();
    for (int i = 0; i < state.range(0); ++i) {
        const QString package = dir.filePath(QStringLiteral("take%1.corvale").arg(i));
        QDir().mkpath(package);
        QFile file(QDir(package).filePath(QStringLiteral("project.json")));
        // A package that cannot be written skips the benchmark before any timing starts.
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the library");
            return;
        }
        file.write(json);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(EditReminderScheduler::uneditedCount(dir.path()));
    }
    // Counts packages rather than scans, so the rate is packages per second: 200 packages over 10
    // iterations report 2000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UneditedCountScan)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

static void BM_PlanEditReminders(benchmark::State& state) {
    const QDateTime now(QDate(2026, 5, 12), QTime(10, 0));
    EditReminderInputs in;
    in.offsetsDays = ReminderPlanner::offsetsForPreset(2);
    in.uneditedCount = 3;
    for (int i = 0; i < 50; ++i) {
        // Fifty shows with two dates each, spread by i % 7: show 0 falls 3 and 10 days after the
        // fixed now, show 6 at 9 and 16, show 7 at 3 and 10 again.
        in.cadences.append({QStringLiteral("show-%1").arg(i),
                            QStringLiteral("番組%1").arg(i),
                            {now.addDays(3 + i % 7), now.addDays(10 + i % 7)}});
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReminderPlanner::editReminders(in, now));
    }
}
BENCHMARK(BM_PlanEditReminders)->Unit(benchmark::kMicrosecond);
