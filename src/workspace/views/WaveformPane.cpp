/*
 * Stacks a fixed-height waveform above a seek bar padded inside its own box, and shows only one of
 * the two depending on the pane's width. The setters forward the same path and markers to both
 * views, so a switch between them never shows stale data. Seek signals from both views are relayed
 * as the pane's own seekRequested. The pane starts in the wide state, and resizeEvent switches
 * modes as the width changes.
 */
#include "workspace/views/WaveformPane.h"

#include "editor/blocks/views/SeekBarView.h"
#include "editor/blocks/views/WaveformView.h"

#include <QResizeEvent>
#include <QVBoxLayout>

WaveformPane::WaveformPane(PlaybackClock* clock, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("waveformPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_waveform = new WaveformView(this);
    m_waveform->setFixedHeight(88);
    m_waveform->setClock(clock);
    column->addWidget(m_waveform);
    m_seekBarBox = new QWidget(this);
    auto* padded = new QHBoxLayout(m_seekBarBox);
    padded->setContentsMargins(10, 0, 10, 0);
    m_seekBar = new SeekBarView(m_seekBarBox);
    m_seekBar->setClock(clock);
    padded->addWidget(m_seekBar);
    column->addWidget(m_seekBarBox);
    // Starts hidden to match the initial m_compact value of false.
    m_seekBarBox->setVisible(false);
    // A fixed height, so the surrounding layout cannot stretch the pane.
    setFixedHeight(88);
    connect(m_waveform, &WaveformView::seekRequested, this, &WaveformPane::seekRequested);
    connect(m_seekBar, &SeekBarView::seekRequested, this, &WaveformPane::seekRequested);
}

void WaveformPane::setFileURL(const QString& path) {
    m_waveform->setFileURL(path);
    m_seekBar->setFileURL(path);
}

void WaveformPane::setMarkers(const QList<Marker>& markers) {
    m_waveform->setMarkers(markers);
    m_seekBar->setMarkers(markers);
}

void WaveformPane::setCompact(bool compact) {
    // The early return skips re-laying out on every resize that stays in the same mode.
    if (compact == m_compact) {
        return;
    }
    m_compact = compact;
    m_waveform->setVisible(!compact);
    m_seekBarBox->setVisible(compact);
    // A fixed height, so the column around the pane gives the space back at once.
    setFixedHeight(compact ? m_seekBar->sizeHint().height() : 88);
}

void WaveformPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // For example, a width of 699 turns compact and a width of 700 turns wide again, since
    // compactWidth is 700.
    setCompact(event->size().width() < compactWidth);
}
