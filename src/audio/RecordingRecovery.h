#pragma once

// Takes left behind by a recording that never ended (the process was killed, the power failed).
//
// While a take runs, a marker file "<main file>.recording" sits beside it, naming the main file and the
// safety copy; the engine removes it when the take has ended and both files are finished. The files of a
// take are kept readable while they grow (their headers are brought up to date about once a second), so
// a take found with its marker is readable as it is, up to the last second or so. repairTake() brings
// each WAV header up to all the whole frames on disk (a header that states too few or no frames, a RIFF
// that outgrew 4 GiB and must become RF64); an M4A, written in fragments, is readable as it is and is
// rewritten as a plain M4A (finalizeM4a), as every finished compressed take is. Nothing
// here deletes or shortens a take: only the marker is removed, once the take is repaired.

#include <QList>
#include <QString>
#include <cstdint>

struct RecoveredTake {
    QString mainPath;
    QString safetyPath;    // empty when the take had no safety copy
    bool repaired = false; // both files are readable now
    QString problem;       // why not, when not
};

namespace RecordingRecovery {

// "rec-1.m4a" → "rec-1.safety.wav", in the same folder.
QString safetyCopyPath(const QString& mainPath);
QString markerPath(const QString& mainPath);
// Writes the marker of a take that starts; returns its path (empty when it could not be written: the take
// runs anyway).
QString writeMarker(const QString& mainPath, const QString& safetyPath);
void removeMarker(const QString& markerPath);

// The takes in `folder` whose marker survived, oldest first.
QList<RecoveredTake> unfinishedTakes(const QString& folder);
// Repairs the files of every unfinished take in `folder` and removes the markers of those repaired.
QList<RecoveredTake> recoverUnfinishedTakes(const QString& folder);

// Rewrites a growing (fragmented) M4A as a plain one with its packets unchanged, so that readers drop the
// encoder's priming and the take lines up sample for sample with its safety copy. Reads what is readable
// (a killed take's last, unfinished fragment is left out), writes "<path>.part" beside it and renames it
// over `path` only when whole. Returns false, leaving `path` as it was, when that fails.
bool finalizeM4a(const QString& path, QString* problem = nullptr);

// Rewrites the sizes in the header of a WAV (RIFF or RF64) so that it states every whole frame that
// follows its data chunk's start on disk, turning a RIFF into RF64 when that exceeds 4 GiB. Returns the
// frames it now states, or −1 when the file is no WAV this can repair (it is then left as it was).
int64_t repairWav(const QString& path, QString* problem = nullptr);

} // namespace RecordingRecovery
