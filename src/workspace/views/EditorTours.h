#pragma once

// The guided tours of an editor window, on the window's real controls:
// - the editing tour (EditingTour): started when the window appears on the editing screen and when it
//   switches from the recording screen to the editing screen; moved on by the project's changes (blocks
//   appearing, a block deleted, a boundary moved); its anchors are the transport bar's tools menu ("tools")
//   and the first speech row's delete control and waveform strip ("blockTrash", "blockTrim");
// - the recording tour and the start wizard's tour, which the recording screen and the wizard run through
//   their tour interface (recordingTour(), wizardTour()); their anchors are the frames those screens
//   measure themselves.
// Each tour has its coach-mark overlay; the gates and what a tour's end stores are the guidance's
// (OrientationManager), over the program's preferences.
//
// Threads: main thread only.

#include <QObject>
#include <QPointer>
#include <memory>

class CoachMarkOverlay;
class CoachTour;
class EditingTour;
class EditorWindow;
class Preferences;
class RecordingModeView;
class RecordingTourLink;
class TourAnchorRegistry;

class EditorTours : public QObject {
    Q_OBJECT

public:
    // Made for and owned by `window`.
    EditorTours(EditorWindow* window, Preferences& preferences);
    ~EditorTours() override;

    // The tours of a window (made on first use).
    static EditorTours* of(EditorWindow* window);

    EditingTour& editingTour() { return *m_editing; }
    CoachTour* recordingTour();
    CoachTour* wizardTour();
    RecordingTourLink& recordingLink() { return *m_recording; }
    RecordingTourLink& wizardLink() { return *m_wizard; }
    CoachMarkOverlay* editingOverlay() const { return m_editingOverlay; }
    CoachMarkOverlay* recordingOverlay() const { return m_recordingOverlay; }
    CoachMarkOverlay* wizardOverlay() const;

    // Anchors the recording tour on the recording screen and draws the wizard's tour over its wizard.
    void attachRecordingScreen(RecordingModeView* screen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startEditingTourIfNeeded();

    EditorWindow* m_window;
    EditingTour* m_editing = nullptr;
    std::unique_ptr<RecordingTourLink> m_recording;
    std::unique_ptr<RecordingTourLink> m_wizard;
    TourAnchorRegistry* m_anchors = nullptr;
    CoachMarkOverlay* m_editingOverlay = nullptr;
    CoachMarkOverlay* m_recordingOverlay = nullptr;
    QPointer<CoachMarkOverlay> m_wizardOverlay;
    bool m_appeared = false;
};
