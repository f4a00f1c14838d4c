#pragma once

// The sheet "試聴して挿入": the sound presets in a list, each with a preview button and "挿入". One preview
// plays at a time through the sheet's own SoundPreviewPlayer; "閉じる", "挿入" and closing the sheet by any
// way stop it.
//
// Threads: main thread only.

#include "editor/SoundPresetLibrary.h"

#include <QDialog>

class QAbstractButton;
class SoundPreviewPlayer;
class QListWidget;

class SoundPresetPickerSheet : public QDialog {
    Q_OBJECT

public:
    SoundPresetPickerSheet(QList<EditorSoundPreset> presets, QWidget* parent = nullptr);
    ~SoundPresetPickerSheet() override;

    SoundPreviewPlayer* preview() const { return m_preview; }
    const QList<EditorSoundPreset>& presets() const { return m_presets; }

    // The row's preview and insert buttons, for the tests.
    QAbstractButton* previewButton(int row) const;
    QAbstractButton* insertButton(int row) const;

signals:
    void insertRequested(const EditorSoundPreset& preset);

protected:
    void done(int result) override;

private:
    void refreshRows();

    QList<EditorSoundPreset> m_presets;
    SoundPreviewPlayer* m_preview;
    QList<QAbstractButton*> m_previewButtons;
    QList<QAbstractButton*> m_insertButtons;
};
