#pragma once

// Whether a camera file has a picture at a moment of its own (seconds of the file).
//
// A camera shows its pictures from the file's start up to its end and none after it: the export cuts the
// part of a block past the file's end to empty time, where the frame has no camera picture (black under the
// other layers), and every preview of the design draws the same at the same time rather than holding the
// file's last frame. `duration` is the file's length in seconds; 0 (not known yet) lets the file run on.
inline bool cameraHasPictureAt(double fileTime, double duration) {
    return !(duration > 0) || fileTime < duration;
}
