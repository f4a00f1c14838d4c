#pragma once

// The sheet in which a person registers a voice print: a name, a 2–6 second sample read aloud, "保存".
//
// Design note
// -----------
// The sample is a take of the recording engine (the presenting screen's, or one the sheet makes and owns)
// into the private temporary folder as "voice-<UUID>.m4a" (".wav" when takes are PCM). Its length is the
// audio the engine has written, so the 2- and 6-second limits follow the recording, not the wall clock.
// A take ends at 6 s by itself; a take under 2 s is discarded with its files. "保存" is offered only for a
// finished take (never while it is still being written), with a name that is not blank, and not while the
// print is being computed. The print is computed on the thread pool; its result comes back on the main
// thread and is dropped when the sheet was cancelled meanwhile. Every sample file the sheet made is
// deleted when it closes, and a new take deletes the previous one.
//
// Threads: main thread only.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class RecordButton;
class RecordingEngine;

class VoiceRegistrationView : public QDialog {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY stateChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY stateChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)

public:
    // `onSaved` is called once after a print was stored. `engine`: the recording engine to record with
    // (it must outlive the sheet); without one the sheet makes its own.
    explicit VoiceRegistrationView(std::function<void()> onSaved, RecordingEngine* engine = nullptr,
                                   QWidget* parent = nullptr);
    ~VoiceRegistrationView() override;

    bool isRecording() const { return m_isRecording; }
    bool isSaving() const { return m_isSaving; }
    double elapsed() const { return m_elapsed; }
    // The sample file, when a take is running or a usable one ended.
    std::optional<QString> recordedPath() const { return m_recordedPath; }
    // The message line (empty when none).
    QString status() const { return m_status.value_or(QString()); }
    // The line under the button: "録音中… N秒", "録音できました(録り直しも可)" or "タップして録音".
    QString statusLine() const;
    bool canSave() const;

    // The record button: stops the running take or starts a new one.
    void toggleRecording();
    // "保存" and "キャンセル".
    void save();
    void cancel();

    // Where samples are recorded (the private temporary folder unless set).
    void setSampleFolder(const QString& folder) { m_sampleFolder = folder; }

signals:
    void stateChanged();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void startRecording();
    void stopRecording();
    void tick();
    void finishSave(const std::optional<QList<float>>& weights, const QString& name);
    void cleanup();
    void removeSample();
    void setStatus(std::optional<QString> status);
    void refresh();

    std::function<void()> m_onSaved;
    RecordingEngine* m_engine = nullptr;
    std::unique_ptr<RecordingEngine> m_ownEngine;
    bool m_engineWasMonitoring = false;
    QString m_sampleFolder;

    bool m_isRecording = false;
    double m_elapsed = 0;
    std::optional<QString> m_recordedPath;
    QString m_backupPath; // the engine's safety copy of the sample's take
    std::optional<QString> m_status;
    bool m_isSaving = false;
    bool m_closed = false;
    QTimer m_timer;

    QLineEdit* m_nameField = nullptr;
    RecordButton* m_recordButton = nullptr;
    QLabel* m_statusLine = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_saveButton = nullptr;
};
