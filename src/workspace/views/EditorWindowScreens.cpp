// The screens an editor window holds, built for its document, engines and undo stack when it is made, and
// the sheets its transport bar opens.

#include "assistants/PlannerLiveSource.h"
#include "assistants/views/ShowNotesSheet.h"
#include "assistants/views/TopicPlannerPanel.h"
#include "audio/PlaybackEngine.h"
#include "cameras/CameraCaptureEngine.h"
#include "cameras/RemoteCameraBrowser.h"
#include "cameras/RemoteCameraClipSource.h"
#include "cameras/views/CameraDetailSheet.h"
#include "cameras/views/PhonePairingSheet.h"
#include "document/CorvaleDocument.h"
#include "editor/EditorController.h"
#include "editor/blocks/views/EditShortcutsSheet.h"
#include "guidance/AppNotifier.h"
#include "hosting/screens/views/HostingPanel.h"
#include "mixer/views/BGMLaneView.h"
#include "mixer/views/ChannelDenoiseSheet.h"
#include "mixer/views/MixerView.h"
#include "recording/views/RecordingModeView.h"
#include "video/captions/views/EditVideoPreview.h"
#include "video/captions/views/TelopStyleEditor.h"
#include "video/design/views/VideoDesignView.h"
#include "video/export/views/ShortsSheet.h"
#include "workspace/WindowServices.h"
#include "workspace/views/EditorTours.h"
#include "workspace/views/EditorWindow.h"
#include "workspace/views/PhoneClipBanner.h"
#include "workspace/views/ProjectView.h"
#include "workspace/views/SyncedLiveCamera.h"

#include <QPointer>

// Runs after installEditorScreens, from the constructor. It hands the controller its outside
// services, then fills the mixer, music lane, planner, video pane and design slots, and ends with
// the recording screen.
void EditorWindow::installScreens(CameraCaptureEngine* cameras) {
    EditorController* controller = m_controller;
    CorvaleDocument* document = m_document.get();
    QUndoStack* undo = m_undoStack;
    ProjectView* view = m_view;

    controller->setCloudTopics(WindowServices::hostingTopics());
    controller->setTopicDrafter(WindowServices::onDeviceTopics());
    controller->setSoundPresetLibrary(WindowServices::soundPresets());
    // The desktop notices of a finished transcription or a received phone clip.
    controller->setNoticePoster(
        [](const QString& title, const QString& body) { AppNotifier::shared().notify(title, body); });

    view->setSlotWidget(ProjectView::Slot::mixerConsole,
                        new MixerView(document, controller->recorder(), undo, m_toasts));

    auto* lane = new BGMLaneView(document, controller->player(), undo, m_toasts);
    // Lane errors are emitted as the controller's errorOccurred signal, so they reach the window's
    // alert.
    lane->setOnError([controller](const QString& message) { emit controller->errorOccurred(message); });
    // The lane is updated now and again whenever the project or package path changes. Because the
    // lane is the connection context, the updates stop once the lane is destroyed.
    auto followRecording = [lane, controller] { lane->setPrimaryAudioPath(controller->primaryAudioPath()); };
    followRecording();
    connect(document, &CorvaleDocument::projectChanged, lane, followRecording);
    connect(document, &CorvaleDocument::packagePathChanged, lane, followRecording);
    view->setSlotWidget(ProjectView::Slot::musicLane, lane);

    auto* live = new WindowLiveSource(controller->liveTranscriber(), controller->recorder(), controller);
    // The planner starts in the view's current mode and then follows recordingModeChanged. A
    // planner block request starts playback from that block.
    auto* planner = new TopicPlannerPanel(document, live, view->isRecordingMode(),
                                          [controller](const QUuid& block) { controller->playFrom(block); });
    // One stack for both roles keeps planner edits in the window's single undo history.
    planner->controller()->setUndoManagers(undo, undo);
    connect(view, &ProjectView::recordingModeChanged, planner,
            [planner](bool recording) { planner->setRecordingMode(recording); });
    view->setSlotWidget(ProjectView::Slot::plannerPanel, planner);

    // The video pane follows the window: compact in a narrow editor window.
    PlaybackEngine* player = controller->player();
    // QPointer makes the design request do nothing if the view is already gone.
    QPointer<ProjectView> target = view;
    auto* pane = new EditVideoPreview(
        document, player, player->clock(), undo,
        [target] {
            if (target) {
                target->setEditorMode(ProjectView::EditorMode::design);
            }
        },
        false);
    pane->followWindowWidth();
    view->setSlotWidget(ProjectView::Slot::videoPane, pane);

    auto* design = new VideoDesignView(document, player, undo);
    // Each request builds a new style editor for the given band style and karaoke flag, sharing
    // the window's document and undo stack.
    design->setStyleEditorMaker([document, undo](CorvaleDocument::BandStyle style, bool karaoke) -> QWidget* {
        return new TelopStyleEditor(document, undo, style, karaoke);
    });
    design->setLiveCameraMaker(SyncedLiveCamera::maker(document, player));
    view->setSlotWidget(ProjectView::Slot::designEditor, design);

    installRecordingScreen(cameras);
}

