/*
 * Converts the channel mode to and from the string kept in the store and reads and writes the
 * recording preferences, falling back to micsOnly, compressed and 24-bit when a key is missing or
 * malformed. The channel helpers build on one another: micChannels gives the candidate
 * microphones, enabledMicChannels filters them by the stored set, recordedChannelCount chooses by
 * mode, and estimatedGBPerHour turns that count into a size.
 */
#include "audio/RecordingSettings.h"

#include <algorithm>

namespace RecordingChannelModes {

QList<RecordingChannelMode> allCases() {
    return {RecordingChannelMode::all, RecordingChannelMode::micsOnly, RecordingChannelMode::stereoMix};
}

QString rawValue(RecordingChannelMode mode) {
    switch (mode) {
    case RecordingChannelMode::all:
        return QStringLiteral("all");
    case RecordingChannelMode::micsOnly:
        return QStringLiteral("micsOnly");
    case RecordingChannelMode::stereoMix:
        return QStringLiteral("stereoMix");
    }
    // Reached only for a value outside the three enumerators; it gets micsOnly's string, the same
    // mode channelMode falls back to.
    return QStringLiteral("micsOnly");
}

// An exact, case-sensitive match against each raw value in turn: "MicsOnly" or "" gives no mode.
std::optional<RecordingChannelMode> fromRawValue(const QString& raw) {
    for (RecordingChannelMode mode : allCases()) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

} // namespace RecordingChannelModes

namespace RecordingSettings {

RecordingChannelMode channelMode(const Preferences& store) {
    const std::optional<QString> raw = store.stringValue(channelModeKey);
    // A missing key and an unknown string both end as micsOnly.
    return raw ? RecordingChannelModes::fromRawValue(*raw).value_or(RecordingChannelMode::micsOnly)
               : RecordingChannelMode::micsOnly;
}

void setChannelMode(RecordingChannelMode mode, Preferences& store) {
    store.setString(channelModeKey, RecordingChannelModes::rawValue(mode));
}

QSet<int> enabledMics(const Preferences& store) {
    const std::optional<QVariantList> list = store.arrayValue(enabledMicsKey);
    if (!list) {
        return {};
    }
    QSet<int> mics;
    for (const QVariant& v : *list) {
        // Only whole numbers count; one entry of another type makes the array no choice at all.
        if (v.typeId() != QMetaType::LongLong && v.typeId() != QMetaType::Int) {
            return {};
        }
        // A number listed twice counts once in the set.
        mics.insert(int(v.toLongLong()));
    }
    return mics;
}

void setEnabledMics(const QSet<int>& mics, Preferences& store) {
    // Sorted because a QSet's iteration order is not fixed, so the same set is always stored the
    // same way.
    QList<int> sorted(mics.begin(), mics.end());
    std::sort(sorted.begin(), sorted.end());
    QVariantList list;
    for (int m : sorted) {
        // Stored as a LongLong so that enabledMics accepts every entry when it reads the array
        // back.
        list.append(QVariant::fromValue<qlonglong>(m));
    }
    store.setValue(enabledMicsKey, list);
}

bool useCompressed(const Preferences& store) {
    return store.boolValue(compressedKey).value_or(true);
}

bool bitDepth16(const Preferences& store) {
    return store.boolValue(bitDepth16Key).value_or(false);
}

QList<int> micChannels(int inputChannels) {
    QList<int> channels;
    // Example: 0 inputs gives [0], 2 gives [0, 1], 8 gives [0, 1, 2, 3].
    const int n = std::min(std::max(inputChannels, 1), 4);
    for (int i = 0; i < n; ++i) {
        channels.append(i);
    }
    return channels;
}

QList<int> enabledMicChannels(int inputChannels, const Preferences& store) {
    const QList<int> candidates = micChannels(inputChannels);
    const QSet<int> stored = enabledMics(store);
    QList<int> picked;
    for (int c : candidates) {
        if (stored.contains(c)) {
            picked.append(c);
        }
    }
    // Example with 2 inputs: stored {1, 3} gives [1]; stored {5} matches no candidate and falls
    // back to [0, 1].
    return !stored.isEmpty() && !picked.isEmpty() ? picked : candidates;
}

int recordedChannelCount(RecordingChannelMode mode, int inputChannels, const Preferences& store) {
    switch (mode) {
    case RecordingChannelMode::all:
        // Every input is counted here, with no limit of four.
        return std::max(inputChannels, 1);
    case RecordingChannelMode::micsOnly:
        return int(enabledMicChannels(std::max(inputChannels, 1), store).size());
    case RecordingChannelMode::stereoMix:
        return 2;
    }
    return 2;
}

double estimatedGBPerHour(int inputChannels, double sampleRate, const Preferences& store) {
    const double channels = recordedChannelCount(channelMode(store), inputChannels, store);
    double bytesPerSecond = 0;
    if (useCompressed(store)) {
        // 96000 bits per second per channel, whatever the sample rate: 2 channels give 24000
        // bytes/s, 86.4 MB/h, about 0.08 GiB.
        bytesPerSecond = channels * 96000.0 * 0.125;
    } else {
        // Example: 48000 Hz, 2 channels, 24-bit gives 288000 bytes/s, about 0.97 GiB per hour.
        bytesPerSecond = sampleRate * channels * (bitDepth16(store) ? 2.0 : 3.0);
    }
    return bytesPerSecond * 3600.0 / 1073741824.0;
}

} // namespace RecordingSettings
