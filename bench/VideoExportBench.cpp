// Video export and audiogram speed, each beside its anchor in the same run: ffmpeg with libx264 doing the
// same job as one filter graph, at the same preset and quality, on the same four cores (the first four this
// program may use). Each pair runs both, the first of them alternating; the counters are the medians over
// the pairs (ZS_BENCH_PAIRS) of the wall time and the processor time of each, "ratio" = anchor time ÷ our
// time (above 1: we are faster) and the worst pair's "worst_pair_ratio". The goals:
// the plain path ≥ 1.2, the design path with karaoke captions (with and without a frame picture) ≥ 1.0, the
// audiogram ≥ 1.5.
//
// The programme: 1080p30 camera video of ZS_BENCH_EXPORT_SECONDS seconds (120 by default) cut into
// four-second blocks of which every fourth is deleted, with a mixed sound as long as the cut programme.
// The audiogram: one minute of sound at 1080 × 1920 with a title and a caption every four seconds.
// Making the input files is not timed. The machine may be shared: run with `uptime` beside it.

#include "support/BenchCores.h"
#include "support/BenchFiles.h"
#include "support/BenchStats.h"
#include "video/export/AudiogramEngine.h"
#include "video/export/ExportComposition.h"
#include "video/export/VideoExportEngine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <sys/resource.h>
#include <vector>

namespace {

int cameraSeconds() {
    const int s = qEnvironmentVariableIntValue("ZS_BENCH_EXPORT_SECONDS");
    return s > 0 ? s / 16 * 16 : 120 / 16 * 16; // whole rounds of four blocks
}
// Blocks of 4 s, every fourth deleted: 12 of every 16 seconds are kept.
int programmeSeconds() {
    return cameraSeconds() / 16 * 12;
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
                   QStringLiteral("testsrc2=s=1920x1080:r=30:d=%1").arg(cameraSeconds()), "-c:v", "libx264",
                   "-preset", "ultrafast", "-crf", "18", "-pix_fmt", "yuv420p", file});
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

// A frame picture: an opaque border of 60 pixels around a transparent window.
const QString& framePicture() {
    static const QString path = [] {
        const QString file = BenchFiles::folder() + "/frame.png";
        QImage img(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        img.fill(QColor(20, 60, 40));
        QPainter p(&img);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillRect(QRect(60, 60, 1800, 960), Qt::transparent);
        p.end();
        img.save(file);
        return file;
    }();
    return path;
}

const QStringList words{QStringLiteral("今日は"), QStringLiteral("新しいマイクの"),
                        QStringLiteral("使い心地を"), QStringLiteral("話します")};

// The same karaoke captions as an ASS file for ffmpeg: one line per four seconds of the programme, a word
// a second, on an opaque band.
const QString& karaokeSubtitles() {
    static const QString path = [] {
        const QString file = BenchFiles::folder() + "/karaoke.ass";
        QString ass = QStringLiteral(
            "[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\n\n[V4+ Styles]\n"
            "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
            "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
            "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
            "Style: K,Noto Sans CJK JP,52,&H004DE1FF,&H00FFFFFF,&H00000000,&H80000000,-1,0,0,0,100,100,0,0,"
            "3,12,0,2,40,40,100,1\n\n[Events]\n"
            "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n");
        const auto stamp = [](int s) {
            return QStringLiteral("0:%1:%2.00").arg(s / 60, 2, 10, QChar('0')).arg(s % 60, 2, 10, QChar('0'));
        };
        for (int at = 0; at + 4 <= programmeSeconds(); at += 4) {
            QString text;
            for (const QString& w : words)
                text += QStringLiteral("{\\k100}") + w;
            ass += QStringLiteral("Dialogue: 0,%1,%2,K,,0,0,0,,%3\n").arg(stamp(at), stamp(at + 4), text);
        }
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            std::exit(1);
        f.write(ass.toUtf8());
        return file;
    }();
    return path;
}

VideoExportJob job() {
    VideoExportJob j;
    j.mainCamera = {camera(), 0};
    for (int s = 0; s + 4 <= cameraSeconds(); s += 4) {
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

// ffmpeg's command for the same cut at the export's preset and bit rate, with `extraInputs` and the
// filters after the cut (`overlay` reads the cut camera as [cut] and ends in [v]).
QStringList ffmpegExport(const QStringList& extraInputs, const QString& overlay) {
    const VideoExportOptions o;
    QStringList args{"-v", "error", "-y", "-i", camera(), "-i", mix()};
    args << extraInputs;
    const QString cut = QStringLiteral("[0:v]select='lt(mod(t\\,16)\\,12)',setpts=N/30/TB");
    args << "-filter_complex" << (overlay.isEmpty() ? cut + "[v]" : cut + "[cut];" + overlay);
    args << "-map"
         << "[v]"
         << "-map"
         << "1:a"
         << "-c:v"
         << "libx264"
         << "-preset" << VideoExportEngine::encoderPreset << "-b:v" << QString::number(o.videoBitrate())
         << "-g"
         << "60"
         << "-c:a"
         << "aac"
         << "-b:a"
         << "128000"
         << "-ar"
         << "48000" << BenchFiles::folder() + "/reference.mp4";
    return args;
}

double cpuSeconds(int who, bool systemOnly = false) {
    rusage usage{};
    getrusage(who, &usage);
    const double system = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
    return systemOnly ? system
                      : system + double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
}

// The wall time of `work`, and the processor time it took in `cpu` (of this process's threads, or of the
// child processes it waited for).
double secondsOf(const std::function<void()>& work, int who, double& cpu, double& system) {
    const double cpuBefore = cpuSeconds(who), systemBefore = cpuSeconds(who, true);
    QElapsedTimer timer;
    timer.start();
    work();
    const double wall = timer.nsecsElapsed() / 1e9;
    cpu += cpuSeconds(who) - cpuBefore;
    system += cpuSeconds(who, true) - systemBefore;
    return wall;
}

using BenchStats::median;

// Runs the anchor and ours in turn each iteration (the first of them alternating, both on the same four
// cores) and reports the medians of both times, of their processor times and of the pairs' ratios, and the
// worst pair's ratio.
void pair(benchmark::State& state, double programme, const QStringList& anchor,
          const std::function<void()>& ours) {
    const QString cores = BenchCores::pinToFirst(4);
    std::vector<double> anchorTimes, ourTimes, anchorCpus, ourCpus, anchorSystems, ourSystems, ratios;
    for (auto _ : state) {
        double anchorCpu = 0, ourCpu = 0, anchorSystem = 0, ourSystem = 0, anchorTime = 0, ourTime = 0;
        const bool anchorFirst = ratios.size() % 2 == 0;
        if (anchorFirst)
            anchorTime = secondsOf([&] { runOrExit(anchor); }, RUSAGE_CHILDREN, anchorCpu, anchorSystem);
        ourTime = secondsOf(ours, RUSAGE_SELF, ourCpu, ourSystem);
        if (!anchorFirst)
            anchorTime = secondsOf([&] { runOrExit(anchor); }, RUSAGE_CHILDREN, anchorCpu, anchorSystem);
        anchorTimes.push_back(anchorTime);
        ourTimes.push_back(ourTime);
        anchorCpus.push_back(anchorCpu);
        ourCpus.push_back(ourCpu);
        anchorSystems.push_back(anchorSystem);
        ourSystems.push_back(ourSystem);
        ratios.push_back(anchorTime / ourTime);
    }
    state.counters["anchor_s"] = median(anchorTimes);
    state.counters["ours_s"] = median(ourTimes);
    // Processor seconds: on a busy machine the share of the processors each gets decides the wall time.
    state.counters["anchor_cpu_s"] = median(anchorCpus);
    state.counters["ours_cpu_s"] = median(ourCpus);
    // Of which in the kernel (page faults, waking threads).
    state.counters["anchor_sys_s"] = median(anchorSystems);
    state.counters["ours_sys_s"] = median(ourSystems);
    state.counters["ours_speed"] = programme / median(ourTimes); // seconds of programme per second
    state.counters["ratio"] = median(ratios);
    state.counters["worst_pair_ratio"] = *std::min_element(ratios.begin(), ratios.end());
    state.SetLabel(("cores " + cores).toStdString());
}

void BM_PlainPathVsFfmpeg(benchmark::State& state) {
    const VideoExportJob j = job();
    pair(state, programmeSeconds(), ffmpegExport({}, {}), [&] { VideoExportEngine::exportVideo(j); });
}

// The karaoke captions as the design's captions.
QList<DesignCompositionInstruction::CaptionSource> karaokeCaptions() {
    QList<DesignCompositionInstruction::CaptionSource> captions;
    for (int at = 0; at + 4 <= programmeSeconds(); at += 4) {
        DesignCompositionInstruction::CaptionSource c;
        c.start = ProgramTime(at);
        c.end = ProgramTime(at + 4);
        c.text = words.join(QString());
        c.telop.karaoke = true;
        c.telop.band = TelopStyle::Band::solid;
        for (int k = 0; k < words.size(); ++k)
            c.words.append({words[k], double(k), double(k + 1)});
        captions.append(c);
    }
    return captions;
}

void BM_KaraokeVsFfmpeg(benchmark::State& state) {
    VideoExportJob j = job();
    DesignCompositionInstruction::Settings s;
    s.frame =
        DesignCompositionInstruction::ImageLayer{QImage(framePicture()), NormRect::full(), NormRect::full()};
    s.captions = karaokeCaptions();
    j.design = s;
    const QString subtitles = karaokeSubtitles();
    pair(state, programmeSeconds(),
         ffmpegExport({"-i", framePicture()}, "[cut][2:v]overlay=0:0[o];[o]subtitles=" + subtitles + "[v]"),
         [&] { VideoExportEngine::exportVideo(j); });
}
// The karaoke captions alone over the camera: only the caption's rectangles are converted each frame.
void BM_KaraokeOverTheCameraVsFfmpeg(benchmark::State& state) {
    VideoExportJob j = job();
    DesignCompositionInstruction::Settings s;
    s.captions = karaokeCaptions();
    j.design = s;
    pair(state, programmeSeconds(), ffmpegExport({}, "[cut]subtitles=" + karaokeSubtitles() + "[v]"),
         [&] { VideoExportEngine::exportVideo(j); });
}
void BM_AudiogramVsFfmpeg(benchmark::State& state) {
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

    // The anchor: the gradient made once as a picture, the level as a wave of the bar colour in the middle,
    // the title, the captions as subtitles and a progress bar sliding in, at crf 20 as the audiogram.
    const QString folder = BenchFiles::folder();
    runOrExit({"-v", "error", "-y", "-f", "lavfi", "-i",
               "gradients=s=1080x1920:c0=0x0E3D25:c1=0x07240F:x0=0:y0=0:x1=0:y1=1920:speed=0.00001:d=1",
               "-frames:v", "1", folder + "/gradient.png"});
    QString ass = QStringLiteral(
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 1080\nPlayResY: 1920\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
        "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
        "Alignment, MarginL, MarginR, MarginV, Encoding\n"
        "Style: C,Noto Sans CJK JP,92,&H00FFFFFF,&H00FFFFFF,&H00000000,&H80000000,-1,0,0,0,100,100,0,0,1,6,0,"
        "2,54,54,200,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
        "Effect, Text\n");
    for (const AudiogramCue& cue : request.captions)
        ass += QStringLiteral("Dialogue: 0,0:00:%1.00,0:00:%2.00,C,,0,0,0,,%3\n")
                   .arg(int(cue.start), 2, 10, QChar('0'))
                   .arg(int(cue.start + cue.duration), 2, 10, QChar('0'))
                   .arg(cue.text);
    QFile captions(folder + "/captions.ass");
    if (!captions.open(QIODevice::WriteOnly))
        std::exit(1);
    captions.write(ass.toUtf8());
    captions.close();
    const QStringList anchor{
        "-v",
        "error",
        "-y",
        "-loop",
        "1",
        "-framerate",
        "30",
        "-i",
        folder + "/gradient.png",
        "-i",
        request.audioPath,
        "-filter_complex",
        "[1:a]showwaves=s=928x540:mode=cline:colors=0x7FE8A6:rate=30,format=yuva420p[w];"
        "[0:v][w]overlay=76:690:shortest=1[b];"
        "[b]drawtext=font='Noto Sans CJK JP':text='" +
            request.title +
            "':fontsize=86:fontcolor=white:x=(w-tw)/2:y=192[t];"
            "[t]subtitles=" +
            folder +
            "/captions.ass[s];"
            "[s]drawbox=x=86:y=1785:w=907:h=4:color=white@0.18:t=fill[p];"
            "color=c=0x7FE8A6:s=907x4:r=30[bar];[p][bar]overlay=x='86-907+907*t/60':y=1785:shortest=1,"
            "format=yuv420p[v]",
        "-map",
        "[v]",
        "-map",
        "1:a",
        "-t",
        QString::number(seconds),
        "-c:v",
        "libx264",
        "-preset",
        VideoExportEngine::encoderPreset,
        "-crf",
        "20",
        "-c:a",
        "aac",
        "-b:a",
        "128000",
        "-ar",
        "48000",
        folder + "/audiogram-reference.mp4"};
    pair(state, seconds, anchor, [&] { AudiogramEngine::render(request); });
}

// Pairs per benchmark (ZS_BENCH_PAIRS, 1 by default): on a busy machine several interleaved pairs even out
// the load each side meets.
int pairs() {
    const int n = qEnvironmentVariableIntValue("ZS_BENCH_PAIRS");
    return n > 0 ? n : 1;
}

BENCHMARK(BM_PlainPathVsFfmpeg)->Iterations(pairs())->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_KaraokeVsFfmpeg)->Iterations(pairs())->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_KaraokeOverTheCameraVsFfmpeg)->Iterations(pairs())->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_AudiogramVsFfmpeg)->Iterations(pairs())->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
