/*
 * Builds a popup panel with one mute button, slider and percent label per shown microphone
 * channel, and keeps one gain per shown channel in m_gains. Those gains are seeded from the
 * block's stored list, looked up by each channel's index. Every control writes into m_gains,
 * refreshRow pushes the value back to that row's widgets, and emitReport hands the owner report(),
 * which expands the shown gains into a full per-channel list. A slider press snapshots m_gains so
 * the release can tell whether the drag changed anything. m_updating stops refreshRow's own
 * setValue from re-entering sliderMoved.
 */
#include "editor/blocks/views/BlockChannelGainsView.h"

#include "app/Brand.h"
#include "app/views/TextStyle.h"
#include "editor/blocks/views/BlockViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

QString secondaryStyle(double opacity = 0.6) {
    return QStringLiteral("color: %1;").arg(Brand::withOpacity(Brand::ink(), opacity).name(QColor::HexArgb));
}

} // namespace

BlockChannelGainsView::BlockChannelGainsView(const QList<BlockListModel::MicChannel>& channels,
                                             int totalChannels, const std::optional<QList<double>>& initial,
                                             QWidget* parent)
    : QWidget(parent), m_channels(channels), m_totalChannels(totalChannels), m_initial(initial) {
    setObjectName(QStringLiteral("blockChannelGains"));
    setFixedWidth(280);
    for (const auto& channel : m_channels) {
        // A channel whose index falls outside the stored list, or a block with no stored list,
        // starts at unity gain 1.0.
        const bool stored = m_initial && channel.index >= 0 && channel.index < m_initial->size();
        m_gains.append(stored ? m_initial->at(channel.index) : 1.0);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    auto* heading = new QLabel(QStringLiteral("このブロックだけのチャンネル調整"), this);
    heading->setFont(BlockViewStyle::font(TextStyle::Style::caption, QFont::DemiBold));
    heading->setStyleSheet(secondaryStyle());
    layout->addWidget(heading);

    for (int i = 0; i < m_channels.size(); ++i) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        Row row;
        row.mute = new QToolButton(this);
        row.mute->setAutoRaise(true);
        row.mute->setIconSize(QSize(16, 16));
        connect(row.mute, &QToolButton::clicked, this, [this, i] { toggleMute(i); });
        auto* name = new QLabel(m_channels[i].name, this);
        name->setFont(BlockViewStyle::font(TextStyle::Style::caption));
        name->setFixedWidth(44);
        row.slider = new QSlider(Qt::Horizontal, this);
        row.slider->setRange(0, sliderSteps);
        row.slider->setAccessibleName(m_channels[i].name);
        row.percent = new QLabel(this);
        row.percent->setFont(BlockViewStyle::monoDigits(11));
        row.percent->setFixedWidth(38);
        row.percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row.percent->setStyleSheet(secondaryStyle());
        connect(row.slider, &QSlider::sliderPressed, this, [this] { m_dragStart = m_gains; });
        connect(row.slider, &QSlider::valueChanged, this, [this, i](int value) { sliderMoved(i, value); });
        connect(row.slider, &QSlider::sliderReleased, this, [this, i] { sliderReleased(i); });
        line->addWidget(row.mute);
        line->addWidget(name);
        line->addWidget(row.slider, 1);
        line->addWidget(row.percent);
        layout->addLayout(line);
        m_rows.append(row);
        refreshRow(i);
    }

    auto* footer = new QHBoxLayout;
    auto* note = new QLabel(QStringLiteral("全体ミキサーの設定に乗算されます"), this);
    note->setFont(BlockViewStyle::font(TextStyle::Style::caption2));
    note->setStyleSheet(secondaryStyle(0.45));
    m_reset = new QPushButton(QStringLiteral("リセット"), this);
    m_reset->setFont(BlockViewStyle::font(TextStyle::Style::caption));
    m_reset->setFlat(true);
    connect(m_reset, &QPushButton::clicked, this, &BlockChannelGainsView::reset);
    footer->addWidget(note);
    footer->addStretch(1);
    footer->addWidget(m_reset);
    layout->addLayout(footer);
    // Reset starts enabled only when some shown channel already differs from 1.0; emitReport keeps
    // this current after each later change.
    m_reset->setEnabled(std::any_of(m_gains.begin(), m_gains.end(), [](double g) { return g != 1.0; }));
}