void EditorWindow::installRecordingScreen(CameraCaptureEngine* cameras) {
    EditorController* controller = m_controller;
    ProjectView* view = m_view;
    // The tours are created first because the context below reads the recording and wizard tours
    // from them.
    m_tours = EditorTours::of(this);

    RecordingScreenContext context;
    context.document = m_document.get();
    context.recorder = controller->recorder();
    context.liveTranscriber = controller->liveTranscriber();
    context.undoManager = m_undoStack;
    context.camera = cameras;
    // `cameras` may be null; the detail sheet maker receives it unchanged.
    context.cameraDetailSheet = CameraDetailSheet::maker(cameras);
    // The window's own link to phone cameras: found on the network only while the add-camera sheet looks,
    // paired once with a code the user confirms; their clips come into this window's project.
    QString phoneError;
    // On failure, context.phones stays unset and the reason goes to the alert. The alert is
    // already connected, because the constructor wires errorOccurred before installing screens.
    if (auto link = RemoteCameraBrowser::create(&phoneError)) {
        // Ownership moves from the unique_ptr into the window's QObject tree.
        RemoteCameraBrowser* phones = link.release();
        phones->setParent(this);
        PhonePairingSheet::attach(phones, this);
        // The clip source is parented to the phone link, so it is destroyed together with the
        // link.
        m_phoneClips = new RemoteCameraClipSource(phones, phones);
        m_phoneClips->deliverTo(controller);
        // Clips on their way, and clips the phones still hold, over the top of the window's content.
        new PhoneClipBanner(m_phoneClips, view);
        context.phones = phones;
    } else {
        emit controller->errorOccurred(phoneError);
    }
    context.toasts = m_toasts;
    context.topicPlanning = WindowServices::topicPlanning();
    context.tour = m_tours->recordingTour();
    context.wizardTour = m_tours->wizardTour();
    QPointer<ProjectView> target = view;
    // Importing from the recording screen emits the view's importRequested, which the constructor
    // connects to importAudio.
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
    // Reports the panel as hidden when the view no longer exists.
    context.isTopicPanelVisible = [target] { return target && target->isTopicPanelVisible(); };
    context.setTopicPanelVisible = [target](bool visible) {
        if (target) {
            target->setTopicPanelVisible(visible);
        }
    };
    m_recordingScreen = new RecordingModeView(context);
    view->setSlotWidget(ProjectView::Slot::recordingScreen, m_recordingScreen);
    m_tours->attachRecordingScreen(m_recordingScreen);
}

// Every known sheet is built with this window as parent. A value that matches no case leaves the
// dialog null, so nothing opens and null is returned.
QDialog* EditorWindow::openSheet(TransportBar::Sheet sheet) {
    QDialog* dialog = nullptr;
    switch (sheet) {
    case TransportBar::Sheet::showNotes:
        dialog = new ShowNotesSheet(m_document.get(), this);
        break;
    case TransportBar::Sheet::shorts: {
        QPointer<EditorController> target = m_controller;
        dialog = new ShortsSheet(
            m_document.get(), m_controller->primaryAudioPath(),
            [target](const QString& message) {
                if (target) {
                    emit target->errorOccurred(message);
                }
            },
            this);
        break;
    }
    case TransportBar::Sheet::editShortcuts:
        dialog = new EditShortcutsSheet(m_document.get(), m_undoStack, this);
        break;
    case TransportBar::Sheet::channelDenoise: {
        QStringList names;
        QList<double> initial;
        for (const ChannelStrip& strip : m_controller->denoiseChannelStrips()) {
            names.append(strip.name);
            // A strip with no stored amount starts the sheet at the controller's medium setting.
            // Names and amounts stay index-aligned.
            initial.append(strip.denoiseAmount.value_or(EditorController::denoiseMedium));
        }
        QPointer<EditorController> target = m_controller;
        dialog = new ChannelDenoiseSheet(
            names, initial, m_controller->isDenoising(),
            [target](const QList<double>& amounts) {
                if (target) {
                    target->runDenoisePerChannel(amounts);
                }
            },
            this);
        break;
    }
    }
    if (dialog) {
        // open() shows the sheet window-modal without blocking. WA_DeleteOnClose frees it when it
        // closes, so the returned pointer is only valid until then.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    }
    return dialog;
}

QDialog* EditorWindow::openHosting(const std::optional<EpisodeHandOver>& episode) {
    // The hosting panel in a sheet over the window: with the exported episode to publish, or, from the
    // hosting button, with none.
    std::optional<PendingEpisode> pending;
    // A pending episode is made only when an exported episode is handed over. The hosting button
    // passes none and opens the panel without one.
    if (episode) {
        pending = WindowServices::pendingEpisode(*episode);
    }
    return HostingPanel::presentSheet(this, pending);
}
