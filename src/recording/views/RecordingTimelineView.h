#pragma once

// The scrolling level display of a take: a ruler ("REC", the window's start time, the elapsed time), one
// lane per chosen input channel and a lane "Main" for the metered mix. The newest level is drawn at the
// right edge; the view shows the last `windowSeconds` of input.
//
// Each lane is one path of bars filled once (RecordingRules::laneBars). The view repaints when the engine
// publishes new levels or a new elapsed time; Qt merges the repaints of one frame.
//
// Threads: main thread only.

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class RecordingEngine;

class RecordingTimelineView : public QWidget {
    Q_OBJECT

public:
    RecordingTimelineView(RecordingEngine* recorder, QList<int> laneChannels, QStringList laneLabels,
                          double windowSeconds, QWidget* parent = nullptr);

    void setLanes(QList<int> laneChannels, QStringList laneLabels);
    const QList<int>& laneChannels() const { return m_channels; }
    // The label of the lane at `position` ("CH n" past the labels given).
    QString laneLabel(int position) const;

    static constexpr int laneHeight = 46;
    static constexpr int labelWidth = 48;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<RecordingEngine> m_recorder;
    QList<int> m_channels;
    QStringList m_labels;
    double m_window;
};
