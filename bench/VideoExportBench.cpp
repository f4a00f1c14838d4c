// Exporting 1080p30 camera video (2 minutes by default; ZS_BENCH_EXPORT_SECONDS changes it) side by side in
// one run: ffmpeg's own libx264 at the export's preset and bit rate with no overlay, the plain path, and the
// design path with karaoke captions. Each reports its speed as seconds of programme per second ("speed").
// Beside them, a portrait audiogram of one minute of sound with a title and a caption every four seconds.

#include "support/BenchFiles.h"
#include "video/export/AudiogramEngine.h"
#include "video/export/ExportComposition.h"
#include "video/export/VideoExportEngine.h"

#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

int programmeSeconds() {
    const int s = qEnvironmentVariableIntValue("ZS_BENCH_EXPORT_SECONDS");
    return s > 0 ? s : 120;
}

void runOrExit(const QStringList& args) {
    QProcess p;
    p.start("ffmpeg", args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        fprintf(stderr, "ffmpeg failed: %s\n", p.readAllStandardError().constData());
        std::exit(1);
    }
}

const QString& camera() {
    static const QString path = [] {
        const QString file = BenchFiles::folder() + "/camera1080p.mp4";
        runOrExit({"-v", "error", "-y", "-f", "lavfi", "-i",
                   QStringLiteral("testsrc2=s=1920x1080:r=30:d=%1").arg(programmeSeconds()), "-c:v",
                   "libx264", "-preset", "ultrafast", "-crf", "18", "-pix_fmt", "yuv420p", file});
        return file;
    }();
    return path;
}

const QString& mix() {
    static const QString path = [] {
        const QString file = BenchFiles::folder() + "/mix.wav";
        runOrExit({"-v", "error", "-y", "-f", "lavfi", "-i",
                   QStringLiteral("sine=frequency=300:sample_rate=48000:duration=%1").arg(programmeSeconds()),
                   "-ac", "2", file});
        return file;
    }();
    return path;
}

VideoExportJob job() {
    VideoExportJob j;
    j.mainCamera = {camera(), 0};
    // Four-second blocks with every fourth one deleted.
    for (int s = 0; s + 4 <= programmeSeconds(); s += 4) {
        TranscriptBlock b;
        b.start = s;
        b.end = s + 4;
        b.isDeleted = (s / 4) % 4 == 3;
        j.blocks.append(b);
    }
    j.mixedAudioPath = mix();
    j.outputPath = BenchFiles::folder() + "/out.mp4";
    return j;
}

// Seconds of programme written per second.
void report(benchmark::State& state, double seconds) {
    state.counters["speed"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void BM_FfmpegReference(benchmark::State& state) {
    const VideoExportOptions o;
    for (auto _ : state)
        runOrExit({"-v",
                   "error",
                   "-y",
                   "-i",
                   camera(),
                   "-i",
                   mix(),
                   "-c:v",
                   "libx264",
                   "-preset",
                   VideoExportEngine::encoderPreset,
                   "-b:v",
                   QString::number(o.videoBitrate()),
                   "-g",
                   "60",
                   "-c:a",
                   "aac",
                   "-b:a",
                   "128000",
                   "-ar",
                   "48000",
                   BenchFiles::folder() + "/reference.mp4"});
    report(state, programmeSeconds());
}

void BM_PlainPath(benchmark::State& state) {
    const VideoExportJob j = job();
    for (auto _ : state)
        VideoExportEngine::exportVideo(j);
    report(state, ExportComposition::seconds(ExportComposition::programEnd(j.blocks)));
}

void BM_DesignPathKaraoke(benchmark::State& state) {
    VideoExportJob j = job();
    DesignCompositionInstruction::Settings s;
    double at = 0;
    for (int i = 0; at + 4 <= programmeSeconds(); ++i, at += 4) {
        DesignCompositionInstruction::CaptionSource c;
        c.start = ProgramTime(at);
        c.end = ProgramTime(at + 4);
        c.text = QStringLiteral("今日は新しいマイクの使い心地を話します");
        c.telop.karaoke = true;
        c.telop.band = TelopStyle::Band::solid;
        c.words = {{QStringLiteral("今日は"), 0, 1},
                   {QStringLiteral("新しいマイクの"), 1, 2},
                   {QStringLiteral("使い心地を"), 2, 3},
                   {QStringLiteral("話します"), 3, 4}};
        s.captions.append(c);
    }
    j.design = s;
    for (auto _ : state)
        VideoExportEngine::exportVideo(j);
    report(state, ExportComposition::seconds(ExportComposition::programEnd(j.blocks)));
}

void BM_Audiogram1Minute(benchmark::State& state) {
    constexpr int seconds = 60;
    AudiogramRequest request;
    request.audioPath = BenchFiles::folder() + "/audiogram-sound.wav";
    runOrExit(
        {"-v", "error", "-y", "-f", "lavfi", "-i",
         QStringLiteral("aevalsrc=0.4*sin(2*PI*220*t)*(0.5+0.5*sin(2*PI*0.7*t)):s=48000:d=%1").arg(seconds),
         "-ac", "2", request.audioPath});
    request.title = QStringLiteral("第12回 新しいマイクの話");
    for (int at = 0; at + 4 <= seconds; at += 4)
        request.captions.append(
            {QStringLiteral("今日は新しいマイクの使い心地を話します %1").arg(at), double(at), 4});
    request.outputPath = BenchFiles::folder() + "/audiogram.mp4";
    for (auto _ : state)
        AudiogramEngine::render(request);
    report(state, seconds);
}

BENCHMARK(BM_FfmpegReference)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PlainPath)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_DesignPathKaraoke)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Audiogram1Minute)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
