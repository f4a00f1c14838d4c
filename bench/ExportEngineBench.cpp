// The audio export of an edited hour: a 4-channel 48 kHz 24-bit recording (generated here) cut into 5 s
// blocks with every seventh deleted, four strips with equaliser and pan, block gains on some blocks, and a
// looping stereo music bed ducked under the speech. Measured beside its anchor in the same run, in pairs
// (the pair's order alternates), ours and the anchor pinned to the same four cores (the first four this
// program may use: run it under `taskset -c 4-7 …` to choose them; ffmpeg inherits them):
// - WAV: anchor ffmpeg decoding the same recording and downmixing it to a stereo 24-bit WAV.
//   Goal: "speed_ratio" (ffmpeg's time ÷ ours, the median of the pairs) at least 1.5, and at least 300×
//   real time.
// - M4A: anchor ffmpeg encoding our mixed WAV to AAC at 192 kbit/s with its own encoder (the encoder bounds
//   both). Goal: "speed_ratio" at least 1/1.2.
// Counters: the medians "ours_s" and "anchor_s", "speed_ratio" and the worst pair's "worst_pair_ratio",
// "x_realtime" (seconds of programme written per second, from the median); the label names the cores.
// Each output is removed before its clock starts (freeing the previous gigabyte is the file system's work).

#include "BenchCores.h"
#include "BenchFiles.h"
#include "BenchStats.h"
#include "audio/ExportEngine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <functional>
#include <random>
#include <sndfile.h>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 3600;
constexpr int kChannels = 4;
constexpr double kBlockSeconds = 5;

QString inFolder(const QString& name) {
    return BenchFiles::folder() + "/" + name;
}

QString audioFolder() {
    static const QString path = [] {
        const QString p = inFolder("Audio");
        QDir().mkpath(p);
        return p;
    }();
    return path;
}

// Writes `seconds` of `channels` channels into the package's audio folder, second by second from `fill`.
QString writeFile(const QString& name, int channels, int seconds, int format,
                  const BenchFiles::SecondFill& fill) {
    return BenchFiles::writeAudio(audioFolder() + "/" + name, kRate, channels, seconds, format, fill);
}

// An hour of four microphones: each speaks (noise bursts of 0.3 peak) in turn for 3 s of every 5 s and
// carries a quiet room tone otherwise.
const QString& recording() {
    static const QString path = [] {
        std::mt19937 gen(7);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        return writeFile("main.wav", kChannels, kSeconds, SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                         [&](int second, std::vector<float>& block) {
                             const int speaker = (second / 5) % kChannels;
                             const bool speaking = second % 5 < 3;
                             for (int i = 0; i < kRate; ++i) {
                                 for (int c = 0; c < kChannels; ++c) {
                                     const float level = (speaking && c == speaker) ? 0.3f : 0.003f;
                                     block[size_t(i) * kChannels + size_t(c)] = level * dist(gen);
                                 }
                             }
                         });
    }();
    return path;
}

// A minute of stereo music (two tones), looped under the programme.
const QString& music() {
    static const QString path = [] {
        return writeFile("music.wav", 2, 60, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                         [](int second, std::vector<float>& block) {
                             for (int i = 0; i < kRate; ++i) {
                                 const double t = second + double(i) / kRate;
                                 block[size_t(i) * 2] = float(0.2 * std::sin(2 * M_PI * 220 * t));
                                 block[size_t(i) * 2 + 1] = float(0.2 * std::sin(2 * M_PI * 330 * t));
                             }
                         });
    }();
    return path;
}

struct Project {
    QList<TranscriptBlock> blocks;
    QList<ChannelStrip> strips;
    QList<BGMClip> bgm;
    double seconds = 0;
};

