/*
 * Routes each received phone clip into an editor's project, offset by the gap between the take's
 * audio start and the clip's camera start.
 */
#include "cameras/PhoneClipSource.h"

#include "editor/EditorController.h"

#include <QPointer>

PhoneClipSource::~PhoneClipSource() = default;

void PhoneClipSource::deliverTo(EditorController* controller) {
    QPointer<EditorController> target = controller;
    connect(this, &PhoneClipSource::clipReceived, controller, [this, target](const ReceivedClip& clip) {
        if (target) {
            // audioStartedAt is read when the clip arrives, so the current take's start applies.
            target->importPhoneClip(clip.filePath,
                                    EditorController::clipOffset(audioStartedAt(), clip.startedAt),
                                    clip.displayName);
        }
    });
}
