/*
 * Decides from three preference values whether each screen's tour plays. A tour plays while its
 * stored build is below the baseline. Ending it stores max(current build, baseline), which keeps
 * it quiet until a resetting note with a higher build raises the baseline. The shared suppression
 * flag overrides both, and replay() clears everything.
 */
#include "guidance/OrientationManager.h"

#include "guidance/WhatsNew.h"
#include "platform/Preferences.h"

#include <algorithm>

namespace OrientationManager {

namespace {
const QString suppressedKey = QStringLiteral("orientationSuppressed");
const QString recordingKey = QStringLiteral("orientationRecCompletedBuild");
const QString editingKey = QStringLiteral("orientationEditCompletedBuild");

bool shouldPlay(const Preferences& p, const QString& key) {
    if (p.boolValue(suppressedKey).value_or(false)) {
        return false;
    }
    // A missing value reads 0, below the baseline of at least 1, so a first run plays. Example: a
    // stored 40 and a resetting note at 52 give 40 < 52, so the tour plays.
    return p.integerValue(key).value_or(0) < baselineBuild();
}

qint64 completedBuild() {
    // Never below the baseline, so the value stored from it always stops shouldPlay() for the same
    // table.
    return std::max(WhatsNew::currentBuild(), baselineBuild());
}
} // namespace

qint64 baselineBuild(const QList<WhatsNewEntry>& table) {
    qint64 best = 1;
    for (const WhatsNewEntry& e : table) {
        if (e.resetsOrientation) {
            best = std::max(best, e.build);
        }
    }
    return best;
}

qint64 baselineBuild() {
    return baselineBuild(WhatsNew::entries());
}

bool shouldPlayRecording(const Preferences& p) {
    return shouldPlay(p, recordingKey);
}

bool shouldPlayEditing(const Preferences& p) {
    return shouldPlay(p, editingKey);
}

void suppressForever(Preferences& p) {
    p.setBool(suppressedKey, true);
    p.setInteger(recordingKey, completedBuild());
    p.setInteger(editingKey, completedBuild());
}

void replay(Preferences& p) {
    p.setBool(suppressedKey, false);
    p.setInteger(recordingKey, 0);
    p.setInteger(editingKey, 0);
}

void recordRecordingTourEnd(Preferences& p, bool suppressed) {
    if (suppressed) {
        suppressForever(p);
    } else {
        p.setInteger(recordingKey, completedBuild());
    }
}

void recordEditingTourEnd(Preferences& p, bool suppressed) {
    if (suppressed) {
        suppressForever(p);
    } else {
        p.setInteger(editingKey, completedBuild());
    }
}

void recordWizardTourEnd(Preferences& p, bool suppressed) {
    // There is no completion key for the wizard, so an ordinary end stores nothing.
    if (suppressed) {
        suppressForever(p);
    }
}

} // namespace OrientationManager
