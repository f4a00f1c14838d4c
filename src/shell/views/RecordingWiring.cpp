#include "shell/views/RecordingWiring.h"

#include "assistants/TopicPlanner.h"
#include "cameras/CameraCaptureEngine.h"
#include "cameras/RemoteCameraBrowser.h"
#include "cameras/RemoteCameraClipSource.h"
#include "cameras/views/CameraDetailSheet.h"
#include "cameras/views/PhonePairingSheet.h"
#include "editor/EditorController.h"
#include "editor/views/EditorWindow.h"
#include "editor/views/ProjectView.h"
#include "platform/LanguageModel.h"
#include "recording/views/RecordingModeView.h"
#include "shell/views/TourWiring.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// The start wizard's AI row: a topic plan from the language model the settings name.
class LanguageModelTopicPlanning : public TopicPlanning {
public:
    bool isAvailable() const override {
        const auto model = LanguageModels::current();
        return model && model->isAvailable();
    }
    QFuture<QList<PlannedTopic>> generatePlan(const QString& theme) override {
        // Drafted on the thread pool; the wizard takes the result on the main thread.
        return TopicPlanner::generatePlanAsync(theme, LanguageModels::current())
            .then(QCoreApplication::instance(), [](const QList<PlannedTopic>& plan) { return plan; });
    }
};

} // namespace

namespace RecordingWiring {

void fill(EditorWindow* window, CameraCaptureEngine* camera) {
    EditorController* controller = window->controller();
    ProjectView* view = window->projectView();
    EditorTours* tours = EditorTours::of(window);

    RecordingScreenContext context;
    context.document = window->document();
    context.recorder = controller->recorder();
    context.liveTranscriber = controller->liveTranscriber();
    context.undoManager = window->undoStack();
    context.camera = camera;
    context.cameraDetailSheet = CameraDetailSheet::maker(camera);
    // The window's own link to phone cameras: found on the network only while the add-camera sheet looks,
    // paired once with a code the user confirms; their clips come into this window's project.
    QString phoneError;
    if (auto link = RemoteCameraBrowser::create(&phoneError)) {
        RemoteCameraBrowser* phones = link.release();
        phones->setParent(window);
        PhonePairingSheet::attach(phones, window);
        controller->setPhoneClipSource(new RemoteCameraClipSource(phones, phones));
        context.phones = phones;
    } else {
        emit controller->errorOccurred(phoneError);
    }
    context.toasts = window->toastCenter();
    static LanguageModelTopicPlanning topicPlanning;
    context.topicPlanning = &topicPlanning;
    context.tour = tours->recordingTour();
    context.wizardTour = tours->wizardTour();
    QPointer<ProjectView> target = view;
    context.onImportFile = [target] {
        if (target) {
            emit target->importRequested();
        }
    };
    QPointer<EditorController> reporter = controller;
    context.onError = [reporter](const QString& message) {
        if (reporter) {
            emit reporter->errorOccurred(message);
        }
    };
    context.isTopicPanelVisible = [target] { return target && target->isTopicPanelVisible(); };
    context.setTopicPanelVisible = [target](bool visible) {
        if (target) {
            target->setTopicPanelVisible(visible);
        }
    };
    auto* screen = new RecordingModeView(context);
    view->setSlotWidget(ProjectView::Slot::recordingScreen, screen);
    tours->attachRecordingScreen(screen);
}

} // namespace RecordingWiring
