#pragma once

// The sheet that greets a new, empty project: today's theme (with an on-device topic plan when a language
// model is available), video or audio only, the audio input, live captions, and the full setup sheet.
// Every control acts at once on the shared objects, so "スキップ" and "これではじめる" only close it.
//
// The theme is written without an undo step (typing), but marks the document modified. A topic plan that
// replaces the planned topics is one undo step.
//
// Threads: main thread only; the plan is drafted by the topic planner and comes back on the main thread.

#include "recording/RecordingServices.h"
#include "recording/views/AddCameraSheet.h"
#include "recording/views/RecordingSetupSheet.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class CorvaleDocument;
class RecordingEngine;
class LiveTranscriber;
class LocalCameras;
class PhoneCameras;
class QUndoStack;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

class RecordingStartWizard : public QDialog {
    Q_OBJECT

public:
    struct Context {
        CorvaleDocument* document = nullptr;
        RecordingEngine* recorder = nullptr;
        LocalCameras* camera = nullptr;
        LiveTranscriber* liveTranscriber = nullptr;
        PhoneCameras* phones = nullptr;
        QUndoStack* undoManager = nullptr;
        TopicPlanning* topicPlanning = nullptr;
        CoachTour* tour = nullptr;
        std::function<void()> onExpandTopics;
    };

    explicit RecordingStartWizard(Context context, QWidget* parent = nullptr);

    bool isVideoMode() const;
    void setVideoMode(bool video);
    int cameraCount() const;
    void generateTopics();
    bool isGeneratingTopics() const { return m_generating; }
    QString topicStatus() const { return m_topicStatus; }
    // Whether the AI row is shown (a planner that is available now).
    bool showsAIRow() const;
    void startWizardTourIfNeeded();
    QRect anchorRect(const QString& id) const;

    // Parts (for tests).
    QPlainTextEdit* themeEditor() const { return m_theme; }
    QPushButton* aiButton() const { return m_aiButton; }
    QLabel* placeholder() const { return m_placeholder; }
    QLabel* audioLine() const { return m_audioDetail; }
    QLabel* cameraLine() const { return m_cameraLine; }
    QPushButton* skipButton() const { return m_skip; }
    QPushButton* startButton() const { return m_start; }
    RecordingSetupSheet* setupSheet() const { return m_setup; }
    AddCameraSheet* addCameraSheet() const { return m_addCamera; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void themeEdited();

    Context m_context;
    bool m_generating = false;
    QString m_topicStatus;
    bool m_appeared = false;
    bool m_writingTheme = false;

    QPlainTextEdit* m_theme = nullptr;
    QLabel* m_placeholder = nullptr;
    QWidget* m_aiRow = nullptr;
    QPushButton* m_aiButton = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_themeCard = nullptr;
    QWidget* m_videoCard = nullptr;
    QWidget* m_audioCard = nullptr;
    QComboBox* m_videoPicker = nullptr;
    QWidget* m_videoOn = nullptr;
    QLabel* m_cameraLine = nullptr;
    QLabel* m_audioOnly = nullptr;
    QLabel* m_audioIcon = nullptr;
    QLabel* m_audioName = nullptr;
    QLabel* m_audioDetail = nullptr;
    QCheckBox* m_live = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_start = nullptr;
    QPointer<RecordingSetupSheet> m_setup;
    QPointer<AddCameraSheet> m_addCamera;
};
