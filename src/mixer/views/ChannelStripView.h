#pragma once

// One strip of the mixer console, 86 wide: title, input trim ("GAIN"), the three equaliser bands, pan, a
// level meter beside the channel fader, the fader's read-out, mute and solo, and the headphone cue.
//
// The strip holds no state of its own: the owner hands it a ChannelStrip and redraws it after every edit.
// Each movement of a slider or the fader reports a new strip with isLive true; the end of that gesture
// reports the strip as then held with isLive false. Mute and solo report one finished edit at once. The
// strip's index, name and noise-reduction amount are carried along unchanged.

#include "model/ChannelStrip.h"

#include <QWidget>

class MiniSlider;
class MixerButton;
class QLabel;
class VerticalFader;
class VerticalLevelMeter;

class ChannelStripView : public QWidget {
    Q_OBJECT

public:
    explicit ChannelStripView(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setStrip(const ChannelStrip& strip);
    const ChannelStrip& strip() const { return m_strip; }
    void setLevel(float level);
    void setCued(bool cued);

    // The parts, for the console's tests and layout.
    MiniSlider* trimSlider() const { return m_trim; }
    MiniSlider* eqSlider(int band) const; // 0 HI, 1 MID, 2 LO
    MiniSlider* panSlider() const { return m_pan; }
    VerticalFader* fader() const { return m_fader; }
    VerticalLevelMeter* meter() const { return m_meter; }
    MixerButton* muteButton() const { return m_mute; }
    MixerButton* soloButton() const { return m_solo; }
    MixerButton* cueButton() const { return m_cue; }
    QString faderReadout() const;
    // Takes the current look's text colours (after a change of look).
    void applyColours();

signals:
    void stripChanged(const ChannelStrip& strip, bool isLive);
    void cueToggled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void edit(const std::function<void(ChannelStrip&)>& change);
    void refresh();
    void connectSlider(MiniSlider* slider, const std::function<void(ChannelStrip&, double)>& write);

    ChannelStrip m_strip;
    QLabel* m_title;
    MiniSlider* m_trim;
    MiniSlider* m_hi;
    MiniSlider* m_mid;
    MiniSlider* m_lo;
    MiniSlider* m_pan;
    VerticalLevelMeter* m_meter;
    VerticalFader* m_fader;
    QLabel* m_readout;
    MixerButton* m_mute;
    MixerButton* m_solo;
    MixerButton* m_cue;
};
