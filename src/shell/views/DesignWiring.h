#pragma once

// What the shell hands an editor window of the video design subsystem: the design screen in the window's
// design slot, built for the window's document, playback engine and undo stack.
//
// Threads: main thread.

class EditorWindow;

namespace DesignWiring {

// Lays the video design screen into the design slot of a newly opened editor window.
void fill(EditorWindow* window);

} // namespace DesignWiring
