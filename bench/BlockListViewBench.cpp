// The block list screen with 5,000 blocks (and 500 for the memory ratio): opening it and scrolling it from
// the top to the end through its own wheel scrolling, each step rendered to the screen. Run under Xvfb
// (`xvfb-run -a build/bench/zs_bench_BlockListViewBench`). Figures: the time to open, the median and the
// longest frame (goal: median ≤ 16 ms, none above 50 ms), and memory (goal: 5,000 blocks take at most 1.5×
// the memory of 500) both as the whole process ("resident") and, stricter, as what the document and the
// list added during the run ("memory": the project's own blocks included).
//
// The widgets need a QApplication; a benchmark program started with a plain QGuiApplication skips this one
// with a message.

#include "app/ToastCenter.h"
#include "audio/PlaybackEngine.h"
#include "document/CorvaleDocument.h"
#include "editor/blocks/views/BlockListView.h"
#include "platform/AudioDevices.h"
#include "platform/Icons.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QUndoStack>
#include <QWheelEvent>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <vector>

namespace {

CorvaleProject generated(int count) {
    static const QStringList sentences{
        QStringLiteral("こんにちは、今日は新しいポッドキャストの収録を始めます。"),
        QStringLiteral("まずは最近読んだ本の話から。とても面白かったので紹介させてください。"),
        QStringLiteral(
            "えーと、あの、ちょっと話がそれますが、昨日は雨でしたね。それでも散歩には出かけました。"),
        QStringLiteral("編集はブロック単位で行うので、不要なところはすぐに削除できます。"),
        QStringLiteral("次回はゲストをお迎えして、音声編集のコツについて話します。"),
    };
    CorvaleProject p;
    Track track;
    track.fileName = QStringLiteral("main.wav");
    track.channelCount = 4;
    p.tracks.append(track);
    for (int i = 0; i < count; ++i) {
        TranscriptBlock b;
        b.start = i * 2.0;
        b.end = b.start + 2.0;
        b.kind = i % 9 == 8 ? BlockKind::silence : BlockKind::speech;
        if (b.kind == BlockKind::speech) {
            b.text = sentences[i % sentences.size()];
            b.speaker = QStringLiteral("Mic %1").arg(i % 3 + 1);
        }
        b.isDeleted = i % 13 == 6;
        p.blocks.append(b);
        if (i % 40 == 0) {
            BlockGroup g;
            g.title = QStringLiteral("トピック %1").arg(i / 40 + 1);
            g.blockIDs = {b.id};
            p.groups.append(g);
        }
    }
    return p;
}

// Resident memory of the process, in kibibytes.
double residentKiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1024.0 : 0;
}

struct Run {
    double openMs = 0;
    std::vector<double> frames;
    double memoryKiB = 0;   // what the run added to the process
    double residentKiB = 0; // the whole process at the end of the run
};

Run openAndScroll(int count) {
    Run run;
    const double before = residentKiB();
    CorvaleDocument document;
    document.setAutosaveDelay(0);
    document.mutate(nullptr, [&](CorvaleProject& project) { project = generated(count); });
    ToastCenter toast;
    PlaybackEngine player;
    QUndoStack undo;
    QWidget window;
    window.resize(1000, 760);
    QElapsedTimer timer;
    timer.start();
    auto* list = new BlockListView(&document, &player, &toast, &window);
    list->setAnimationsEnabled(false);
    list->setUndoStacks(&undo, nullptr);
    list->setGeometry(0, 0, 1000, 760);
    window.show();
    window.repaint();
    QApplication::processEvents();
    run.openMs = double(timer.nsecsElapsed()) / 1e6;

    QWidget* viewport = list->viewport();
    QScrollBar* bar = list->verticalScrollBar();
    // Three notches of the wheel per frame, until the end (the end moves while rows are measured).
    int guard = 0;
    while (bar->value() < bar->maximum() && guard++ < 100000) {
        timer.restart();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -360), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        viewport->repaint();
        QApplication::processEvents();
        run.frames.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    run.residentKiB = residentKiB();
    run.memoryKiB = run.residentKiB - before;
    return run;
}

void BM_BlockListOpenAndScroll(benchmark::State& state) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        state.SkipWithError("the block list needs a QApplication (widgets)");
        return;
    }
    Icons::installTheme();
    AudioDevices::setBackend(AudioBackend::virtualDevices);
    Run small;
    Run large;
    // Fonts, icons and the first widgets are made once per process: a small list first, not counted.
    openAndScroll(50);
    for (auto _ : state) {
        small = openAndScroll(500);
        large = openAndScroll(int(state.range(0)));
    }
    std::vector<double> frames = large.frames;
    std::sort(frames.begin(), frames.end());
    state.counters["open_ms"] = large.openMs;
    state.counters["frames"] = double(frames.size());
    state.counters["median_frame_ms"] = frames.empty() ? 0 : frames[frames.size() / 2];
    state.counters["max_frame_ms"] = frames.empty() ? 0 : frames.back();
    state.counters["memory_500_KiB"] = small.memoryKiB;
    state.counters["memory_KiB"] = large.memoryKiB;
    state.counters["resident_500_KiB"] = small.residentKiB;
    state.counters["resident_KiB"] = large.residentKiB;
    state.counters["resident_ratio"] = small.residentKiB > 0 ? large.residentKiB / small.residentKiB : 0;
    state.counters["memory_ratio"] = small.memoryKiB > 0 ? large.memoryKiB / small.memoryKiB : 0;
}

} // namespace

BENCHMARK(BM_BlockListOpenAndScroll)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);
