// The block list screen with 5,000 blocks (and 500 for the memory ratio): opening it and scrolling it from
// the top to the end through its own wheel scrolling, each step rendered to the screen. Run under Xvfb
// (`xvfb-run -a build/bench/zs_bench_BlockListViewBench`). Figures: the time to open, the median and the
// longest frame (goal: median ≤ 16 ms, none above 50 ms), and memory (goal: 5,000 blocks take at most 1.5×
// the memory of 500) both as the whole process ("resident") and, stricter, as what the document and the
// list added during the run ("memory": the project's own blocks included).
//
// At 20,000 blocks: an edit made through the list (delete and restore of a block on screen, and a split),
// timed from the request until the list has been painted again, and a scroll through the list by wheel
// steps. The anchor is the frame of a 60 Hz display (16.7 ms), measured beside ours as ratios: "edit_ratio"
// = 8 ms (the goal, half a frame) ÷ the median edit, "scroll_p95_ratio" = 16.7 ms ÷ the 95th percentile
// frame; at or above 1 the goal is met.
//
// The widgets need a QApplication; a benchmark program started with a plain QGuiApplication skips this one
// with a message. With a display given (DISPLAY set, as under Xvfb) and no platform chosen, the list is
// painted on that X server, not into memory; the label names the platform that painted.

#include "app/ToastCenter.h"
#include "audio/PlaybackEngine.h"
#include "document/CorvaleDocument.h"
#include "editor/blocks/views/BlockListView.h"
#include "platform/AudioDevices.h"
#include "platform/Icons.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QScrollBar>
#include <QUndoStack>
#include <QWheelEvent>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <functional>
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

// Which platform paints, for the label.
void labelPlatform(benchmark::State& state) {
    state.SetLabel(("platform " + QGuiApplication::platformName()).toStdString());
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
    QGuiApplication::sync();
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
        QGuiApplication::sync(); // the X server has drawn it too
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
    labelPlatform(state);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(std::ceil(p * double(values.size())) - 1));
    return values[at];
}

struct LargeList {
    CorvaleDocument document;
    ToastCenter toast;
    PlaybackEngine player;
    QUndoStack undo;
    QWidget window;
    BlockListView* list = nullptr;

    explicit LargeList(int count) {
        document.setAutosaveDelay(0);
        document.mutate(nullptr, [&](CorvaleProject& project) { project = generated(count); });
        window.resize(1000, 760);
        list = new BlockListView(&document, &player, &toast, &window);
        list->setAnimationsEnabled(false);
        list->setUndoStacks(&undo, nullptr);
        list->setGeometry(0, 0, 1000, 760);
        window.show();
        window.repaint();
        QApplication::processEvents();
    }

    // Times one change made by `edit`, until the list has painted it.
    double timed(const std::function<void()>& edit) {
        QElapsedTimer timer;
        timer.start();
        edit();
        list->viewport()->repaint();
        QApplication::processEvents();
        QGuiApplication::sync(); // the X server has drawn it too
        return double(timer.nsecsElapsed()) / 1e6;
    }

    // Ids of the kept speech blocks on screen now.
    QList<QUuid> speechOnScreen() const {
        QList<QUuid> ids;
        for (const TranscriptBlock& block : document.project().blocks) {
            if (list->rowWidget(block.id) && block.kind == BlockKind::speech && !block.isDeleted) {
                ids.append(block.id);
            }
        }
        return ids;
    }
};

bool needsWidgets(benchmark::State& state) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        state.SkipWithError("the block list needs a QApplication (widgets)");
        return true;
    }
    Icons::installTheme();
    AudioDevices::setBackend(AudioBackend::virtualDevices);
    return false;
}

void BM_BlockListEditAt20000(benchmark::State& state) {
    if (needsWidgets(state)) {
        return;
    }
    LargeList large(int(state.range(0)));
    large.list->verticalScrollBar()->setValue(large.list->verticalScrollBar()->maximum() / 2);
    large.list->layoutNow();
    QApplication::processEvents();
    std::vector<double> deletes;
    std::vector<double> splits;
    for (auto _ : state) {
        for (int round = 0; round < 20; ++round) {
            const QList<QUuid> ids = large.speechOnScreen();
            if (ids.size() < 2) {
                state.SkipWithError("no rows on screen");
                return;
            }
            const QUuid id = ids[round % ids.size()];
            large.list->setSelectedID(id);
            QApplication::processEvents();
            deletes.push_back(large.timed([&] { large.list->deleteSelected(); }));
            deletes.push_back(large.timed([&] { large.undo.undo(); }));
            const QUuid other = ids[(round + 1) % ids.size()];
            splits.push_back(large.timed([&] {
                for (const TranscriptBlock& block : large.document.project().blocks) {
                    if (block.id == other) {
                        QMenu* menu = large.list->contextMenu(block);
                        for (QAction* action : menu->actions()) {
                            if (action->text() == QStringLiteral("中央で分割")) {
                                action->trigger();
                            }
                        }
                        break;
                    }
                }
            }));
            large.undo.undo();
            QApplication::processEvents();
        }
    }
    std::vector<double> all = deletes;
    all.insert(all.end(), splits.begin(), splits.end());
    const double median = percentile(all, 0.5);
    state.counters["edits"] = double(all.size());
    state.counters["delete_median_ms"] = percentile(deletes, 0.5);
    state.counters["split_median_ms"] = percentile(splits, 0.5);
    state.counters["edit_median_ms"] = median;
    state.counters["edit_p95_ms"] = percentile(all, 0.95);
    state.counters["goal_ms"] = 8.0;
    state.counters["edit_ratio"] = median > 0 ? 8.0 / median : 0;
    labelPlatform(state);
}

void BM_BlockListScrollAt20000(benchmark::State& state) {
    if (needsWidgets(state)) {
        return;
    }
    LargeList warm(50); // fonts, icons and the first widgets, not counted
    std::vector<double> frames;
    for (auto _ : state) {
        LargeList large(int(state.range(0)));
        QWidget* viewport = large.list->viewport();
        QScrollBar* bar = large.list->verticalScrollBar();
        // One notch of the wheel per frame, 2,000 frames from the top, then back up 500.
        for (int step = 0; step < 2500 && (step >= 2000 || bar->value() < bar->maximum()); ++step) {
            const int delta = step < 2000 ? -120 : 120;
            frames.push_back(large.timed([&] {
                const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
                QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(viewport, &wheel);
            }));
        }
    }
    const double p95 = percentile(frames, 0.95);
    state.counters["frames"] = double(frames.size());
    state.counters["median_frame_ms"] = percentile(frames, 0.5);
    state.counters["p95_frame_ms"] = p95;
    state.counters["max_frame_ms"] = percentile(frames, 1.0);
    state.counters["frame_ms"] = 1000.0 / 60.0;
    state.counters["scroll_p95_ratio"] = p95 > 0 ? (1000.0 / 60.0) / p95 : 0;
    labelPlatform(state);
}

} // namespace

BENCHMARK(BM_BlockListEditAt20000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockListScrollAt20000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockListOpenAndScroll)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The X server when one is given: the shared main() chooses the offscreen platform when none is set, which
// paints into memory and would leave the server's part of a frame out of the figures. Set before main().
[[maybe_unused]] const bool paintsOnTheDisplay = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }
    return false;
}();
