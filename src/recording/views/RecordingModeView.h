#pragma once

// The recording screen of an editor window: shown while the project has no tracks or a take runs.
//
// Regions, top to bottom: the controls row (close, record button with the elapsed time and the cue button
// while recording; the device line, the camera strip and the settings button while idle; the topic button
// always), a divider, the red banner while the take's audio cannot be written, and the main region: the
// ready state with the big record button while idle, or the level lanes and the live captions (with the
// camera column beside or above them when there are cameras) while recording. The narrow variant (a window
// under 640 pixels wide) stacks the controls in two rows and the camera column above the lanes.
//
// The take itself is a TakeSession; the screen presents the start wizard, the setup sheet and, through the
// factory the program gives, the cameras' detail sheet. It offers the wizard once for an empty project and
// runs the recording tour through the CoachTour interface, pointing at the anchors it names.
//
// Entry point for the editor window: construct it with a RecordingScreenContext; it needs nothing else.
//
// Threads: main thread only.

#include "recording/RecordingRules.h"
#include "recording/RecordingServices.h"
#include "recording/views/RecordingSetupSheet.h"
#include "recording/views/RecordingStartWizard.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class CorvaleDocument;
class RecordingEngine;
class LiveTranscriber;
class LocalCameras;
class PhoneCameras;
class QUndoStack;
class ToastCenter;
class QDialog;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QShortcut;
class QWindow;
class TakeSession;
class RecordingTimelineView;
class LiveTranscriptView;
class CameraTilesView;
class BigRecordButton;

struct RecordingScreenContext {
    CorvaleDocument* document = nullptr;
    RecordingEngine* recorder = nullptr;
    LiveTranscriber* liveTranscriber = nullptr;
    QUndoStack* undoManager = nullptr;      // the window's undo stack
    LocalCameras* camera = nullptr;         // optional until the cameras exist
    PhoneCameras* phones = nullptr;         // optional
    ToastCenter* toasts = nullptr;          // where warnings go; optional
    TopicPlanning* topicPlanning = nullptr; // optional: the wizard's AI row shows only with an available one
    CoachTour* tour = nullptr;              // optional: the recording tour
    CoachTour* wizardTour = nullptr;        // optional: the wizard's tour
    std::function<void()> onImportFile;     // "ファイルから始める…"
    std::function<void(const QString&)> onError;
    std::function<void()> onClose; // absent: no close button
    std::function<bool()> isTopicPanelVisible;
    std::function<void(bool)> setTopicPanelVisible;
    // Makes the cameras' detail sheet for a camera id and the microphones it may pair with.
    std::function<QDialog*(const QString& cameraID, const QList<RecordingRules::MicChoice>& mics,
                           QWidget* parent)>
        cameraDetailSheet;
};

class RecordingModeView : public QWidget {
    Q_OBJECT

public:
    explicit RecordingModeView(RecordingScreenContext context, QWidget* parent = nullptr);
    ~RecordingModeView() override;

    TakeSession* session() const { return m_session; }
    bool isRecording() const;
    bool hasCameras() const;
    // Narrow variants: below 640 pixels of width, unless forced.
    bool isCompact() const;
    void setCompactOverride(std::optional<bool> compact);

    // The operations of the record buttons and the cue key.
    void recordAction();
    void insertCue();
    void offerWizardIfNeeded();
    void startRecordingTourIfNeeded();
    void openSetupSheet();

    // The lanes of the level view and their labels.
    QList<int> timelineChannels() const;
    QStringList timelineLabels() const;
    QList<RecordingRules::MicChoice> selectableMicsForPairing() const;

    // The anchor frames of the tour ("mic", "recordStart", "recordStop", "cue") in this widget.
    QRect anchorRect(const QString& id) const;

    // Parts, for tests and the program.
    RecordingTimelineView* timeline() const { return m_timeline; }
    LiveTranscriptView* transcript() const { return m_transcript; }
    RecordingStartWizard* wizard() const { return m_wizard; }
    RecordingSetupSheet* setupSheet() const { return m_setup; }
    QDialog* cameraDetail() const { return m_detail; }
    QPushButton* recordButton() const { return m_recordButton; }
    QPushButton* cueButton() const { return m_cueButton; }
    QPushButton* closeButton() const { return m_closeButton; }
    QPushButton* settingsButton() const { return m_settingsButton; }
    QPushButton* topicButton() const { return m_topicButton; }
    QWidget* banner() const { return m_banner; }
    QWidget* readyState() const { return m_ready; }
    QWidget* deviceInfo() const { return m_deviceInfo; }
    CameraTilesView* cameraStrip() const { return m_strip; }
    CameraTilesView* cameraColumn() const { return m_column; }
    QLabel* elapsedLabel() const { return m_elapsed; }
    QLabel* cueFlashLabel() const { return m_cueFlash; }

signals:
    void wizardPresentedChanged(bool presented);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildWidgets();
    // The first time the screen is on screen in a window that is itself on screen.
    void appeared();
    void relayout();
    void refresh();
    void refreshExtras();
    void onRecordingChanged(bool recording);
    void presentWizard();
    void presentCameraDetail(const QString& cameraID);
    void advanceTourIf(const QString& stepID);
    void warn(const QString& text);

    RecordingScreenContext m_context;
    TakeSession* m_session = nullptr;
    std::optional<bool> m_compactOverride;
    bool m_lastCompact = false;
    bool m_lastRecording = false;
    bool m_lastCameras = false;
    bool m_didOfferWizard = false;
    bool m_appeared = false;
    QPointer<RecordingStartWizard> m_wizard;
    QPointer<RecordingSetupSheet> m_setup;
    QPointer<QDialog> m_detail;

    QWidget* m_controls = nullptr;
    QFrame* m_divider = nullptr;
    QWidget* m_banner = nullptr;
    QWidget* m_main = nullptr;
    QPushButton* m_closeButton = nullptr;
    QPushButton* m_recordButton = nullptr;
    QWidget* m_extras = nullptr;
    QLabel* m_elapsed = nullptr;
    QPushButton* m_cueButton = nullptr;
    QLabel* m_cueFlash = nullptr;
    QWidget* m_deviceInfo = nullptr;
    QLabel* m_deviceName = nullptr;
    QLabel* m_deviceChannels = nullptr;
    CameraTilesView* m_strip = nullptr;
    QPushButton* m_settingsButton = nullptr;
    QPushButton* m_topicButton = nullptr;
    QWidget* m_ready = nullptr;
    BigRecordButton* m_bigRecord = nullptr;
    RecordingTimelineView* m_timeline = nullptr;
    LiveTranscriptView* m_transcript = nullptr;
    CameraTilesView* m_column = nullptr;
    QScrollArea* m_columnScroll = nullptr;
    QShortcut* m_cueKey = nullptr;
    QPointer<QWindow> m_awaitedWindow;
};
