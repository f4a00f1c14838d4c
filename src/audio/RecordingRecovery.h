#pragma once

// Takes left behind by a recording that never ended (the process was killed, the power failed), and the
// choice of the file that holds a take's audio.
//
// While a take runs, a marker file "<main file>.recording" sits beside it, naming the main file and the
// safety copy; the engine removes it when the take has ended and both files are finished. The files of a
// take are kept readable while they grow (their headers are brought up to date about once a second), so
// a take found with its marker is readable as it is, up to the last second or so. The repair at the next
// start (recoverUnfinishedTakes) brings each WAV header up to all the whole frames on disk (a header that
// states too few or no frames, a RIFF that outgrew 4 GiB and must become RF64); an M4A, written in fragments,
// is rewritten as a plain M4A from its whole fragments (finalizeM4a), as every finished compressed take is.
// When the main file holds no usable audio after that (a disk that filled before its first fragment), the
// safety copy is the take's audio, and the result says so.
//
// The repair opens only files that exist: a file removed meanwhile is skipped, never made again. Nothing
// here deletes or shortens a take: only the marker is removed, once the take's audio is readable or
// nothing of the take is left.

#include <QList>
#include <QString>
#include <cstdint>

// Which file of a take holds its audio.
enum class TakeAudio {
    mainFile,   // the main file, with every recorded channel
    safetyCopy, // the main file is unusable: the safety copy (the stereo mix) stands in for it
    none,       // neither file holds usable audio
};

struct RecoveredTake {
    QString mainPath;
    QString safetyPath;                 // empty when the take had no safety copy
    bool repaired = false;              // every file of the take that is left reads to its end now
    TakeAudio usable = TakeAudio::none; // the file that holds the take's audio (see usableAudio)
    QString problem;                    // what went wrong with a file of the take, when something did

    QString usablePath() const {
        return usable == TakeAudio::mainFile     ? mainPath
               : usable == TakeAudio::safetyCopy ? safetyPath
                                                 : QString();
    }
};

namespace RecordingRecovery {

// "rec-1.m4a" → "rec-1.safety.wav", in the same folder.
QString safetyCopyPath(const QString& mainPath);
QString markerPath(const QString& mainPath);
// Writes the marker of a take that starts; returns its path (empty when it could not be written: the take
// runs anyway).
QString writeMarker(const QString& mainPath, const QString& safetyPath);
void removeMarker(const QString& markerPath);

// The smallest size of a take file that counts as usable.
constexpr qint64 minimumUsableBytes = 8192;

// What the user is told when a take's audio comes from its safety copy.
QString safetyCopyNotice();

// Which file holds a take's audio: the main file when its writes stayed healthy and it is usable, else the
// safety copy when that is usable, else none. A file is usable when it holds at least minimumUsableBytes,
// opens as audio with frames and reads its last frames (a torn end does not).
TakeAudio usableAudio(const QString& mainPath, const QString& safetyPath, bool mainWritesHealthy);

// The takes in `folder` whose marker survived, oldest first.
QList<RecoveredTake> unfinishedTakes(const QString& folder);
// Repairs the files of every unfinished take in `folder`, chooses the file that holds each take's audio,
// and removes the markers of the takes whose files all read, or whose audio one of them holds, or whose
// files are all gone.
QList<RecoveredTake> recoverUnfinishedTakes(const QString& folder);

// Rewrites a growing (fragmented) M4A as a plain one with its packets unchanged, so that readers drop the
// encoder's priming and the take lines up sample for sample with its safety copy. Copies the packets of
// its whole fragments (a last fragment cut short by a kill or a full disk is left out), writes
// "<path>.part" beside it and puts it in place of `path` only when whole, and only while `path` exists.
// Returns false, leaving `path` as it was, when that fails.
bool finalizeM4a(const QString& path, QString* problem = nullptr);

// The size of the part of a fragmented MP4 that holds whole boxes only, without a last fragment whose
// media data is cut short: what a reader can read in full. 0 when not even the movie header is whole.
int64_t wholeFragmentsSize(const QString& path);

// Rewrites the sizes in the header of a WAV (RIFF or RF64) so that it states every whole frame that
// follows its data chunk's start on disk, turning a RIFF into RF64 when that exceeds 4 GiB. Returns the
// frames it now states, or −1 when the file is missing or no WAV this can repair (it is then left as it
// was).
int64_t repairWav(const QString& path, QString* problem = nullptr);

} // namespace RecordingRecovery
