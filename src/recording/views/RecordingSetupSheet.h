#pragma once

// The sheet in which a take is prepared: audio only or video, the AI noise cut with the machine's check
// and the protected voice, the cameras and their orientation, the channels recorded, the microphones, the
// file format with its size per hour, and live captions. Every choice is stored or applied at once.
//
// The size line and the format note follow the format the engine really writes: three or more channels
// are written as WAV even when AAC is chosen.
//
// Threads: main thread only.

#include "audio/RecordingSettings.h"
#include "audio/VoiceProfile.h"
#include "recording/DeviceCapability.h"
#include "recording/views/AddCameraSheet.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>

class CorvaleDocument;
class RecordingEngine;
class LiveTranscriber;
class LocalCameras;
class PhoneCameras;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

class RecordingSetupSheet : public QDialog {
    Q_OBJECT

public:
    struct Context {
        CorvaleDocument* document = nullptr;
        RecordingEngine* recorder = nullptr;
        LocalCameras* camera = nullptr;
        LiveTranscriber* liveTranscriber = nullptr;
        PhoneCameras* phones = nullptr;
    };
    static inline const QString aiNoiseCutKey = QStringLiteral("aiNoiseCut");
    static inline const QString protectVoiceNameKey = QStringLiteral("protectVoiceName");

    explicit RecordingSetupSheet(Context context, QWidget* parent = nullptr);

    // How the machine is checked (DeviceCapability::assessNoiseDevice unless set, before the sheet shows).
    void setAssessor(std::function<QFuture<DeviceCapability::Assessment>()> assessor) {
        m_assessor = std::move(assessor);
    }

    bool isVideoMode() const;
    void setVideoMode(bool video);
    void setMicOn(int index, bool on);
    const std::optional<DeviceCapability::Assessment>& noiseAssessment() const { return m_assessment; }
    void setAiNoiseCut(bool on);
    void voiceRegistered();

    // Parts (for tests).
    QList<QCheckBox*> micSwitches() const { return m_micSwitches; }
    QString estimateText() const;
    QString formatNote() const;
    QComboBox* channelModePicker() const { return m_mode; }
    QComboBox* formatPicker() const { return m_format; }
    QComboBox* bitDepthPicker() const { return m_bits; }
    bool showsBitDepth() const;
    QComboBox* voicePicker() const { return m_voice; }
    QWidget* cameraSection() const { return m_cameraSection; }
    QStringList cameraRows() const;
    AddCameraSheet* addCameraSheet() const { return m_addCamera; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildMics();
    void rebuildCameras();
    void refresh();
    void assess();
    void reloadVoices();
    void openAddCamera();
    void openRegisterVoice();

    Context m_context;
    std::function<QFuture<DeviceCapability::Assessment>()> m_assessor;
    std::optional<DeviceCapability::Assessment> m_assessment;
    QList<VoiceProfile> m_voiceProfiles;
    quint64 m_assessRun = 0;
    bool m_appeared = false;

    QComboBox* m_videoMode = nullptr;
    QCheckBox* m_noiseCut = nullptr;
    QWidget* m_assessmentRow = nullptr;
    QLabel* m_assessmentIcon = nullptr;
    QLabel* m_assessmentText = nullptr;
    QWidget* m_voiceRow = nullptr;
    QComboBox* m_voice = nullptr;
    QWidget* m_cameraSection = nullptr;
    QVBoxLayout* m_cameraRows = nullptr;
    QList<QWidget*> m_cameraRowWidgets;
    QComboBox* m_rotation = nullptr;
    QLabel* m_device = nullptr;
    QLabel* m_channels = nullptr;
    QComboBox* m_mode = nullptr;
    QVBoxLayout* m_micRows = nullptr;
    QList<QCheckBox*> m_micSwitches;
    QComboBox* m_format = nullptr;
    QWidget* m_bitsRow = nullptr;
    QFormLayout* m_formatForm = nullptr;
    QComboBox* m_bits = nullptr;
    QLabel* m_formatNote = nullptr;
    QLabel* m_estimate = nullptr;
    QCheckBox* m_live = nullptr;
    QPointer<AddCameraSheet> m_addCamera;
};
