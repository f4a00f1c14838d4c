// A library of hundreds of long programmes: launching to the home window, showing the library and adding a
// project, each beside its anchor in the same run.
//
// - Launch: the real program, started with "--quit-after-launch" over a library of 200 one-hour projects
//   (600 transcript blocks of 18 words each), until its home window is on screen and the library screen
//   has listed all 200; the anchor is the same launch over an empty library. Goal: under 1 s. Measured
//   as a start after an earlier one (the summaries it kept) and as a first start (nothing kept).
// - Showing the library and adding a project, in this process: the longest time the main thread was away
//   from its event loop (a probe ticking every 2 ms) from show() until the rows are listed, and from a new
//   project until it is listed, with the main thread's own processor time in its busiest gap (on a loaded
//   machine a gap also holds waiting for a core). Goal: at most 50 ms.
// - The scan alone, cold (nothing read yet) and warm (every summary kept), over 50 to 200 projects: linear.
// - Idle memory: the real program's resident memory 6 s after start (over the 200 projects, after an
//   earlier run and as a first start, and over an empty library), beside a bare Qt window's, both programs
//   on the same platform plugin. Goal: at most 80 MB.
//
// The figures are printed as counters: seconds or megabytes of ours and of the anchor, and their ratio.

#include "BenchFiles.h"
#include "document/LibraryStore.h"
#include "document/LibrarySummaries.h"
#include "platform/AppPaths.h"
#include "shell/views/LibraryView.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <thread>
#include <time.h>

namespace {

constexpr int libraryProjects = 200;

CorvaleProject oneHourProject(int n) {
    CorvaleProject project;
    project.name = QStringLiteral("番組 %1").arg(n);
    for (int b = 0; b < 600; ++b) {
        TranscriptBlock block;
        block.start = b * 6.0;
        block.end = block.start + 5.8;
        block.text = QStringLiteral("これは%1回目の番組の%2番目の発言で、話はまだ続きます。").arg(n).arg(b);
        for (int w = 0; w < 18; ++w) {
            WordTimestamp word;
            word.text = QStringLiteral("言葉%1").arg(w);
            word.start = block.start + w * 0.32;
            word.end = word.start + 0.3;
            block.words.append(word);
        }
        project.blocks.append(block);
    }
    Track track;
    track.name = QStringLiteral("収録 1");
    track.fileName = QStringLiteral("take.wav");
    project.tracks.append(track);
    return project;
}

// A root folder whose library holds `count` one-hour projects, made once per run.
QString rootWithProjects(int count) {
    static QMap<int, QString> made;
    if (made.contains(count)) {
        return made[count];
    }
    const QString root = BenchFiles::folder() + QStringLiteral("/root-%1").arg(count);
    const QString library = root + QStringLiteral("/Documents/Library");
    QDir().mkpath(library);
    const QByteArray json = oneHourProject(0).toJsonData(JsonFormatting::pretty);
    for (int i = 0; i < count; ++i) {
        const QString package = library + QStringLiteral("/番組 %1.corvale").arg(i, 3, 10, QChar('0'));
        QDir().mkpath(package + QStringLiteral("/Audio"));
        QFile file(package + QStringLiteral("/project.json"));
        if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size()) {
            qFatal("cannot write the bench library");
        }
    }
    made[count] = root;
    return root;
}

// Removes the summaries a run of the program kept under `root`, wherever its data folder lies.
void removeKeptSummaries(const QString& root) {
    QDirIterator it(root, {QStringLiteral("LibrarySummaries.bin")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile::remove(it.next());
    }
}

QProcessEnvironment programEnvironment(const QString& root) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZEPHIL_STUDIO_ROOT"), root);
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    return env;
}

