/*
 * Builds the video design screen over an editor window's document, player and undo stack, gives it
 * a maker of caption style editors that share that document and undo stack, and lays it into the
 * design slot.
 */
#include "shell/views/DesignWiring.h"

#include "editor/EditorController.h"
#include "editor/views/EditorWindow.h"
#include "editor/views/ProjectView.h"
#include "video/captions/views/TelopStyleEditor.h"
#include "video/design/views/VideoDesignView.h"

namespace DesignWiring {

void fill(EditorWindow* window) {
    CorvaleDocument* document = window->document();
    QUndoStack* undo = window->undoStack();
    auto* view = new VideoDesignView(document, window->controller()->player(), undo);
    view->setStyleEditorMaker([document, undo](CorvaleDocument::BandStyle style, bool karaoke) -> QWidget* {
        return new TelopStyleEditor(document, undo, style, karaoke);
    });
    window->projectView()->setSlotWidget(ProjectView::Slot::designEditor, view);
}

} // namespace DesignWiring
