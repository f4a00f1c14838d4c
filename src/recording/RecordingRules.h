#pragma once

// The rules of the recording screens that need no screen: the take's file name, channel names, the track a
// take becomes, the level lanes and their bars, the microphones offered in the sheets, the size estimate,
// camera offsets and the time texts.
//
// Threads: any; pure functions (those taking a Preferences read it at the call).

#include "audio/RecordingSettings.h"
#include "model/ChannelStrip.h"
#include "model/CorvaleProject.h"
#include "model/Track.h"

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

namespace RecordingRules {

// --- The take file -----------------------------------------------------------------------------------
// True when the engine writes the take as AAC: compression is on and fewer than three channels are
// recorded for an input of `inputChannels` in the stored mode.
bool writesCompressed(int inputChannels, const Preferences& store = Preferences::shared());
// "rec-" + the UTC time in ISO 8601 with every ":" as "-" + ".m4a" or ".wav" (the format really written).
QString takeFileName(const QDateTime& now, int inputChannels,
                     const Preferences& store = Preferences::shared());
// Gigabytes (2^30 bytes) per hour of a take with the stored choices, in the format really written: AAC at
// 96 kbit/s per channel only where the take is compressed, otherwise PCM at the bit depth.
double estimatedGBPerHour(int inputChannels, double sampleRate,
                          const Preferences& store = Preferences::shared());
// "約 1.2 GB/時(4ch入力時)".
QString estimateLine(double gigabytesPerHour, int channels);

// --- Channels ----------------------------------------------------------------------------------------
// The strips that name channels: the project's stored strips, else the defaults for `channelCount`.
QList<ChannelStrip> namingStrips(const CorvaleProject& project, int channelCount);
// The name of input channel `channel` (from 0): the strip's name, or "CH " + (channel + 1).
QString channelName(const QList<ChannelStrip>& strips, int channel);
QStringList channelNames(const QList<ChannelStrip>& strips, const QList<int>& channels);

// The track a take becomes.
struct TakeTrack {
    QString name;
    TrackKind kind = TrackKind::stereoMix;
    std::optional<QStringList> micNames;
};
// "収録 " + N, N = `trackCount` + 1; "(予備音声)" appended for the safety copy.
QString takeTrackName(int trackCount, bool fromSafetyCopy);
// The track of a main file: the recorded channels name it (mic for one, multichannel for more); without
// recorded channels the mode chooses the kind and there are no names.
TakeTrack mainTakeTrack(const CorvaleProject& project, int inputChannelCount,
                        const QList<int>& recordedChannels, RecordingChannelMode mode,
                        const Preferences& store = Preferences::shared());
TakeTrack safetyTakeTrack(const CorvaleProject& project);

// --- Lanes and sheets ----------------------------------------------------------------------------------
// The input channels that get a level lane (at most six for inputs of 5 to 11 channels, the enabled
// microphones otherwise).
QList<int> laneChannels(int inputChannelCount, const Preferences& store = Preferences::shared());
QStringList laneLabels(const CorvaleProject& project, int inputChannelCount, const QList<int>& channels);
// A microphone that can be chosen: its input channel and its name.
struct MicChoice {
    int index = 0;
    QString name;
    friend bool operator==(const MicChoice&, const MicChoice&) = default;
};
// The microphones offered for pairing with a camera (channels 0 to 3, never reduced to the enabled ones).
QList<MicChoice> pairingMics(const CorvaleProject& project, int inputChannelCount);
// The microphones switchable in the setup sheet: the first min(max(n, 1), 4) channels.
QList<MicChoice> selectableMics(const CorvaleProject& project, int inputChannelCount);
// A microphone switch of the setup sheet.
bool micIsOn(const QSet<int>& enabledMics, int index);
// The stored set after switching `index` on or off; nothing when that would leave no microphone on.
std::optional<QSet<int>> toggledMics(const QSet<int>& enabledMics, const QList<MicChoice>& selectable,
                                     int index, bool on);

// --- Cues ----------------------------------------------------------------------------------------------
int cueCount(const CorvaleProject& project);
// "Clap " + (cue markers + 1).
QString nextCueLabel(const CorvaleProject& project);
// Appends a cue at `time` and sorts the markers by time, keeping the order of equal times.
void addCue(CorvaleProject& project, double time);
// "目印(3)" with cues, "ここに目印" without.
QString cueButtonTitle(const CorvaleProject& project);

// --- Cameras -------------------------------------------------------------------------------------------
// Seconds into the video at which the audio starts: `audioStartedAt` − `clipStartedAt`, signed (a camera
// that started late gets a negative offset and keeps its delay); 0 when either is unknown.
double videoOffset(std::optional<double> audioStartedAt, std::optional<double> clipStartedAt);

// --- Texts ---------------------------------------------------------------------------------------------
// "%02d:%02d:%02d" of whole seconds cut toward zero; hours not capped.
QString formatHMS(double seconds);
// "%02d:%02d" of whole seconds; minutes not capped.
QString formatMS(double seconds);
// "2ch 入力 / モニタリング中".
QString deviceChannelsLine(int inputChannelCount);

// --- The level bars of one lane ------------------------------------------------------------------------
struct LaneBars {
    QList<QRectF> bars;           // oldest first
    std::optional<QRectF> marker; // the present-moment line at the right edge; absent when nothing is drawn
};
// The bars of the last `windowSeconds` of `values` drawn into `width` × `height`.
LaneBars laneBars(const QList<float>& values, double windowSeconds, double pointsPerSecond, double width,
                  double height);

} // namespace RecordingRules
