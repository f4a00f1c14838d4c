// The mixer console's meters while the input runs: every frame hands each strip meter and the master
// meter a new level and lets the window repaint what changed, as the main thread does when the capture
// engine publishes levels. The figure that matters is the main thread's share of one core at 30 frames a
// second: (CPU time per frame) × 30. Twelve meters: an 11-channel take (eleven strips) and the master;
// and a 12-channel take, whose console shows four microphone strips and the master.
//
// A program of its own (a QApplication for the widgets; the shared benchmark main makes a
// QGuiApplication).

#include "app/ToastCenter.h"
#include "app/views/ZephilThemeRoot.h"
#include "audio/RecordingEngine.h"
#include "document/CorvaleDocument.h"
#include "mixer/views/ChannelStripView.h"
#include "mixer/views/MixerView.h"
#include "mixer/views/VerticalLevelMeter.h"
#include "platform/AppPaths.h"
#include "platform/AudioDevices.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QUndoStack>
#include <benchmark/benchmark.h>
#include <cmath>

static void BM_ConsoleMetersFrame(benchmark::State& state) {
    const int channels = int(state.range(0));
    CorvaleDocument document;
    RecordingEngine recorder;
    QUndoStack undo;
    ToastCenter toasts;
    document.mutate(nullptr, [channels](CorvaleProject& p) {
        Track t;
        t.fileName = "main.wav";
        t.channelCount = channels;
        p.tracks = {t};
    });
    MixerView view(&document, &recorder, &undo, &toasts);
    view.setExpanded(true);
    view.resize(channels == 12 ? 700 : 1280, 420);
    view.show();
    QCoreApplication::processEvents();
    const QList<ChannelStripView*> strips = view.strips();
    int frame = 0;
    for (auto _ : state) {
        // Speech-like levels that move every frame, some across a colour zone.
        for (qsizetype i = 0; i < strips.size(); ++i) {
            const double phase = frame * 0.37 + double(i) * 0.9;
            strips[i]->setLevel(float(0.02 + 0.5 * (0.5 + 0.5 * std::sin(phase))));
        }
        view.masterMeter()->setLevel(float(0.1 + 0.4 * (0.5 + 0.5 * std::sin(frame * 0.21))));
        QCoreApplication::processEvents(); // the repaint of what changed
        ++frame;
    }
    state.counters["meters"] = double(strips.size() + 1);
}
BENCHMARK(BM_ConsoleMetersFrame)
    ->Arg(11)
    ->Arg(12)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    AudioDevices::setBackend(AudioBackend::virtualDevices);
    QApplication app(argc, argv);
    QTemporaryDir root(QDir::currentPath() + "/bench-root-XXXXXX");
    AppPaths::setRoot(root.path());
    zephilTheme();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
