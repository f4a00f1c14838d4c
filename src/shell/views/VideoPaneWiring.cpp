/*
 * Builds the captioned-video preview on the window's document, player, playback clock and undo
 * stack, and lays it into the project view's video pane slot. Its callback switches the project
 * view into design mode.
 */
#include "shell/views/VideoPaneWiring.h"

#include "audio/PlaybackEngine.h"
#include "editor/EditorController.h"
#include "editor/views/EditorWindow.h"
#include "editor/views/ProjectView.h"
#include "video/captions/views/EditVideoPreview.h"

#include <QPointer>

namespace VideoPaneWiring {

void fill(EditorWindow* window) {
    EditorController* controller = window->controller();
    ProjectView* view = window->projectView();
    PlaybackEngine* player = controller->player();
    QPointer<ProjectView> target = view;
    // The layout follows the window: compact in a narrow editor window.
    auto* pane = new EditVideoPreview(
        window->document(), player, player->clock(), window->undoStack(),
        [target] {
            // Guarded, so a request made after the project view is deleted does nothing.
            if (target) {
                target->setEditorMode(ProjectView::EditorMode::design);
            }
        },
        false);
    // The pane follows the window's width, turning compact in a narrow editor window.
    pane->followWindowWidth();
    view->setSlotWidget(ProjectView::Slot::videoPane, pane);
}

} // namespace VideoPaneWiring
