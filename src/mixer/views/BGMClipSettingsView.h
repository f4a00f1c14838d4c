#pragma once

// The settings panel of one music clip, shown as a popover from its bar: volume, fade-in, fade-out,
// ducking, looping, mute and delete. It keeps its own edited copy (draft) and reports each change at
// once: slider movements with commit false, the release of a slider (once a draft exists), the looping
// switch and the mute button with commit true. Delete closes the panel first, then asks.

#include "model/BGMClip.h"

#include <QWidget>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

class BGMClipSettingsView : public QWidget {
    Q_OBJECT

public:
    explicit BGMClipSettingsView(const BGMClip& clip, QWidget* parent = nullptr);

    const BGMClip& current() const { return m_draft ? *m_draft : m_clip; }
    const std::optional<BGMClip>& draft() const { return m_draft; }

    // The parts, for tests.
    QSlider* volumeSlider() const { return m_sliders[0]; }
    QSlider* fadeInSlider() const { return m_sliders[1]; }
    QSlider* fadeOutSlider() const { return m_sliders[2]; }
    QSlider* duckSlider() const { return m_sliders[3]; }
    QCheckBox* loopSwitch() const { return m_loop; }
    QPushButton* muteButton() const { return m_mute; }
    QPushButton* deleteButton() const { return m_delete; }
    QString readout(int row) const; // 0 volume, 1 fade-in, 2 fade-out, 3 ducking
    QString durationText() const;

signals:
    void clipUpdated(const BGMClip& clip, bool commit);
    void deleteRequested();

private:
    void liveEdit(int row, double value);
    void commitDraft();
    void refresh();

    BGMClip m_clip;
    std::optional<BGMClip> m_draft;
    QLabel* m_duration;
    QSlider* m_sliders[4];
    QLabel* m_readouts[4];
    QCheckBox* m_loop;
    QPushButton* m_mute;
    QPushButton* m_delete;
};