// Seconds from start until the program has shown its home window and listed the library (the program
// quits then; what it finishes on the way out is not counted).
double launchSeconds(const QString& root, int expectedRows) {
    QProcess program;
    program.setProcessEnvironment(programEnvironment(root));
    QElapsedTimer clock;
    clock.start();
    program.start(QStringLiteral(ZS_PROGRAM), {QStringLiteral("--quit-after-launch")});
    const QByteArray listed = QStringLiteral("library listed: %1 rows").arg(expectedRows).toUtf8();
    QByteArray out;
    double seconds = -1;
    while (seconds < 0 && program.waitForReadyRead(120000)) {
        out += program.readAllStandardOutput();
        if (out.contains(listed)) {
            seconds = clock.nsecsElapsed() / 1e9;
        }
    }
    if (!program.waitForFinished(120000)) {
        program.kill();
        qFatal("the program did not quit");
    }
    if (seconds < 0) {
        qFatal("the launch did not list the library: %s", out.constData());
    }
    return seconds;
}

// Resident memory (MB) of a program `settle` after it started.
double residentMegabytes(const QString& program, const QStringList& arguments, const QString& root,
                         std::chrono::milliseconds settle) {
    QProcess process;
    process.setProcessEnvironment(programEnvironment(root));
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        qFatal("cannot start %s", qPrintable(program));
    }
    std::this_thread::sleep_for(settle);
    QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
    double megabytes = 0;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) {
                megabytes = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
            }
        }
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    if (megabytes <= 0) {
        qFatal("no resident size of %s", qPrintable(program));
    }
    return megabytes;
}

qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The longest gap between the ticks of a 2 ms timer, less the 2 ms, while `done` is false: how long the
// main thread was away from its event loop. On a loaded machine a gap is also time the thread waited for a
// core, so the main thread's own processor time in the longest-working gap is kept too.
class MainThreadProbe {
public:
    MainThreadProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        m_clock.start();
        m_last = 0;
        m_lastCpu = threadCpuNs();
        m_longest = 0;
        m_longestCpu = 0;
        m_timer.start();
    }
    // Runs the event loop until `done`; returns the longest gap and the most work in one gap, in ms.
    template <typename F> std::pair<double, double> until(F done) {
        while (!done()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        m_timer.stop();
        tick();
        return {m_longest / 1e6, m_longestCpu / 1e6};
    }

private:
    void tick() {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        m_longest = std::max(m_longest, now - m_last - 2'000'000);
        m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
        m_last = now;
        m_lastCpu = cpu;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longest = 0;
    qint64 m_longestCpu = 0;
};

} // namespace

