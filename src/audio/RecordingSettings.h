#pragma once

// The user's recording choices, kept in the preferences store, and what a take derives from them: which
// input channels it records and how large it grows.
//
// Nothing is cached: every read goes to the store at the moment of the call and every write goes there at
// once. Every member takes the store to use; the default is the current user's (Preferences::shared()).

#include "platform/Preferences.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// The three ways a take can use the input channels, in this order.
enum class RecordingChannelMode {
    all,       // every input channel
    micsOnly,  // the enabled microphone channels, at most four
    stereoMix, // the two-channel mix made by the project's channel strips
};

namespace RecordingChannelModes {
// All cases, in order.
QList<RecordingChannelMode> allCases();
QString rawValue(RecordingChannelMode mode);
// No mode for a string that is none of the three raw values.
std::optional<RecordingChannelMode> fromRawValue(const QString& raw);
} // namespace RecordingChannelModes

namespace RecordingSettings {

inline const QString channelModeKey = QStringLiteral("recordingChannelMode");
inline const QString enabledMicsKey = QStringLiteral("recordingEnabledMics");
inline const QString compressedKey = QStringLiteral("recordingCompressed");
inline const QString bitDepth16Key = QStringLiteral("recordingBitDepth16");

// micsOnly when the key is missing or holds anything but a raw value.
RecordingChannelMode channelMode(const Preferences& store = Preferences::shared());
void setChannelMode(RecordingChannelMode mode, Preferences& store = Preferences::shared());

// Input channel indices from 0; empty when the key is missing or is not an array of integers.
QSet<int> enabledMics(const Preferences& store = Preferences::shared());
// Stored as an array sorted ascending.
void setEnabledMics(const QSet<int>& mics, Preferences& store = Preferences::shared());

// True when the key is missing or does not hold a Bool.
bool useCompressed(const Preferences& store = Preferences::shared());
// The "recordingBitDepth16" preference: false (24-bit) when missing.
bool bitDepth16(const Preferences& store = Preferences::shared());

// The candidate microphones: 0 … min(max(n, 1), 4) − 1.
QList<int> micChannels(int inputChannels);
// The candidates that are enabled, ascending; all candidates when none is (or nothing is stored).
QList<int> enabledMicChannels(int inputChannels, const Preferences& store = Preferences::shared());
// The channel count a take of `inputChannels` inputs records in `mode`.
int recordedChannelCount(RecordingChannelMode mode, int inputChannels,
                         const Preferences& store = Preferences::shared());
// Gigabytes (2^30 bytes) per hour of a take with the stored choices. The compressed rate applies whenever
// compression is on, also where a take of three or more channels is recorded as PCM.
double estimatedGBPerHour(int inputChannels, double sampleRate,
                          const Preferences& store = Preferences::shared());

} // namespace RecordingSettings
