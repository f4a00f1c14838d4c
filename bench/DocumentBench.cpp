// What an undo step, a save and a library scan cost with a long programme: a two-hour show of 3000
// transcript blocks with ten words each; what one file name costs when a project file holds a huge one; and
// what the start-up sweep costs when old takes must be looked for in a large library.

#include "document/CorvaleDocument.h"
#include "document/LibraryStore.h"
#include "document/MaintenanceCleaner.h"
#include "platform/AppPaths.h"
#include "platform/FileSafety.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

CorvaleProject longShow() {
    CorvaleProject project;
    project.name = QStringLiteral("長い番組");
    for (int i = 0; i < 3000; ++i) {
        TranscriptBlock block;
        block.start = i * 2.4;
        block.end = block.start + 2.3;
        block.text = QStringLiteral("これは番組の%1番目の発言です。").arg(i);
        for (int w = 0; w < 10; ++w) {
            WordTimestamp word;
            word.text = QStringLiteral("言葉%1").arg(w);
            word.start = block.start + w * 0.23;
            word.end = word.start + 0.2;
            block.words.append(word);
        }
        project.blocks.append(block);
    }
    Track track;
    track.name = "main";
    track.fileName = "main.wav";
    project.tracks.append(track);
    return project;
}

} // namespace

static void BM_MutateWithUndoStepOnALongShow(benchmark::State& state) {
    CorvaleDocument document;
    document.setAutosaveDelay(0);
    const CorvaleProject show = longShow();
    document.mutate(nullptr, [&](CorvaleProject& p) { p = show; });
    QUndoStack stack;
    stack.setUndoLimit(100);
    int n = 0;
    for (auto _ : state) {
        document.mutate(
            &stack, [&](CorvaleProject& p) { p.blocks[n % 3000].isDeleted = !p.blocks[n % 3000].isDeleted; });
        ++n;
    }
}
BENCHMARK(BM_MutateWithUndoStepOnALongShow);

static void BM_SaveALongShow(benchmark::State& state) {
    QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
    CorvaleDocument document;
    document.setAutosaveDelay(0);
    const CorvaleProject show = longShow();
    document.mutate(nullptr, [&](CorvaleProject& p) { p = show; });
    document.saveAs(dir.filePath("Show.corvale"));
    for (auto _ : state) {
        document.mutate(nullptr, [](CorvaleProject& p) { p.masterGain += 0.001; });
        document.save();
    }
}
BENCHMARK(BM_SaveALongShow)->Unit(benchmark::kMillisecond);

static void BM_ScanALibraryOfFiftyLongShows(benchmark::State& state) {
    QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
    AppPaths::setRoot(dir.path());
    const CorvaleProject show = longShow();
    for (int i = 0; i < 50; ++i) {
        LibraryStore::writeNewPackage(AppPaths::libraryFolder(), QStringLiteral("Show %1").arg(i), show);
    }
    LibraryStore store;
    for (auto _ : state) {
        store.refresh();
        benchmark::DoNotOptimize(store.items().size());
    }
    AppPaths::setRoot(QString());
}
BENCHMARK(BM_ScanALibraryOfFiftyLongShows)->Unit(benchmark::kMillisecond);

// A name of `state.range(0)` characters of kana (three bytes each in UTF-8), reduced to one safe file name.
static void BM_SafeFileNameOfAHugeName(benchmark::State& state) {
    const QString name(state.range(0), QChar(0x3042));
    for (auto _ : state) {
        benchmark::DoNotOptimize(FileSafety::safeFileName(name));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SafeFileNameOfAHugeName)
    ->RangeMultiplier(16)
    ->Range(64, 1 << 20)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

// A library of 300 packages with eight audio files each, and twenty old takes of three minutes (about 30
// MiB each) that no package holds, though each has a package file of its size: the sweep lists the
// library once and reads only the marks of the twenty takes and their twenty namesakes in size. The
// takes stay, so every round does the same work.
static void BM_SweepOldTakesAgainstALargeLibrary(benchmark::State& state) {
    QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
    AppPaths::setRoot(dir.path());
    const auto write = [](const QString& path, qint64 size, char fill) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.resize(size);
        file.seek(size - 1);
        file.write(&fill, 1);
    };
    constexpr qint64 takeSize = 30 << 20;
    for (int p = 0; p < 300; ++p) {
        const QString audio = AppPaths::libraryFolder() + QStringLiteral("/Show %1.corvale/Audio").arg(p);
        QDir().mkpath(audio);
        for (int f = 0; f < 8; ++f) {
            write(audio + QStringLiteral("/take-%1.wav").arg(f), 4096 + p * 8 + f, 'p');
        }
        if (p < 20) {
            write(audio + QStringLiteral("/rec-%1.wav").arg(p), takeSize + p, 'p');
        }
    }
    const QString recordings = AppPaths::recordingsFolder();
    QDir().mkpath(recordings);
    for (int t = 0; t < 20; ++t) {
        write(recordings + QStringLiteral("/rec-%1.wav").arg(t), takeSize + t, 't');
    }
    const QDateTime later = QDateTime::currentDateTimeUtc().addDays(2);
    for (auto _ : state) {
        MaintenanceCleaner::cleanTemporaryFiles(24, later);
    }
    AppPaths::setRoot(QString());
}
BENCHMARK(BM_SweepOldTakesAgainstALargeLibrary)->Unit(benchmark::kMillisecond);
