#pragma once

// The tuning sheet of one local camera, opened from its tile on the recording screen: its live preview
// and its settings in the engine: its own orientation (or the global one), the mirroring of its previews,
// and the microphone of the person it films. Every control shows the engine's tuning of the camera (the
// default tuning while the camera has none) and writes a change to the engine at once; the first change
// makes the camera's entry from the defaults. Nothing is stored in the project or between launches.
//
// The orientation takes effect on the previews at once and on the file at the start of the next take; the
// pairing in force when a take ends comes back with the camera's file. The sheet's preview claims the
// camera's one preview while the sheet is shown.
//
// Threads: main thread only.

#include "recording/RecordingCameras.h"
#include "recording/RecordingRules.h"
#include "recording/views/RecordingModeView.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class CameraCaptureEngine;
class CameraPreviewView;
class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;

class CameraDetailSheet : public QDialog {
    Q_OBJECT

public:
    // The recording screen's factory of detail sheets, as it asks for it.
    using Maker = decltype(RecordingScreenContext::cameraDetailSheet);

    CameraDetailSheet(CameraCaptureEngine* camera, const QString& cameraID,
                      const QList<RecordingRules::MicChoice>& micChannels, QWidget* parent = nullptr);

    // The factory for the recording screen: sheets of `camera`'s cameras.
    static Maker maker(CameraCaptureEngine* camera);

    QString cameraID() const { return m_cameraID; }
    // The camera's name in the engine's list; "カメラ" when it is no longer listed.
    QString cameraName() const;
    // The camera's tuning as the controls show it.
    CameraTuning shownTuning() const;

    // Parts (for tests).
    CameraPreviewView* preview() const { return m_preview; }
    QComboBox* rotationPicker() const { return m_rotation; }
    QCheckBox* mirrorToggle() const { return m_mirror; }
    QComboBox* micPicker() const { return m_mic; } // null without microphones to pair
    QToolButton* closeButton() const { return m_close; }
    QLabel* titleLabel() const { return m_title; }
    QStringList sectionHeaders() const { return m_sections; }

private:
    void write(const std::function<void(CameraTuning&)>& change);
    void refresh();

    QPointer<CameraCaptureEngine> m_camera;
    QString m_cameraID;
    QList<RecordingRules::MicChoice> m_micChannels;
    QStringList m_sections;
    QLabel* m_title = nullptr;
    QToolButton* m_close = nullptr;
    CameraPreviewView* m_preview = nullptr;
    QComboBox* m_rotation = nullptr;
    QCheckBox* m_mirror = nullptr;
    QComboBox* m_mic = nullptr;
};