QString BlockChannelGainsView::percentText(double gain) {
    // Truncates toward zero rather than rounding: 0.999 gives "99%" and 1.5 gives "150%".
    return QString::number(static_cast<long long>(gain * 100)) + QLatin1Char('%');
}

std::optional<QList<double>> BlockChannelGainsView::report() const {
    QList<double> values;
    values.reserve(m_totalChannels);
    for (int i = 0; i < m_totalChannels; ++i) {
        // Channels not shown keep their stored value. With 4 channels, stored {1, 0.5, 1, 1} and
        // shown channels at indexes 1 and 3 set to 0.8 and 1.0, the result is {1, 0.8, 1, 1}.
        values.append(m_initial && i < m_initial->size() ? m_initial->at(i) : 1.0);
    }
    for (int i = 0; i < m_channels.size() && i < m_gains.size(); ++i) {
        const int index = m_channels[i].index;
        if (index >= 0 && index < m_totalChannels) {
            values[index] = m_gains[i];
        }
    }
    // A list that is all 1.0 is reported as no list, so the block follows the mixer alone.
    if (std::all_of(values.begin(), values.end(), [](double g) { return g == 1.0; })) {
        return std::nullopt;
    }
    return values;
}

void BlockChannelGainsView::emitReport(bool commit) {
    m_reset->setEnabled(std::any_of(m_gains.begin(), m_gains.end(), [](double g) { return g != 1.0; }));
    if (m_onChange) {
        m_onChange(report(), commit);
    }
}

void BlockChannelGainsView::refreshRow(int position) {
    const Row& row = m_rows[position];
    const double gain = m_gains[position];
    // Exactly zero is the muted state, so a slider dragged fully left also shows as muted.
    const bool muted = gain == 0.0;
    const QString& name = m_channels[position].name;
    row.mute->setIcon(QIcon(BlockViewStyle::symbol(
        muted ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2"), 16,
        muted ? QColor(Qt::red) : Brand::withOpacity(Brand::ink(), 0.6), devicePixelRatioF())));
    row.mute->setToolTip(muted ? QStringLiteral("ミュート解除") : QStringLiteral("この区間だけミュート"));
    row.mute->setAccessibleName(
        name + (muted ? QStringLiteral(" のミュートを解除") : QStringLiteral(" をミュート")));
    // setValue emits valueChanged, and the flag makes sliderMoved ignore it, so redrawing a row
    // never reports a change.
    m_updating = true;
    // Gains above maximumGain pin the slider at its end while the label still shows the true
    // value: 2.0 sets the slider to 1500 and the label to "200%".
    row.slider->setValue(int(std::lround(std::clamp(gain, 0.0, maximumGain) * 1000)));
    m_updating = false;
    row.percent->setText(percentText(gain));
}

void BlockChannelGainsView::sliderMoved(int position, int value) {
    if (m_updating) {
        return;
    }
    // Slider units are thousandths of gain, so 734 becomes 0.734.
    m_gains[position] = value / 1000.0;
    refreshRow(position);
    if (m_rows[position].slider->isSliderDown()) {
        emitReport(false);
    } else {
        // A keyboard or wheel step: a finished change of its own.
        emitReport(true);
    }
}

void BlockChannelGainsView::sliderReleased(int) {
    // A release with no recorded press, or one that ends on the starting values, commits nothing.
    const bool changed = m_dragStart && *m_dragStart != m_gains;
    m_dragStart.reset();
    if (changed) {
        emitReport(true);
    }
}

void BlockChannelGainsView::toggleMute(int position) {
    if (position < 0 || position >= m_gains.size()) {
        return;
    }
    // Unmuting always returns to 1.0, not to the gain before muting: 0.7 goes to 0, then to 1.0.
    m_gains[position] = m_gains[position] != 0.0 ? 0.0 : 1.0;
    refreshRow(position);
    emitReport(true);
}

void BlockChannelGainsView::reset() {
    // Only shown channels are reset. report() still fills hidden channels from the stored list, so
    // it reports no list only when those are 1.0 as well.
    for (int i = 0; i < m_gains.size(); ++i) {
        m_gains[i] = 1.0;
        refreshRow(i);
    }
    emitReport(true);
}
