#pragma once

// The four noise-reduction strengths offered per channel, and the rules of the per-channel choice.

#include <QList>
#include <QString>

namespace ChannelDenoiseSteps {

struct Step {
    QString label;
    double value;
};

// なし 0.0, 弱 0.35, 中 0.55, 強 0.8, in this order.
const QList<Step>& steps();
// The value of the nearest step; a tie goes to the earlier (smaller) step.
double nearestStep(double x);
// What a channel's picker shows: the nearest step of amounts[i], or of 0 beyond the list.
double shownStep(const QList<double>& amounts, qsizetype i);
// Whether "適用" can be pressed: not busy and at least one amount above 0.
bool canApply(const QList<double>& amounts, bool isBusy);

} // namespace ChannelDenoiseSteps