// Ours over 200 one-hour projects, the anchor over an empty library, interleaved. A start after an earlier
// one finds the summaries that run kept; a first start (the kept summaries removed) reads every project.
static void BM_LaunchToTheHomeWindowWith200LongProjects(benchmark::State& state) {
    const QString full = rootWithProjects(libraryProjects);
    const QString empty = rootWithProjects(0);
    double later = 0;
    double first = 0;
    double anchor = 0;
    launchSeconds(full, libraryProjects); // leaves the kept summaries
    for (auto _ : state) {
        anchor += launchSeconds(empty, 0);
        const double seconds = launchSeconds(full, libraryProjects);
        later += seconds;
        state.SetIterationTime(seconds);
        removeKeptSummaries(full);
        first += launchSeconds(full, libraryProjects);
    }
    const double n = double(state.iterations());
    state.counters["ours_s"] = later / n;
    state.counters["ours_first_start_s"] = first / n;
    state.counters["empty_library_s"] = anchor / n;
    state.counters["ratio_empty_over_ours"] = anchor / later;
    state.counters["goal_s"] = 1;
}
BENCHMARK(BM_LaunchToTheHomeWindowWith200LongProjects)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// Showing the library screen over 200 projects read for the first time, then adding a project: the longest
// time the main thread was held in each.
static void BM_ShowTheLibraryAndAddAProject(benchmark::State& state) {
    AppPaths::setRoot(rootWithProjects(libraryProjects));
    std::pair<double, double> show{0, 0};
    std::pair<double, double> add{0, 0};
    const auto keepMost = [](std::pair<double, double>& kept, std::pair<double, double> now) {
        kept = {std::max(kept.first, now.first), std::max(kept.second, now.second)};
    };
    double listedSeconds = 0;
    MainThreadProbe probe;
    for (auto _ : state) {
        // The worst case: a first start, nothing read and nothing kept.
        LibrarySummaryCache::shared().clear();
        removeKeptSummaries(AppPaths::root());
        LibraryView screen(true, {}, LibraryPhase::all);
        screen.resize(760, 700);
        const auto listed = [&] { return screen.library()->hasScanned() && !screen.library()->isScanning(); };
        QElapsedTimer clock;
        clock.start();
        probe.start();
        screen.show();
        keepMost(show, probe.until(listed));
        listedSeconds += clock.nsecsElapsed() / 1e9;
        if (screen.model()->rowCount() < libraryProjects) {
            qFatal("the library was not listed");
        }
        probe.start();
        const QString added = screen.library()->createNewProject();
        keepMost(add, probe.until(listed));
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        QDir(added).removeRecursively();
    }
    state.counters["show_longest_gap_ms"] = show.first;
    state.counters["show_most_work_in_a_gap_ms"] = show.second;
    state.counters["add_longest_gap_ms"] = add.first;
    state.counters["add_most_work_in_a_gap_ms"] = add.second;
    state.counters["goal_ms"] = 50;
    state.counters["listed_s"] = listedSeconds / double(state.iterations());
    AppPaths::setRoot(QString());
}
BENCHMARK(BM_ShowTheLibraryAndAddAProject)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A scan of n one-hour projects with nothing read or kept yet, and with every summary kept in memory.
static void BM_ScanColdAndWarm(benchmark::State& state) {
    const bool warm = state.range(1) != 0;
    const QString root = rootWithProjects(int(state.range(0)));
    const QString library = root + QStringLiteral("/Documents/Library");
    AppPaths::setRoot(root);
    LibrarySummaryCache::shared().clear();
    LibraryStore::scan(library);
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            LibrarySummaryCache::shared().clear();
            removeKeptSummaries(root);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(LibraryStore::scan(library).size());
    }
    AppPaths::setRoot(QString());
    state.SetComplexityN(state.range(0));
    state.counters["project_file_MB"] =
        QFileInfo(library + QStringLiteral("/番組 000.corvale/project.json")).size() / 1e6;
}
BENCHMARK(BM_ScanColdAndWarm)
    ->ArgsProduct({{50, 100, 200}, {0}})
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanColdAndWarm)
    ->ArgsProduct({{50, 100, 200}, {1}})
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// The program's idle memory beside a bare Qt window's (zs_bench_bare_window: Qt Widgets and one window).
static void BM_IdleMemory(benchmark::State& state) {
    const QString root = rootWithProjects(libraryProjects);
    const QString empty = rootWithProjects(0);
    launchSeconds(root, libraryProjects); // a run before: the summaries are kept, as after any earlier start
    const auto settle = std::chrono::seconds(6);
    double ours = 0;
    double oursEmpty = 0;
    double oursFirst = 0;
    double bare = 0;
    for (auto _ : state) {
        bare += residentMegabytes(QStringLiteral(ZS_BARE_WINDOW), {}, root, settle);
        oursEmpty += residentMegabytes(QStringLiteral(ZS_PROGRAM), {}, empty, settle);
        const double mb = residentMegabytes(QStringLiteral(ZS_PROGRAM), {}, root, settle);
        ours += mb;
        state.SetIterationTime(mb / 1000.0); // reported as "time": megabytes ÷ 1000
        // A first start reads every project (it keeps the summaries again for the next iteration).
        removeKeptSummaries(root);
        oursFirst += residentMegabytes(QStringLiteral(ZS_PROGRAM), {}, root, settle);
    }
    const double n = double(state.iterations());
    state.counters["ours_MB"] = ours / n;
    state.counters["ours_first_start_MB"] = oursFirst / n;
    state.counters["ours_empty_library_MB"] = oursEmpty / n;
    state.counters["bare_window_MB"] = bare / n;
    state.counters["goal_MB"] = 80;
    state.counters["ratio_ours_over_bare"] = ours / bare;
}
BENCHMARK(BM_IdleMemory)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
