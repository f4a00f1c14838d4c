#pragma once

// The home window's banner for the next live-broadcast reservation.
//
// It shows the model's state: a radio symbol in a tinted circle, the title ("放送できます" or "生放送予約"),
// the subtitle with the countdown, and the "スタジオに入る" capsule, all in the accent colour (red from five
// minutes before the start until the slot ends, the look's green otherwise), on a glass card. The model
// refreshes itself every second, so the countdown and the colour change on time. A click anywhere on the
// banner, in any state, emits clicked().

#include "shell/LiveBanner.h"

#include <QAbstractButton>
#include <QPointer>

class LiveBannerView : public QAbstractButton {
    Q_OBJECT

public:
    explicit LiveBannerView(LiveBannerModel* model, QWidget* parent = nullptr);

    // The accent colour now.
    QColor accent() const;
    // The system red of the current look (dark or light).
    static QColor systemRed();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<LiveBannerModel> m_model;
};
