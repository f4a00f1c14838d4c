#pragma once

// What the editing screen shows instead of the block list while the project has no blocks: the
// transcribing screen while a transcription runs (its status, progress or a spinner, the elapsed time
// "m:ss ・ 端末内で処理中" refreshed once a second, the hint, and the text recognised so far), otherwise the
// invitation to transcribe on this computer ("文字起こしする"; disabled without a saved recording).
//
// Threads: main thread only.

#include <QPointer>
#include <QWidget>

class BusySpinner;
class EditorController;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;

class TranscriptEmptyState : public QWidget {
    Q_OBJECT

public:
    explicit TranscriptEmptyState(EditorController* controller, QWidget* parent = nullptr);

    bool showsTranscribing() const;
    QPushButton* transcribeButton() const { return m_button; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* elapsedLabel() const { return m_elapsed; }
    QPlainTextEdit* streamingText() const { return m_streaming; }

    // "m:ss ・ 端末内で処理中" of whole elapsed seconds.
    static QString elapsedText(qint64 seconds);

private:
    void refresh();
    void refreshElapsed();
    void restyle();

    QPointer<EditorController> m_controller;
    QStackedWidget* m_pages;
    QWidget* m_invite;
    QWidget* m_working;
    QPushButton* m_button;
    QLabel* m_title;
    QLabel* m_message;
    QLabel* m_icon;
    QLabel* m_statusIcon;
    QLabel* m_status;
    QProgressBar* m_progress;
    QLabel* m_percent;
    BusySpinner* m_spinner;
    QLabel* m_elapsed;
    QLabel* m_hint;
    QPlainTextEdit* m_streaming;
    QTimer* m_clock;
};
