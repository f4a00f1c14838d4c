#pragma once

// The sticker studio: a name, a small timeline with one bar per layer placed and sized by time, the panel of
// the selected layer, and the two working buttons (generate a sound, record the voice); it previews the mix
// with a moving playhead, shows a take live while it records and saves the sticker.
//
// The screen holds no audio logic: it owns one StickerStudioModel for as long as it is shown, draws what the
// model publishes (refreshing on every change, about 30 times a second while recording or previewing) and
// calls the model's operations. It writes the model's name and selection, a layer's start, gain and mute,
// and clears the saved message.
//
// Entry point: StickerStudioView::present(window) shows a new, empty studio as a window-modal sheet; "閉じる"
// stops the preview and closes it, the saved alert's "完了" clears the message and closes it.
//
// Threads: main thread only.

#include "stickers/StickerStudioModel.h"
#include "stickers/views/StickerGenerateSheet.h"
#include "stickers/views/StickerStudioParts.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QStackedWidget;

class StickerStudioView : public QWidget {
    Q_OBJECT

public:
    explicit StickerStudioView(QWidget* parent = nullptr);
    ~StickerStudioView() override;

    static QDialog* present(QWidget* window);
    static QString navigationTitle() { return QStringLiteral("サウンドステッカー"); }
    // "%d:%04.1f" of minutes and seconds: 65.3 → 1:05.3.
    static QString timeString(double seconds);
    // The value text of a slider row: "150%" for an empty suffix, "2.8秒" otherwise.
    static QString sliderValueText(double value, const QString& suffix);

    StickerStudioModel& model() { return m_model; }

    // What the screen shows, for tests.
    QString timeLabelText() const;
    QString generateButtonTitle() const;
    QString voiceButtonTitle() const;
    bool isShowingEmptyState() const;
    bool isShowingPanel() const;
    StickerTimelineView* timeline() const { return m_timeline; }
    QPushButton* saveButton() const { return m_saveButton; }
    StickerRoundButton* previewButton() const { return m_previewButton; }
    StickerCapsuleButton* generateButton() const { return m_generateButton; }
    StickerCapsuleButton* voiceButton() const { return m_voiceButton; }
    QLineEdit* nameField() const { return m_nameField; }
    QLabel* statusLabel() const { return m_status; }
    QSlider* startSlider() const { return m_startSlider; }
    QSlider* gainSlider() const { return m_gainSlider; }
    QPushButton* muteButton() const { return m_muteButton; }
    QPushButton* deleteButton() const { return m_deleteButton; }
    // The generation sheet while it is shown; the saved alert while it is shown.
    StickerGenerateSheet* generateSheet() const { return m_sheet; }
    QDialog* savedAlert() const { return m_alert; }

    // The controls' actions (the buttons call these).
    void openGenerateSheet();
    void toggleVoice();
    void close();

signals:
    // The studio asks to be closed (the presenting sheet closes).
    void dismissRequested();

private:
    void build();
    void refresh();
    void refreshPanel();
    void showSavedAlert();

    StickerStudioModel m_model;
    StickerLayerKind m_genKind = StickerLayerKind::base;

    QLineEdit* m_nameField = nullptr;
    QLabel* m_remaining = nullptr;
    QPushButton* m_closeButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    StickerRoundButton* m_previewButton = nullptr;
    RecPulse* m_pulse = nullptr;
    QLabel* m_timeLabel = nullptr;
    QStackedWidget* m_timelineStack = nullptr;
    QWidget* m_emptyState = nullptr;
    StickerTimelineView* m_timeline = nullptr;
    QWidget* m_panel = nullptr;
    QLabel* m_panelIcon = nullptr;
    QLabel* m_panelLabel = nullptr;
    QPushButton* m_muteButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QSlider* m_startSlider = nullptr;
    QLabel* m_startValue = nullptr;
    QSlider* m_gainSlider = nullptr;
    QLabel* m_gainValue = nullptr;
    QLabel* m_status = nullptr;
    StickerCapsuleButton* m_generateButton = nullptr;
    StickerCapsuleButton* m_voiceButton = nullptr;
    QPointer<StickerGenerateSheet> m_sheet;
    QPointer<QDialog> m_alert;
    // Re-applies the look's colours to the labels and symbols made with them.
    std::vector<std::function<void()>> m_restyles;
};
