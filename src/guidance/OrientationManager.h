#pragma once

// Whether the guided tours of the recording and editing screens play: on the first run, again after a build
// whose release note resets them, never while the user has suppressed them, and again after replay().
// Three preference values, compared with a baseline build from the release-notes table.

#include <QList>

class Preferences;
struct WhatsNewEntry;

namespace OrientationManager {

// The largest build of a resetting note in `table` (at least 1; 1 when there is none).
qint64 baselineBuild(const QList<WhatsNewEntry>& table);
qint64 baselineBuild();

bool shouldPlayRecording(const Preferences& preferences);
bool shouldPlayEditing(const Preferences& preferences);
// Stops both tours until replay(); both count as completed at max(current build, baseline).
void suppressForever(Preferences& preferences);
// Both tours play again at their next chance.
void replay(Preferences& preferences);
// A tour's end: `suppressed` is true when the user chose never to see the guides again.
void recordRecordingTourEnd(Preferences& preferences, bool suppressed);
void recordEditingTourEnd(Preferences& preferences, bool suppressed);
// The recording start wizard's tour: only its suppression is stored.
void recordWizardTourEnd(Preferences& preferences, bool suppressed);

} // namespace OrientationManager
