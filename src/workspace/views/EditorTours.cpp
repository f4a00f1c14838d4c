/*
 * Builds an editor window's three tours with their coach-mark overlays and starts the editing tour
 * when the window appears and when it leaves the recording screen. The editing and recording
 * overlays share one anchor registry over the window's named widgets and the recording screen's
 * measured frames; the wizard's overlay is made on demand, the first time a wizard is presented,
 * with its own registry owned by that wizard. The editing tour follows whichever project the
 * document holds. The object is the window's child named "editorTours", which is how of() finds an
 * existing one.
 */
#include "workspace/views/EditorTours.h"

#include "document/CorvaleDocument.h"
#include "guidance/EditingTour.h"
#include "guidance/RecordingTourLink.h"
#include "guidance/views/CoachMarkOverlay.h"
#include "platform/Preferences.h"
#include "recording/views/RecordingModeView.h"
#include "recording/views/RecordingStartWizard.h"
#include "workspace/views/EditorWindow.h"
#include "workspace/views/ProjectView.h"

#include <QDialog>
#include <QEvent>
#include <QTimer>

EditorTours::EditorTours(EditorWindow* window, Preferences& preferences)
    : QObject(window), m_window(window), m_recording(std::make_unique<RecordingTourLink>(preferences)),
      m_wizard(std::make_unique<RecordingTourLink>(preferences)) {
    // of() finds the instance by this object name among the window's direct children; with another
    // name it would build a second set of tours.
    setObjectName(QStringLiteral("editorTours"));
    m_editing = new EditingTour(preferences, this);
    m_anchors = new TourAnchorRegistry(this);
    // The tools menu of the transport bar, and the delete control and waveform strip of the block list's
    // anchor row (rows are rebuilt: found anew at each measure).
    m_anchors->markNamed(window, QStringLiteral("toolsMenu"), QStringLiteral("tools"));
    m_anchors->markNamed(window, QStringLiteral("blockTrash"), QStringLiteral("blockTrash"));
    m_anchors->markNamed(window, QStringLiteral("blockTrim"), QStringLiteral("blockTrim"));

    ProjectView* view = window->projectView();
    // Both overlays are children of the project view and read their frames from the same registry.
    m_editingOverlay = new CoachMarkOverlay(m_editing->controller(), *m_anchors, view);
    m_editingOverlay->setObjectName(QStringLiteral("editingTourOverlay"));
    m_recordingOverlay = new CoachMarkOverlay(m_recording->controller(), *m_anchors, view);
    m_recordingOverlay->setObjectName(QStringLiteral("recordingTourOverlay"));

    CorvaleDocument* document = window->document();
    // The current project is observed now and again after every projectChanged, so a replaced
    // project is watched in its stead.
    m_editing->observe(document->project());
    connect(document, &CorvaleDocument::projectChanged, this,
            [this, document] { m_editing->observe(document->project()); });
    // Leaving the recording screen is one of the two starts of the editing tour; entering it
    // starts nothing here.
    connect(view, &ProjectView::recordingModeChanged, this, [this](bool recording) {
        if (!recording) {
            startEditingTourIfNeeded();
        }
    });
    // The filter only watches for the window's first Show.
    window->installEventFilter(this);
}

EditorTours::~EditorTours() = default;

EditorTours* EditorTours::of(EditorWindow* window) {
    if (auto* tours =
            window->findChild<EditorTours*>(QStringLiteral("editorTours"), Qt::FindDirectChildrenOnly)) {
        return tours;
    }
    // Made with the shared preferences when the window has none yet; the window owns it as its
    // parent.
    return new EditorTours(window, Preferences::shared());
}

CoachTour* EditorTours::recordingTour() {
    return m_recording.get();
}

CoachTour* EditorTours::wizardTour() {
    return m_wizard.get();
}

CoachMarkOverlay* EditorTours::wizardOverlay() const {
    return m_wizardOverlay;
}

void EditorTours::attachRecordingScreen(RecordingModeView* screen) {
    // Frames are measured on demand through the screen; the QPointer makes the lookup return an
    // empty rect once the screen is gone instead of touching a deleted view.
    m_anchors->markMeasured(screen,
                            {QStringLiteral("mic"), QStringLiteral("recordStart"), QStringLiteral("cue"),
                             QStringLiteral("recordStop")},
                            [screen = QPointer<RecordingModeView>(screen)](const QString& id) {
                                return screen ? screen->anchorRect(id) : QRect();
                            });
    connect(screen, &RecordingModeView::wizardPresentedChanged, this, [this, screen](bool presented) {
        RecordingStartWizard* wizard = screen->wizard();
        // While a wizard overlay exists later presentations are ignored; because the overlay is a
        // child of the wizard, the QPointer clears when the wizard is deleted, and the next wizard
        // gets its own.
        if (!presented || !wizard || m_wizardOverlay) {
            return;
        }
        // Over the wizard's own sheet, with the frames it measures; both go with the wizard.
        auto* anchors = new TourAnchorRegistry(wizard);
        anchors->markMeasured(
            wizard,
            {QStringLiteral("wizardTheme"), QStringLiteral("wizardVideo"), QStringLiteral("wizardAudio")},
            [wizard = QPointer<RecordingStartWizard>(wizard)](const QString& id) {
                return wizard ? wizard->anchorRect(id) : QRect();
            });
        m_wizardOverlay = new CoachMarkOverlay(m_wizard->controller(), *anchors, wizard);
        m_wizardOverlay->setObjectName(QStringLiteral("wizardTourOverlay"));
        // Its tour ends with its sheet (nothing is stored for an unfinished wizard tour).
        connect(wizard, &QDialog::finished, this, [this] {
            // Only a tour still active is finished, so a tour that already ended is not finished a
            // second time.
            if (m_wizard->controller().isActive()) {
                m_wizard->controller().finish(false);
            }
        });
    });
}

bool EditorTours::eventFilter(QObject* watched, QEvent* event) {
    // m_appeared limits this to the first Show; showing the window again after hiding it starts
    // nothing.
    if (watched == m_window && event->type() == QEvent::Show && !m_appeared) {
        m_appeared = true;
        // After the window's own appearance work (the planner, the topic markers).
        QTimer::singleShot(0, this, [this] { startEditingTourIfNeeded(); });
    }
    // The event is never consumed; the window handles its Show as usual.
    return QObject::eventFilter(watched, event);
}

void EditorTours::startEditingTourIfNeeded() {
    // Passes whether the recording screen is showing; whether the tour starts is for EditingTour
    // to decide.
    m_editing->startIfNeeded(m_window->projectView()->isRecordingMode());
}
