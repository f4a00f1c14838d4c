// Reading one hour of stereo 48 kHz AAC (an M4A made here with ffmpeg) through AudioFileReader, against
// ffmpeg decoding the same file to nothing ("ffmpeg -i hour.m4a -f null -"). Both in wall-clock time.
// Goal: within 1.2× of ffmpeg. Also: a thousand sample-exact seeks with a short read after each.

#include "BenchFiles.h"
#include "audio/AudioFileReader.h"

#include <QProcess>
#include <benchmark/benchmark.h>
#include <random>

namespace {

bool ffmpeg(const QStringList& arguments) {
    QProcess p;
    p.start("ffmpeg", arguments);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Five minutes of pink noise encoded once, then looped by stream copy to an hour.
const QString& hourFile() {
    static const QString path = [] {
        const QString part = BenchFiles::folder() + "/part.m4a";
        const QString hour = BenchFiles::folder() + "/hour.m4a";
        if (!ffmpeg({"-v", "error", "-y", "-f", "lavfi", "-i", "anoisesrc=d=300:c=pink:r=48000:a=0.2", "-ac",
                     "2", "-c:a", "aac", "-b:a", "192k", part}) ||
            !ffmpeg({"-v", "error", "-y", "-stream_loop", "11", "-i", part, "-c", "copy", hour})) {
            return QString();
        }
        return hour;
    }();
    return path;
}

void BM_ReadHourM4A(benchmark::State& state) {
    const QString& file = hourFile();
    if (file.isEmpty()) {
        state.SkipWithError("could not make the M4A");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        AudioFileReader reader(file);
        AudioBuffer buffer(reader.channelCount(), 65536);
        frames = 0;
        while (const int64_t n = reader.read(buffer)) {
            frames += n;
            benchmark::DoNotOptimize(buffer.channel(0)[0]);
        }
    }
    state.counters["seconds_of_audio"] = double(frames) / 48000.0;
}
BENCHMARK(BM_ReadHourM4A)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_FfmpegDecodeHourToNull(benchmark::State& state) {
    const QString& file = hourFile();
    if (file.isEmpty()) {
        state.SkipWithError("could not make the M4A");
        return;
    }
    for (auto _ : state) {
        if (!ffmpeg({"-v", "error", "-i", file, "-f", "null", "-"})) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
}
BENCHMARK(BM_FfmpegDecodeHourToNull)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_SeekAndReadHourM4A(benchmark::State& state) {
    const QString& file = hourFile();
    if (file.isEmpty()) {
        state.SkipWithError("could not make the M4A");
        return;
    }
    AudioFileReader reader(file);
    AudioBuffer buffer(reader.channelCount(), 4096);
    std::mt19937_64 gen(9);
    std::uniform_int_distribution<int64_t> where(0, reader.frameCount() - 4096);
    for (auto _ : state) {
        reader.seek(where(gen));
        benchmark::DoNotOptimize(reader.read(buffer));
    }
}
BENCHMARK(BM_SeekAndReadHourM4A)->Unit(benchmark::kMicrosecond)->Iterations(1000);

} // namespace
