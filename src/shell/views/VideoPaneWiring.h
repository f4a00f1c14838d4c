#pragma once

// Lays the editor's video pane (the captioned-video preview kept on the playback clock) into an editor
// window's video pane slot.

class EditorWindow;

namespace VideoPaneWiring {

void fill(EditorWindow* window);

} // namespace VideoPaneWiring