const Project& project() {
    static const Project p = [] {
        Project p;
        for (int i = 0; i * kBlockSeconds < kSeconds; ++i) {
            TranscriptBlock b;
            b.start = i * kBlockSeconds;
            b.end = b.start + kBlockSeconds;
            b.isDeleted = i % 7 == 6;
            if (i % 3 == 0) {
                b.channelGains = QList<double>{1.2, 0.8, 1.0, 0.9};
            }
            p.blocks.append(b);
        }
        p.seconds = ExportEngine::editedDuration(p.blocks);
        p.strips = ChannelStrip::defaultStrips(kChannels);
        const double pans[] = {-0.5, 0.5, -0.2, 0.2};
        for (int c = 0; c < kChannels; ++c) {
            p.strips[c].pan = pans[c];
            p.strips[c].eqBass = 3;
            p.strips[c].eqMid = -2;
            p.strips[c].eqTreble = 4;
        }
        BGMClip clip;
        clip.fileName = "music.wav";
        clip.duration = p.seconds;
        clip.loops = true;
        clip.gain = 0.3;
        clip.fadeIn = 2;
        clip.fadeOut = 4;
        clip.duckAmount = 0.7;
        p.bgm = {clip};
        return p;
    }();
    return p;
}

void prepare() {
    recording();
    music();
    project();
}

double runFfmpeg(const QStringList& arguments) {
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start("ffmpeg", QStringList{"-v", "error", "-y"} + arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        qFatal("ffmpeg failed: %s", process.readAllStandardError().constData());
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

double exportSeconds(ExportFormat format, const QString& target) {
    const Project& p = project();
    QElapsedTimer timer;
    timer.start();
    ExportEngine::exportAudio(recording(), p.blocks, format, target, p.strips, 0.9, p.bgm, audioFolder());
    return double(timer.nsecsElapsed()) / 1e9;
}

using BenchStats::median;

// One pair per iteration: ours and the anchor, one after the other, the first of them alternating.
void besideAnchor(benchmark::State& state, ExportFormat format, const std::function<double()>& anchor) {
    const QString cores = BenchCores::pinToFirst(4);
    prepare();
    const QString target = inFolder("ours." + ExportFormats::rawValue(format));
    std::vector<double> ours;
    std::vector<double> anchors;
    std::vector<double> ratios;
    for (auto _ : state) {
        double mine = 0;
        double theirs = 0;
        const bool anchorFirst = ours.size() % 2 == 0;
        if (anchorFirst) {
            theirs = anchor();
        }
        QFile::remove(target);
        mine = exportSeconds(format, target);
        if (!anchorFirst) {
            theirs = anchor();
        }
        ours.push_back(mine);
        anchors.push_back(theirs);
        ratios.push_back(theirs / mine);
    }
    state.counters["ours_s"] = median(ours);
    state.counters["anchor_s"] = median(anchors);
    state.counters["speed_ratio"] = median(ratios);
    state.counters["worst_pair_ratio"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["x_realtime"] = project().seconds / median(ours);
    state.SetLabel(("cores " + cores).toStdString());
}

void BM_ExportHourWavBesideFfmpeg(benchmark::State& state) {
    const QString target = inFolder("ffmpeg.wav");
    besideAnchor(state, ExportFormat::wav, [&] {
        QFile::remove(target);
        return runFfmpeg({"-i", recording(), "-ac", "2", "-c:a", "pcm_s24le", target});
    });
}
BENCHMARK(BM_ExportHourWavBesideFfmpeg)->Unit(benchmark::kSecond)->Iterations(4)->UseRealTime();

void BM_ExportHourM4aBesideFfmpegAac(benchmark::State& state) {
    prepare();
    const QString mixed = inFolder("mixed.wav");
    exportSeconds(ExportFormat::wav, mixed);
    const QString target = inFolder("ffmpeg.m4a");
    besideAnchor(state, ExportFormat::m4a, [&] {
        QFile::remove(target);
        return runFfmpeg({"-i", mixed, "-c:a", "aac", "-b:a", "192k", target});
    });
}
BENCHMARK(BM_ExportHourM4aBesideFfmpegAac)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

} // namespace
