// Two 1080p30 cameras recording at once beside a twelve-channel audio take, all at the real pace.
//
// The cameras are the lavfi test cameras at 1920 × 1080 and 30 frames a second; the audio is the virtual
// 12-channel input written as 24-bit PCM. Each run has two phases of the same length, both with the audio
// take running and both cameras selected:
// - previewing: the cameras capture and feed their previews, no camera file;
// - recording: both cameras also encode H.264 into their files.
// Counters:
// - dropped_frames: frames the camera files lost, both cameras (goal 0): frames that found a camera's encoder
//   queue full, and gaps in the cameras' own time stamps (frames the camera skipped);
// - frames_written_ratio: frames in the files (ffprobe) over 30 × the files' time, both cameras;
// - file_time_over_wall: the files' time (ffprobe) over the recording phase's wall time, per camera (a file
//   whose frames were placed late runs longer than the take);
// - cpu_pct_recording / cpu_pct_previewing: process CPU time over wall time, in % of one core;
// - cpu_pct_per_camera_second: the recording phase's CPU per camera: process CPU seconds per camera-second
//   of video, in % of one core. The test source itself draws every 1080p frame on the CPU, which a real
//   camera does not: the previewing phase shows that share.
// - audio_dropped_buffers: blocks the audio take lost (must be 0).

#include "BenchInput.h"
#include "audio/RecordingEngine.h"
#include "audio/RecordingSettings.h"
#include "cameras/CameraCaptureEngine.h"
#include "platform/AppPaths.h"
#include "platform/VirtualAudio.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

constexpr int kChannels = 12;
constexpr double kRate = 48000;
constexpr int kCameras = 2;
constexpr double kFrameRate = 30;

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Keeps the main thread's events running for `seconds`; gives the process CPU seconds and wall seconds.
std::pair<double, double> run(double seconds) {
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < qint64(seconds * 1000)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return {processCpuSeconds() - cpuBefore, double(clock.nsecsElapsed()) * 1e-9};
}

void useAudioInput() {
    BenchInput::useSineInput(kChannels, kRate, VirtualPace::realTime);
}

// The frames and the duration ffprobe reads from a camera file.
std::pair<double, double> probeFrames(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-of"),
                                        QStringLiteral("json"), QStringLiteral("-show_streams"), path});
    p.waitForFinished(30'000);
    const QJsonArray streams = QJsonDocument::fromJson(p.readAllStandardOutput())
                                   .object()
                                   .value(QStringLiteral("streams"))
                                   .toArray();
    if (streams.isEmpty()) {
        return {0, 0};
    }
    const QJsonObject s = streams[0].toObject();
    return {s.value(QStringLiteral("nb_frames")).toString().toDouble(),
            s.value(QStringLiteral("duration")).toString().toDouble()};
}

void BM_TwoCameras1080p30BesideTwelveChannelTake(benchmark::State& state) {
    const QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
    AppPaths::setRoot(dir.path());
    Preferences::resetShared();
    useAudioInput();
    qputenv("ZS_TEST_CAMERAS", QByteArray::number(kCameras));
    qputenv("ZS_TEST_CAMERA_SIZE", "1920x1080");
    qputenv("ZS_TEST_CAMERA_RATE", "30");
    setCameraBackend(CameraBackendKind::test);
    const double seconds = double(state.range(0));
    for (auto _ : state) {
        CameraCaptureEngine cameras;
        cameras.refreshCameras();
        for (const CameraDevice& device : cameras.availableCameras()) {
            cameras.add(device.id);
        }
        if (cameras.selectedCameraIDs().size() != kCameras) {
            state.SkipWithError("the test cameras did not open");
            break;
        }
        RecordingEngine audio;
        audio.start(AppPaths::recordingsFolder(), QStringLiteral("rec-cameras.wav"));
        run(1.0); // the pipelines settle

        const auto [previewCpu, previewWall] = run(seconds);

        cameras.startRecording();
        const auto [recordCpu, recordWall] = run(seconds);
        QList<CameraClip> clips;
        {
            const QFuture<QList<CameraClip>> stopping = cameras.stopRecordingAll();
            while (!stopping.isFinished()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
            clips = stopping.result();
        }
        audio.stop();
        QCoreApplication::processEvents();

        double frames = 0;
        double fileSeconds = 0;
        for (const CameraClip& clip : clips) {
            const auto [n, duration] = probeFrames(clip.path);
            frames += n;
            fileSeconds += duration;
            QFile::remove(clip.path);
        }
        state.counters["cameras_recorded"] = double(clips.size());
        state.counters["dropped_frames"] = double(cameras.droppedFrames());
        state.counters["frames_written_ratio"] = fileSeconds > 0 ? frames / (fileSeconds * kFrameRate) : 0.0;
        state.counters["file_time_over_wall"] =
            clips.isEmpty() ? 0.0 : fileSeconds / (double(clips.size()) * recordWall);
        state.counters["cpu_pct_previewing"] = 100.0 * previewCpu / previewWall;
        state.counters["cpu_pct_recording"] = 100.0 * recordCpu / recordWall;
        state.counters["cpu_pct_per_camera_second"] = 100.0 * recordCpu / (recordWall * kCameras);
        state.counters["audio_dropped_buffers"] = double(audio.droppedBufferCount());
        QFile::remove(audio.currentFilePath());
        QFile::remove(audio.backupFilePath());
    }
    setCameraBackend(std::nullopt);
    VirtualAudio::reset();
    AudioDevices::resetBackend();
}
BENCHMARK(BM_TwoCameras1080p30BesideTwelveChannelTake)
    ->Arg(20)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace
