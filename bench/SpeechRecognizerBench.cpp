// On-device recognition speed: ten minutes of English speech (a spoken paragraph repeated, with pauses
// between its sentences) recognised from a 16 kHz file, and the six-second chunks of live captions.
// "realtime_factor" is processing time ÷ audio time (below 1 is faster than real time).

#include "platform/LiveSpeechEngine.h"
#include "platform/PocketSphinxFileRecognizer.h"
#include "platform/PocketSphinxLiveEngine.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

// True only when the program exits normally with code 0 within 120 s; a timeout, a crash or a
// program that cannot start gives false.
bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Each sentence is spoken on its own so that a pause can be padded after it before they are
// joined.
const QStringList sentences = {
    "Welcome back to the show. Today we talk about how small teams record a podcast at home.",
    "The first thing you need is a quiet room, because every echo ends up in the recording.",
    "Next, choose a microphone that suits your voice, and keep it at the same distance while you speak.",
    "After the recording, we edit the transcript instead of the waveform, which saves a lot of time.",
    "Finally, we export the episode, check the loudness, and publish it to our listeners.",
};

// A 16 kHz mono WAV of `minutes` of speech in `folder`; empty on failure.
QString makeSpeech(const QString& folder, double minutes) {
    QStringList parts;
    for (int i = 0; i < sentences.size(); ++i) {
        const QString raw = QStringLiteral("%1/raw-%2.wav").arg(folder).arg(i);
        const QString part = QStringLiteral("%1/part-%2.wav").arg(folder).arg(i);
        // espeak-ng speaks at 160 words a minute, and sox turns the result into 16 kHz mono 16-bit
        // with 0.7 s of silence after it; a failure of either tool gives an empty path.
        if (!run("espeak-ng", {"-v", "en-us", "-s", "160", "-w", raw, sentences.at(i)}) ||
            !run("sox", {raw, "-r", "16000", "-c", "1", "-b", "16", part, "pad", "0", "0.7"})) {
            return {};
        }
        parts.append(part);
    }
    const QString clip = folder + "/clip.wav";
    const QString path = folder + "/speech.wav";
    // With several inputs and one output, sox joins the five parts in order into one clip.
    if (!run("sox", parts + QStringList{clip})) {
        return {};
    }
    // Repeat the clip until it lasts long enough, then cut it to length.
    QProcess info;
    // soxi -D prints the clip's length in seconds; output that does not parse reads as 0, which
    // the check below turns into failure.
    info.start("soxi", {"-D", clip});
    info.waitForFinished();
    const double clipSeconds = info.readAllStandardOutput().trimmed().toDouble();
    if (clipSeconds <= 0) {
        return {};
    }
    // sox's repeat adds this many copies after the first, so the result always reaches the target
    // before the trim: a 35 s clip gives 17 repeats, 18 copies, 630 s, trimmed to 600.
    const int repeats = static_cast<int>(minutes * 60 / clipSeconds);
    if (!run("sox",
             {clip, path, "repeat", QString::number(repeats), "trim", "0", QString::number(minutes * 60)})) {
        return {};
    }
    return path;
}

// Converts the file to raw little-endian 32-bit floats beside it and reads them whole; bytes left
// over after the last full float are dropped, and any failure gives an empty vector.
std::vector<float> readFloats(const QString& path) {
    const QString raw = path + ".f32";
    if (!run("sox", {path, "-t", "raw", "-e", "floating-point", "-b", "32", "-L", raw})) {
        return {};
    }
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(float));
    return out;
}

} // namespace

static void BM_RecognizeTenMinutesOfEnglishFromAFile(benchmark::State& state) {
    QTemporaryDir dir(QDir::currentPath() + "/bench-speech-XXXXXX");
    const QString path = makeSpeech(dir.path(), 10.0);
    if (path.isEmpty()) {
        state.SkipWithError("espeak-ng or sox failed");
        return;
    }
    const double audioSeconds = 600.0;
    PocketSphinxFileRecognizer recognizer(QString{});               // the installed model only
    recognizer.recognizeSamples(std::span<const float>(), 0, "en"); // load the model outside the timing
    qint64 words = 0;
    double seconds = 0;
    for (auto _ : state) {
        // The clock covers recognizeFile alone, so model loading and making the speech stay out of
        // the factor.
        const auto start = std::chrono::steady_clock::now();
        const auto results = recognizer.recognizeFile(path, "en");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (const auto& result : results) {
            words += result.words.size();
        }
        benchmark::DoNotOptimize(results);
    }
    // Processing time per second of audio: 300 s for one iteration gives 300 ÷ 600 = 0.5.
    state.counters["realtime_factor"] = seconds / (audioSeconds * state.iterations());
    state.counters["words"] = static_cast<double>(words) / state.iterations();
}
BENCHMARK(BM_RecognizeTenMinutesOfEnglishFromAFile)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

static void BM_LiveCaptionSixSecondChunk(benchmark::State& state) {
    QTemporaryDir dir(QDir::currentPath() + "/bench-speech-XXXXXX");
    const QString path = makeSpeech(dir.path(), 0.5);
    const std::vector<float> samples = path.isEmpty() ? std::vector<float>{} : readFloats(path);
    // The check catches both a failed synthesis and a failed conversion, since both leave fewer
    // than 30 s of 16 kHz samples.
    if (samples.size() < 16000 * 30) {
        state.SkipWithError("espeak-ng or sox failed");
        return;
    }
    LiveSpeechEngineConfiguration configuration;
    configuration.modelFolder.clear();
    PocketSphinxLiveEngine engine(configuration);
    const auto options = LiveDecodingOptions::captions("en");
    constexpr std::size_t chunk = 16000 * 6;
    std::size_t at = 0;
    for (auto _ : state) {
        // Wraps to the start before a chunk would run past the end: with exactly 480000 samples,
        // the chunks start at 0, 96000, …, 384000, and then at 0 again.
        if (at + chunk > samples.size()) {
            at = 0;
        }
        benchmark::DoNotOptimize(
            engine.transcribe(std::span<const float>(samples).subspan(at, chunk), options));
        at += chunk;
    }
    // kIsRate divides 6 s of audio per iteration by the elapsed time, and kInvert turns this into
    // seconds taken per second of audio: 0.6 s per chunk gives 0.1.
    state.counters["realtime_factor"] = benchmark::Counter(
        6.0 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Runs at least 3 s, so the factor averages over many chunks.
BENCHMARK(BM_LiveCaptionSixSecondChunk)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
