/*
 * Installs the video export services on a new editor window's controller and registers the shorts
 * sheet factory. That factory builds each sheet from the controller's current document and primary
 * audio path, and sends the sheet's error messages back through the controller.
 */
#include "shell/views/VideoExportWiring.h"

#include "document/CorvaleDocument.h"
#include "editor/EditorController.h"
#include "editor/EditorVideoActions.h"
#include "editor/views/EditorWindow.h"
#include "video/export/views/VideoExportEditorServices.h"

#include <QPointer>

namespace VideoExportWiring {

void fill(EditorWindow* window) {
    EditorController* controller = window->controller();
    controller->videoActions()->setServices(VideoExportEditorServices::make());
    window->setSheetFactory(TransportBar::Sheet::shorts, [controller](QWidget* parent) -> QDialog* {
        // A guarded pointer, so messages arriving after the controller is gone are dropped.
        QPointer<EditorController> target = controller;
        auto* sheet = new ShortsSheet(
            controller->document(), controller->primaryAudioPath(),
            [target](const QString& message) {
                if (target) {
                    emit target->errorOccurred(message);
                }
            },
            parent);
        return sheet;
    });
}

} // namespace VideoExportWiring
