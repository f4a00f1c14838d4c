// The recording screen's main-thread work during a 12-channel take at real time from the virtual input.
//
// The take runs through TakeSession (engine, live captions on a scripted speech engine) for 15 s at the
// real pace. The main thread handles every published meter, waveform and caption change, and 30 times a
// second draws what the screen draws: the ruler texts, the five level lanes (four microphones and Main,
// 700 × 46 each, RecordingRules::laneBars filled as one path per lane) and the caption rows, into an image
// of the screen's size. The benchmark programs run without a widget application, so the drawing is done
// by the same painting code on an image instead of through the widgets.
//
// Figures: ui_busy_pct (main-thread CPU time over wall time), paint_ms_per_frame and dropped_buffers
// (must be 0).

#include "audio/RecordingEngine.h"
#include "audio/RecordingSettings.h"
#include "document/CorvaleDocument.h"
#include "platform/AppPaths.h"
#include "platform/ScriptedSpeech.h"
#include "platform/VirtualAudio.h"
#include "recording/RecordingRules.h"
#include "recording/TakeSession.h"
#include "transcription/LiveTranscriber.h"
#include "transcription/TranscriptionService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

constexpr int kChannels = 12;
constexpr double kRate = 48000;

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void paintScreen(QImage& image, const RecordingEngine& engine, const LiveTranscriber& live) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), QColor(20, 50, 40));
    p.setPen(Qt::white);
    p.drawText(QRect(12, 12, 300, 20), Qt::AlignLeft,
               RecordingRules::formatHMS(std::max(engine.elapsed() - 30, 0.0)));
    p.drawText(QRect(12, 12, 800, 20), Qt::AlignRight, RecordingRules::formatHMS(engine.elapsed()));
    const QList<QList<float>> waves = engine.liveWaveforms();
    QList<QList<float>> lanes;
    for (int c = 0; c < 4; ++c) {
        lanes.append(c < waves.size() ? waves[c] : QList<float>{});
    }
    lanes.append(engine.mixWaveform());
    int y = 40;
    for (const QList<float>& data : lanes) {
        const QRectF box(60, y, 700, 46);
        p.fillRect(box, QColor(10, 30, 25));
        const auto bars =
            RecordingRules::laneBars(data, 30, engine.waveformPointsPerSecond(), box.width(), box.height());
        QPainterPath path;
        for (const QRectF& bar : bars.bars) {
            path.addRect(bar.translated(box.topLeft()));
        }
        p.fillPath(path, QColor(120, 200, 150, 217));
        y += 52;
    }
    int row = y + 10;
    const auto& lines = live.lines();
    for (qsizetype i = std::max<qsizetype>(0, lines.size() - 12); i < lines.size(); ++i) {
        p.drawText(QRect(12, row, 800, 40), Qt::TextWordWrap,
                   RecordingRules::formatMS(lines[i].time) + QStringLiteral("  ") + lines[i].text);
        row += 24;
    }
}

void BM_RecordingScreenDuringATake(benchmark::State& state) {
    const QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
    AppPaths::setRoot(dir.path());
    Preferences::resetShared();
    AudioDevices::setBackend(AudioBackend::virtualDevices);
    VirtualAudio::reset();
    VirtualAudio::setPace(VirtualPace::realTime);
    VirtualAudioDevice input;
    input.info.id = 5;
    input.info.name = QStringLiteral("bench input");
    input.info.inputChannels = kChannels;
    input.info.isDefaultInput = true;
    input.info.preferredSampleRate = kRate;
    input.source = VirtualAudio::noiseSource(0.3f);
    VirtualAudio::setDevices({input});
    Preferences::shared().setBool(RecordingSettings::compressedKey, false);

    for (auto _ : state) {
        auto speech = std::make_shared<ScriptedLiveSpeechEngine>();
        QList<LiveSpeechResult> results;
        for (int i = 0; i < 10; ++i) {
            LiveSpeechResult r;
            r.segments = {{0.5, 3.0, QStringLiteral("今週は朝の散歩の話からいきましょう。"), {}},
                          {3.2, 5.8, QStringLiteral("ゲストは近所のパン屋さんです。"), {}}};
            results.append(r);
        }
        speech->enqueueResults(results);
        TranscriptionService service(std::make_shared<ScriptedFileRecognizer>(),
                                     ScriptedLiveSpeechEngine::factory(speech));
        LiveTranscriber live;
        live.setService(&service);
        RecordingEngine engine;
        CorvaleDocument document;
        TakeSession::Context context;
        context.document = &document;
        context.recorder = &engine;
        context.liveTranscriber = &live;
        TakeSession session(context);
        QImage image(820, 620, QImage::Format_ARGB32_Premultiplied);
        int frames = 0;
        double paintSeconds = 0;
        QTimer frameTimer;
        frameTimer.setInterval(33);
        QObject::connect(&frameTimer, &QTimer::timeout, [&] {
            QElapsedTimer t;
            t.start();
            paintScreen(image, engine, live);
            paintSeconds += t.nsecsElapsed() * 1e-9;
            ++frames;
        });
        if (!session.start()) {
            state.SkipWithError("the take did not start");
            return;
        }
        frameTimer.start();
        const double cpuStart = threadCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop; // idle time sleeps, as the application's own loop does
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        loop.exec();
        const double busy = threadCpuSeconds() - cpuStart;
        const double wallSeconds = wall.nsecsElapsed() * 1e-9;
        frameTimer.stop();
        const qint64 dropped = engine.droppedBufferCount();
        session.stopAndImport();
        state.counters["ui_busy_pct"] = 100.0 * busy / wallSeconds;
        state.counters["paint_ms_per_frame"] = frames > 0 ? 1000.0 * paintSeconds / frames : 0;
        state.counters["frames"] = frames;
        state.counters["caption_lines"] = live.lineCount();
        state.counters["dropped_buffers"] = double(dropped);
    }
    AudioDevices::resetBackend();
}

} // namespace

BENCHMARK(BM_RecordingScreenDuringATake)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
