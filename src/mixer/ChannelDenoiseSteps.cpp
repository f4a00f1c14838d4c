/*
 * Four fixed noise-reduction strengths, with helpers that snap a stored amount to its nearest step
 * and decide whether applying is allowed.
 */
#include "mixer/ChannelDenoiseSteps.h"

#include <cmath>

namespace ChannelDenoiseSteps {

const QList<Step>& steps() {
    static const QList<Step> table{{QStringLiteral("なし"), 0.0},
                                   {QStringLiteral("弱"), 0.35},
                                   {QStringLiteral("中"), 0.55},
                                   {QStringLiteral("強"), 0.8}};
    return table;
}

double nearestStep(double x) {
    const QList<Step>& table = steps();
    double best = table.first().value;
    for (qsizetype i = 1; i < table.size(); ++i) {
        // Strict less-than keeps the earlier step on an exact tie; e.g. 0.7 is 0.15 from 中 and 0.1
        // from 強, so it shows 0.8.
        if (std::abs(table[i].value - x) < std::abs(best - x)) {
            best = table[i].value;
        }
    }
    return best;
}

double shownStep(const QList<double>& amounts, qsizetype i) {
    // An index outside the list reads as 0, so the picker shows なし.
    return nearestStep(i >= 0 && i < amounts.size() ? amounts[i] : 0.0);
}

bool canApply(const QList<double>& amounts, bool isBusy) {
    if (isBusy) {
        return false;
    }
    for (double a : amounts) {
        if (a > 0) {
            return true;
        }
    }
    return false;
}

} // namespace ChannelDenoiseSteps
