#pragma once

// What the editor window asks of the video export subsystem, which is built after it: the offset of a
// camera file found by hand claps, and the writing of the MP4 file of an edited programme. The application
// fills it in when it opens a window (EditorVideoActions::setServices); without it the window's video
// actions say that video export is not available.
//
// Threads: both operations are called on a worker thread and block until done.

#include "model/CorvaleProject.h"

#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

// One video file to write: the project as it was when the export started, its package, the programme
// sound already mixed (and normalised), the options and the target in the temporary folder.
struct EditorVideoExport {
    CorvaleProject project; // its first video track is the main camera
    QString packagePath;
    QString mixedAudioPath;
    VideoExportOptions options;
    QString outputPath;
};

class VideoExportServices {
public:
    virtual ~VideoExportServices();

    // The camera file's offset against the recording whose claps are at `clapTimes`: none without a clap
    // (or without an agreeing second pair). Throws DomainError when the file's sound cannot be read.
    virtual std::optional<double> estimateOffset(const QString& videoPath,
                                                 const QList<double>& clapTimes) = 0;

    // Writes `request.outputPath` whole or not at all. `progress` gets fractions from 0 to 1 (any thread);
    // `cancel` is read before every frame. False when cancelled. Throws DomainError with the failure's text.
    virtual bool exportVideo(const EditorVideoExport& request, const std::function<void(double)>& progress,
                             const std::atomic<bool>* cancel) = 0;
};
