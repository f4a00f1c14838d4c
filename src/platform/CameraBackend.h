#pragma once

// The camera layer: the one place where the application meets video capture devices.
//
// Design note
// -----------
// Backends. The real backend lists the V4L2 capture devices under /dev (video0, video1, …, with the names
// the kernel gives them in /sys/class/video4linux) and opens them through libavdevice. The test backend
// (the environment variable ZS_CAMERA_BACKEND=test, or setCameraBackend) lists synthetic cameras made by
// FFmpeg's lavfi test source, paced to real time, so tests and machines without a camera run the whole
// path. ZS_TEST_CAMERAS gives how many (default 2), ZS_TEST_CAMERA_SIZE their size ("640x360" by default)
// and ZS_TEST_CAMERA_RATE their frame rate (default 30).
//
// Pipelines. One `CameraPipeline` per camera, with two threads. The capture thread reads frames, hands the
// latest one to the preview sink as a QImage (at most 15 a second, at most 640 pixels wide) and, while a
// file runs, puts every frame into a short queue for the encode thread, which encodes it as H.264 (libx264)
// into a QuickTime movie. The capture thread never waits for the encoder: a frame that finds the queue full
// is dropped and counted. Each frame is placed in the file by the device's own time stamp (the V4L2 buffer
// time, the lavfi frame's pts), counted from the file's first frame on the grid of the frame rate, so the
// file's timing follows the camera whenever the frame happened to be read; a gap on that grid is a frame
// the camera skipped and is counted too. The file is written under a temporary name beside the final one
// and renamed when its trailer is written; the rotation is stored as the video stream's display matrix, the
// picture itself is never turned.
//
// Threads. open(), startFile(), stopFile() and destruction belong to the owner thread. The preview sink,
// fileStarted and failed run on the capture thread, fileFinished on the encode thread: they must be quick
// and post their work elsewhere. A stop is done once the encoder has written the frames still queued (at
// most the queue's length). A camera that stops delivering frames (unplugged, or stalled for longer than
// the stall limit) ends its pipeline: a running file keeps what it recorded and is finished normally.

#include <QImage>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

enum class CameraBackendKind { automatic, test };

// The backend in force: setCameraBackend's, else ZS_CAMERA_BACKEND ("test"), else automatic (V4L2).
CameraBackendKind cameraBackend();
void setCameraBackend(std::optional<CameraBackendKind> kind);

// One capture device as the backend lists it.
struct CameraSource {
    QString id;     // stable while the device stays attached ("v4l2:/dev/video0", "test:1")
    QString name;   // shown to the user
    QString format; // libavdevice input format: "v4l2" or "lavfi"
    QString url;    // what that format opens
};

// The attached cameras, in the order of their device numbers.
QList<CameraSource> listCameraSources();

// How a file ended, reported once per startFile that reported its start.
struct CameraFileResult {
    QString path;       // the finished file; empty when none was kept
    QString error;      // why the file failed or ended early; empty when it ended as asked
    qint64 frames = 0;  // frames written
    qint64 dropped = 0; // frames lost: the camera skipped them, or the encoder's queue was full
};

struct CameraPipelineOptions {
    // Frames that may wait for the encoder (about a quarter of a second at 30 frames a second).
    int queueFrames = 8;
    // Runs on the encode thread before each frame is encoded (tests stand in a slow encoder with it).
    std::function<void()> beforeEncode;
};

class CameraPipeline {
public:
    struct Callbacks {
        // The latest picture (capture thread).
        std::function<void(const QImage&)> preview;
        // A file's first frame was captured at this wall-clock time (seconds since 1970, capture thread).
        std::function<void(double wallClock)> fileStarted;
        // A file ended (encode thread).
        std::function<void(const CameraFileResult&)> fileFinished;
        // The camera stopped delivering frames; the pipeline is over (capture thread, after the running
        // file's fileFinished).
        std::function<void(const QString& reason)> failed;
    };

    // Opens the device and starts the capture and encode threads. Throws DomainError (Japanese text) when the
    // device cannot be opened.
    static std::unique_ptr<CameraPipeline> open(const CameraSource& source, Callbacks callbacks,
                                                CameraPipelineOptions options = {});
    ~CameraPipeline();
    CameraPipeline(const CameraPipeline&) = delete;
    CameraPipeline& operator=(const CameraPipeline&) = delete;

    // Begins a file at the next frame. `rotationDegrees` (0, 90, 180, 270, clockwise) is written as the
    // display matrix. False (with the reason) when a file is running already or the pipeline is over.
    bool startFile(const QString& path, int rotationDegrees, QString* error = nullptr);
    // Asks the running file to end; fileFinished follows on the encode thread.
    void stopFile();
    bool isRunning() const;
    // The frames the capture thread read.
    qint64 framesCaptured() const;

    class Impl;

private:
    explicit CameraPipeline(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};
