// The editor's automatic pipeline after a take, stage by stage, on ten minutes of a four-microphone take
// (48 kHz, 24-bit): the noise cut (the document's denoiser over every channel), on-device transcription
// (pocketsphinx, English), speaker attribution over the four channels and clap detection. Each stage is
// timed on its own in the order the pipeline runs them; the counters give each stage's share of the whole
// and the realtime factor of the whole (processing time ÷ audio length).

#include "BenchFiles.h"
#include "audio/AudioFileReader.h"
#include "audio/ClapDetector.h"
#include "audio/EngineAudioServices.h"
#include "audio/SpeakerAttributor.h"
#include "platform/AppPaths.h"
#include "platform/PocketSphinxFileRecognizer.h"
#include "transcription/TranscriptionService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cmath>
#include <random>
#include <sndfile.h>

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 4;
constexpr int kSeconds = 600;
constexpr double kTurn = 15; // seconds each microphone speaks in turn

// Returns true only if the program exits with code 0 within 300000 ms (five minutes); a program
// that never starts or runs longer also gives false.
bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(300000) && process.exitCode() == 0;
}

// Ten minutes of English speech as 48 kHz mono samples.
std::vector<float> speech(const QString& folder) {
    // espeak-ng speaks this text once, then sox turns it into 48 kHz mono 24-bit and pads half a
    // second of silence before and after, so every repeat of the phrase begins with quiet.
    const QString text = QStringLiteral(
        "Good morning everyone and welcome to the show. Today we talk about the weather in the mountains, "
        "the price of bread at the market, and a short story about a dog who learned to swim. "
        "After the break we answer questions from our listeners, so please stay with us.");
    const QString raw = folder + "/raw.wav";
    const QString once = folder + "/once.wav";
    if (!run("espeak-ng", {"-v", "en-us", "-s", "150", "-w", raw, text}) ||
        !run("sox", {raw, "-r", QString::number(kRate), "-c", "1", "-b", "24", once, "pad", "0.5", "0.5"})) {
        // An empty vector tells the benchmark to skip with an error.
        return {};
    }
    AudioFileReader reader(once);
    // The whole file is read into one buffer through a single channel pointer, which matches the
    // mono file sox was asked to write.
    std::vector<float> phrase(size_t(reader.frameCount()));
    float* p = phrase.data();
    reader.read(&p, reader.frameCount());
    // The phrase loops to fill 600 s × 48000 = 28.8 million samples, so any second and frame can
    // be indexed.
    std::vector<float> out(size_t(kSeconds) * kRate);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = phrase[i % phrase.size()];
    }
    return out;
}

// The take: the microphones speak in turns (the others hear the speaker faintly), each with its own hiss,
// and two hand claps on every channel.
QString makeTake(const std::vector<float>& voice) {
    // A fixed seed gives the same hiss and claps on every run.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> hiss(-0.003f, 0.003f);
    const double claps[] = {3.0, 301.0};
    return BenchFiles::writeAudio(
        BenchFiles::folder() + "/take-4ch.wav", kRate, kChannels, kSeconds, SF_FORMAT_WAV | SF_FORMAT_PCM_24,
        [&](int second, std::vector<float>& frames) {
            // Example: second 47 gives 47 / 15 = 3.13, so microphone 3; second 61 gives 4 % 4, so
            // microphone 0 again.
            const int speaker = int(second / kTurn) % kChannels;
            for (int i = 0; i < kRate; ++i) {
                const double t = second + double(i) / kRate;
                float clap = 0;
                for (double at : claps) {
                    if (t >= at && t < at + 0.2) {
                        // Each clap is a noise burst of 0.2 s: the draw divided by 0.003 lies in
                        // [-1, 1], the peak is 0.8, and the envelope falls to about 0.37 after 15
                        // ms. All four channels get the same clap sample for a frame.
                        clap += 0.8f * float(std::exp(-(t - at) / 0.015)) * hiss(random) / 0.003f;
                    }
                }
                const float v = voice[size_t(second) * kRate + size_t(i)];
                for (int c = 0; c < kChannels; ++c) {
                    // Frames are interleaved: frame i, channel c sits at i × 4 + c. The speaking
                    // microphone gets the voice at 0.5 and the others at 0.04.
                    frames[size_t(i * kChannels + c)] =
                        (c == speaker ? 0.5f : 0.04f) * v + hiss(random) + clap;
                }
            }
        });
}

// Returns the seconds since the last start or restart and restarts the timer, so calls in a row
// split one iteration into per-stage laps.
double since(QElapsedTimer& timer) {
    const double s = double(timer.nsecsElapsed()) / 1e9;
    timer.restart();
    return s;
}

void BM_EditorPipelineOnTenMinutesOfFourChannels(benchmark::State& state) {
    AppPaths::setRoot(BenchFiles::folder());
    const std::vector<float> voice = speech(BenchFiles::folder());
    if (voice.empty()) {
        state.SkipWithError("espeak-ng or sox failed");
        return;
    }
    const QString take = makeTake(voice);
    const QString denoised = BenchFiles::folder() + "/take-4ch-denoised.wav";
    const DocumentServices::Audio audio = EngineAudioServices::make();
    TranscriptionService service(std::make_shared<PocketSphinxFileRecognizer>());
    const QList<int> mics{0, 1, 2, 3};
    const QStringList names{"A", "B", "C", "D"};
    double denoise = 0, transcribe = 0, speakers = 0, clapping = 0;
    qsizetype blocks = 0, attributed = 0, clapsFound = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        DocumentServices::DenoiseRequest request;
        request.source = take;
        request.destination = denoised;
        // The noise profile comes from the first 0.4 s, which lies inside the 0.5 s of padding and
        // before the first clap at 3 s, so it holds only hiss.
        request.noiseRanges = {{0.0, 0.4}};
        request.amount = 0.55;
        audio.denoise(request);
        denoise += since(timer);

        // The event loop is pumped in 20 ms slices until the future finishes, and that wait counts
        // toward the transcription time.
        auto future = service.transcribe(denoised, "en");
        while (!future.isFinished()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        const QList<TranscriptBlock> recognised = future.result();
        transcribe += since(timer);

        // Attribution and clap detection both read the denoised file, not the raw take.
        const QList<TranscriptBlock> withSpeakers =
            SpeakerAttributor::attribute(recognised, denoised, mics, names);
        speakers += since(timer);

        const std::vector<double> found = ClapDetector::detectClaps(denoised);
        clapping += since(timer);

        // These counts are overwritten on each iteration, so they report the last one.
        blocks = recognised.size();
        attributed = std::count_if(withSpeakers.begin(), withSpeakers.end(),
                                   [](const TranscriptBlock& b) { return b.speaker.has_value(); });
        clapsFound = qsizetype(found.size());
    }
    // Stage times are averaged per iteration, and the four shares add up to 1. Example: 120 s in
    // total over one iteration gives a realtime factor of 120 / 600 = 0.2.
    const double n = double(state.iterations());
    const double total = denoise + transcribe + speakers + clapping;
    state.counters["denoise_s"] = denoise / n;
    state.counters["transcribe_s"] = transcribe / n;
    state.counters["speakers_s"] = speakers / n;
    state.counters["claps_s"] = clapping / n;
    state.counters["denoise_share"] = denoise / total;
    state.counters["transcribe_share"] = transcribe / total;
    state.counters["speakers_share"] = speakers / total;
    state.counters["claps_share"] = clapping / total;
    state.counters["realtime_factor"] = total / n / kSeconds;
    state.counters["blocks"] = double(blocks);
    state.counters["with_speaker"] = double(attributed);
    state.counters["claps"] = double(clapsFound);
    AppPaths::setRoot({});
}
// A single iteration on wall-clock time, so waits on other threads and on the event loop are
// counted.
BENCHMARK(BM_EditorPipelineOnTenMinutesOfFourChannels)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
