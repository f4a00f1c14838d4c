#include "shell/views/DesignWiring.h"

#include "editor/EditorController.h"
#include "editor/views/EditorWindow.h"
#include "editor/views/ProjectView.h"
#include "video/design/views/VideoDesignView.h"

namespace DesignWiring {

void fill(EditorWindow* window) {
    window->projectView()->setSlotWidget(
        ProjectView::Slot::designEditor,
        new VideoDesignView(window->document(), window->controller()->player(), window->undoStack()));
}

} // namespace DesignWiring
