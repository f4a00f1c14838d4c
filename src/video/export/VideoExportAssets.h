#pragma once

// The files of a project package that a video export reads besides the main camera: the design's
// pictures, the camera windows and the extra cameras that focus regions switch to, each paired with what
// the export needs to place it.
//
// Names come from project.json and are outside text: each must be one safe file name directly inside its
// folder ("Design" or "Video" of the package), else that entry is left out (FileSafety::pathInside). No step
// checks that a file exists; the export leaves out what it cannot read.

#include "model/CorvaleProject.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

struct VideoExportAssets {
    struct Picture {
        QString path;
        LayerPlacement placement;
        double opacity = 1;
        double rotation = 0;
    };
    struct CameraWindow {
        QString path;
        double offset = 0;
        LayerPlacement placement;
        double opacity = 1;
        double rotation = 0;
    };
    struct FocusCamera {
        QUuid id;
        QString path;
        double offset = 0;
    };

    std::optional<QString> backgroundImage;
    std::optional<QString> frameImage;
    std::optional<QString> telopBandImage;
    std::optional<QString> topicBandImage;
    QList<Picture> foregroundItems;    // design order
    QList<CameraWindow> videoOverlays; // design order; a window on an unknown camera is left out
    QList<FocusCamera> focusCameras;   // cameras other than the main one, each once, in order of first use

    // `packagePath`: the saved package; absent for a document never saved (then everything is empty).
    static VideoExportAssets of(const CorvaleProject& project, const std::optional<QString>& packagePath);
};
