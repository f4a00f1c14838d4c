// On-device transcription of ten minutes of English speech through TranscriptionService: a 48 kHz stereo
// recording (as a take would be) read through the media layer, converted to 16 kHz mono, recognised by
// pocketsphinx and made into blocks. Reports the realtime factor (processing time ÷ audio length; below 1
// is faster than real time).

#include "audio/AudioFileReader.h"
#include "platform/AppPaths.h"
#include "platform/PocketSphinxFileRecognizer.h"
#include "transcription/TranscriptionService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(300000) && process.exitCode() == 0;
}

// Ten minutes of English speech: a spoken paragraph with pauses, repeated, as 48 kHz stereo 24-bit WAV.
QString makeSpeech(const QString& folder) {
    const QString text = QStringLiteral(
        "Good morning everyone and welcome to the show. Today we talk about the weather in the mountains, "
        "the price of bread at the market, and a short story about a dog who learned to swim. "
        "Our first guest has travelled across three countries by train. She will tell us what she saw. "
        "After the break we answer questions from our listeners, so please stay with us.");
    const QString raw = folder + "/raw.wav";
    const QString once = folder + "/once.wav";
    const QString take = folder + "/take.wav";
    if (!run("espeak-ng", {"-v", "en-us", "-s", "150", "-w", raw, text}) ||
        !run("sox", {raw, "-r", "48000", "-c", "2", "-b", "24", once, "pad", "1.0", "1.0"})) {
        return {};
    }
    const double length = AudioFileReader(once).duration();
    const int repeats = int(std::ceil(600.0 / length)) - 1;
    if (!run("sox", {once, take, "repeat", QString::number(repeats), "trim", "0", "600"})) {
        return {};
    }
    return take;
}

void BM_OnDeviceTranscriptionOfTenMinutes(benchmark::State& state) {
    QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
    AppPaths::setRoot(dir.path());
    const QString path = makeSpeech(dir.path());
    if (path.isEmpty()) {
        state.SkipWithError("espeak-ng or sox failed");
        return;
    }
    const double length = AudioFileReader(path).duration();
    TranscriptionService service(std::make_shared<PocketSphinxFileRecognizer>());
    double seconds = 0;
    qsizetype words = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto future = service.transcribe(path, "en");
        while (!future.isFinished()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        const auto blocks = future.result();
        seconds = double(timer.nsecsElapsed()) / 1e9;
        for (const auto& block : blocks) {
            words += block.words.size();
        }
        QCoreApplication::processEvents();
    }
    state.counters["audio_seconds"] = length;
    state.counters["realtime_factor"] = seconds / length;
    state.counters["words"] = double(words) / double(state.iterations());
    AppPaths::setRoot({});
}
BENCHMARK(BM_OnDeviceTranscriptionOfTenMinutes)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
