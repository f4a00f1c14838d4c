#pragma once

// The small panel in which the user mutes, lowers or raises microphone channels for one block only.
//
// What it reports: either no list (the block follows the mixer alone) or a list exactly `totalChannels`
// long, indexed by channel position. Channels the panel does not show keep the block's stored value (1.0
// when none is stored), so opening the panel for a few microphones never wipes what a block holds for the
// others.
//
// When it reports: only when the user changes something. Showing the panel reports nothing, so opening and
// closing it leaves the block exactly as it was. A slider drag reports live changes while it moves
// (written without undo) and one commit at release (one undo step for the whole drag); a drag that ends
// where it began commits nothing. A mute toggle, a reset and a keyboard step of a slider are one commit
// each, carrying the new values.
//
// Threads: main thread only.

#include "editor/blocks/BlockListModel.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

class BlockChannelGainsView : public QWidget {
    Q_OBJECT

public:
    using ChangeCallback = std::function<void(const std::optional<QList<double>>& gains, bool commit)>;

    static constexpr double maximumGain = 1.5;
    static constexpr int sliderSteps = 1500; // the slider's integer range for 0 … 1.5

    // `initial`: the block's stored gains, absent when it has none.
    BlockChannelGainsView(const QList<BlockListModel::MicChannel>& channels, int totalChannels,
                          const std::optional<QList<double>>& initial, QWidget* parent = nullptr);

    void setOnChange(ChangeCallback callback) { m_onChange = std::move(callback); }

    // One gain per shown channel, in display order.
    const QList<double>& gains() const { return m_gains; }
    // The report the panel would make now.
    std::optional<QList<double>> report() const;
    // "<n>%" of the gain × 100, truncated.
    static QString percentText(double gain);

    // The controls of one shown channel (for tests and the owner's layout).
    QToolButton* muteButton(int position) const { return m_rows.value(position).mute; }
    QSlider* slider(int position) const { return m_rows.value(position).slider; }
    QLabel* percentLabel(int position) const { return m_rows.value(position).percent; }
    QPushButton* resetButton() const { return m_reset; }

    // A user change of one channel's value, as the controls make it.
    void toggleMute(int position);
    void reset();

private:
    struct Row {
        QToolButton* mute = nullptr;
        QSlider* slider = nullptr;
        QLabel* percent = nullptr;
    };

    void emitReport(bool commit);
    void refreshRow(int position);
    void sliderMoved(int position, int value);
    void sliderReleased(int position);

    QList<BlockListModel::MicChannel> m_channels;
    int m_totalChannels;
    std::optional<QList<double>> m_initial;
    QList<double> m_gains;
    QList<Row> m_rows;
    QPushButton* m_reset = nullptr;
    ChangeCallback m_onChange;
    // The gains when the current slider drag began; a drag that changed nothing commits nothing.
    std::optional<QList<double>> m_dragStart;
    bool m_updating = false;
};
