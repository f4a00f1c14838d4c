#pragma once

// What the shell hands an editor window for its recording screen: the recording screen (RecordingModeView)
// in the window's recording slot, with the window's document, engines, undo stack and toasts, the
// application's one camera engine with its tuning sheet, the window's own link to phone cameras, the
// on-device topic planner for the start wizard, and the recording and wizard tours drawn over their screens
// (TourWiring).
//
// Threads: main thread.

class EditorWindow;
class CameraCaptureEngine;

namespace RecordingWiring {

// `camera` may be null (no local cameras); it outlives the window.
void fill(EditorWindow* window, CameraCaptureEngine* camera);

} // namespace RecordingWiring
