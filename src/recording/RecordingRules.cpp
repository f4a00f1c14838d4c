/*
 * Turns stored preferences, the project and the input channel count into what the recording
 * screens show and save. The file name and size estimate both depend on writesCompressed. Channel
 * names come from namingStrips, which falls back to default strips. mainTakeTrack, laneLabels and
 * the microphone lists all build on channelName. The cue helpers count and append cue markers, and
 * laneBars lays the newest level values out as rectangles right-aligned in a lane. Nothing keeps
 * state; the functions taking a Preferences read it on each call, so results follow setting
 * changes.
 */
#include "recording/RecordingRules.h"

#include <algorithm>
#include <cmath>

namespace RecordingRules {

// A take is compressed only when compression is on and the recorded channel count is below 3. For
// example, a 4-channel input whose mode records 2 channels is compressed when the setting is on.
bool writesCompressed(int inputChannels, const Preferences& store) {
    const int channels =
        RecordingSettings::recordedChannelCount(RecordingSettings::channelMode(store), inputChannels, store);
    return RecordingSettings::useCompressed(store) && channels < 3;
}

QString takeFileName(const QDateTime& now, int inputChannels, const Preferences& store) {
    // A time of 12:30:05 becomes 12-30-05, so the name holds no ':'.
    QString stamp = now.toUTC().toString(Qt::ISODate);
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    return QStringLiteral("rec-") + stamp +
           (writesCompressed(inputChannels, store) ? QStringLiteral(".m4a") : QStringLiteral(".wav"));
}

double estimatedGBPerHour(int inputChannels, double sampleRate, const Preferences& store) {
    // Clamping to 1 lets a zero or negative channel count still estimate one channel.
    const int n = std::max(inputChannels, 1);
    const double channels =
        RecordingSettings::recordedChannelCount(RecordingSettings::channelMode(store), n, store);
    // AAC is 96000 bit/s × 0.125 = 12000 bytes per second per channel. PCM is rate × channels ×
    // bytes per sample, e.g. 48000 × 2 × 3 = 288000 B/s, which × 3600 ÷ 2^30 ≈ 0.97 GB per hour.
    const double bytesPerSecond =
        writesCompressed(n, store)
            ? channels * 96000.0 * 0.125
            : sampleRate * channels * (RecordingSettings::bitDepth16(store) ? 2.0 : 3.0);
    return bytesPerSecond * 3600.0 / 1073741824.0;
}

QString estimateLine(double gigabytesPerHour, int channels) {
    return QStringLiteral("約 ") + QString::asprintf("%.1f", gigabytesPerHour) + QStringLiteral(" GB/時(") +
           QString::number(channels) + QStringLiteral("ch入力時)");
}

QList<ChannelStrip> namingStrips(const CorvaleProject& project, int channelCount) {
    // Stored strips are used as they are, even when there are fewer than channelCount; channelName
    // names the rest.
    return project.mixerStrips ? *project.mixerStrips
                               : ChannelStrip::defaultStrips(std::max(channelCount, 0));
}

QString channelName(const QList<ChannelStrip>& strips, int channel) {
    if (channel >= 0 && channel < strips.size()) {
        return strips[channel].name;
    }
    // Any index outside the strips, including a negative one, gets a 1-based label: channel 5
    // without a strip becomes "CH 6".
    return QStringLiteral("CH ") + QString::number(channel + 1);
}

QStringList channelNames(const QList<ChannelStrip>& strips, const QList<int>& channels) {
    QStringList names;
    for (int c : channels) {
        names.append(channelName(strips, c));
    }
    return names;
}

QString takeTrackName(int trackCount, bool fromSafetyCopy) {
    QString name = QStringLiteral("収録 ") + QString::number(trackCount + 1);
    if (fromSafetyCopy) {
        name += QStringLiteral("(予備音声)");
    }
    return name;
}

TakeTrack mainTakeTrack(const CorvaleProject& project, int inputChannelCount,
                        const QList<int>& recordedChannels, RecordingChannelMode mode,
                        const Preferences& store) {
    TakeTrack track;
    // The number counts the existing tracks, so a project with 3 tracks gets "収録 4".
    track.name = takeTrackName(int(project.tracks.size()), false);
    if (!recordedChannels.isEmpty()) {
        track.micNames = channelNames(namingStrips(project, inputChannelCount), recordedChannels);
        // Only this branch sets micNames; the kinds chosen by mode below leave it empty.
        track.kind = recordedChannels.size() >= 2 ? TrackKind::multichannel : TrackKind::mic;
        return track;
    }
    switch (mode) {
    case RecordingChannelMode::all:
        track.kind = inputChannelCount > 2 ? TrackKind::multichannel : TrackKind::stereoMix;
        break;
    case RecordingChannelMode::micsOnly:
        track.kind = RecordingSettings::enabledMicChannels(inputChannelCount, store).size() > 2
                         ? TrackKind::multichannel
                         : TrackKind::stereoMix;
        break;
    case RecordingChannelMode::stereoMix:
        track.kind = TrackKind::stereoMix;
        break;
    }
    return track;
}

TakeTrack safetyTakeTrack(const CorvaleProject& project) {
    return {takeTrackName(int(project.tracks.size()), true), TrackKind::stereoMix, std::nullopt};
}

QList<int> laneChannels(int inputChannelCount, const Preferences& store) {
    const int n = inputChannelCount;
    // Inputs of 5 to 11 or more than 12 channels get lanes for their first six channels (8 in →
    // 0…5, 5 in → 0…4). Inputs of up to 4 channels, or exactly 12, get the enabled microphones.
    if (n > 4 && n != 12) {
        QList<int> channels;
        for (int c = 0; c < std::min(n, 6); ++c) {
            channels.append(c);
        }
        return channels;
    }
    return RecordingSettings::enabledMicChannels(n, store);
}

QStringList laneLabels(const CorvaleProject& project, int inputChannelCount, const QList<int>& channels) {
    return channelNames(namingStrips(project, inputChannelCount), channels);
}

QList<MicChoice> pairingMics(const CorvaleProject& project, int inputChannelCount) {
    const int m = std::max(inputChannelCount, 1);
    const QList<ChannelStrip> strips = namingStrips(project, m);
    // Pairing ignores which microphones are enabled and offers at most the first four channels.
    const int count = inputChannelCount == 12 ? 4 : std::min(m, 4);
    QList<MicChoice> mics;
    for (int c = 0; c < count; ++c) {
        mics.append({c, channelName(strips, c)});
    }
    return mics;
}

QList<MicChoice> selectableMics(const CorvaleProject& project, int inputChannelCount) {
    const int m = std::max(inputChannelCount, 1);
    const QList<ChannelStrip> strips = namingStrips(project, m);
    QList<MicChoice> mics;
    for (int c = 0; c < std::min(m, 4); ++c) {
        mics.append({c, channelName(strips, c)});
    }
    return mics;
}

bool micIsOn(const QSet<int>& enabledMics, int index) {
    // An empty set means nothing has been stored yet, so every microphone counts as on.
    return enabledMics.isEmpty() || enabledMics.contains(index);
}

std::optional<QSet<int>> toggledMics(const QSet<int>& enabledMics, const QList<MicChoice>& selectable,
                                     int index, bool on) {
    QSet<int> result = enabledMics;
    // The empty "all on" set is expanded to every selectable mic first, so switching one off keeps
    // the others on: with 4 selectable, turning 2 off in {} gives {0, 1, 3}.
    if (result.isEmpty()) {
        for (const MicChoice& mic : selectable) {
            result.insert(mic.index);
        }
    }
    if (on) {
        result.insert(index);
    } else {
        result.remove(index);
    }
    // An empty result would read back as "all on" in micIsOn, so switching off the last microphone
    // gives nullopt instead.
    if (result.isEmpty()) {
        return std::nullopt;
    }
    return result;
}

int cueCount(const CorvaleProject& project) {
    // Only cue markers are counted; markers of any other kind are ignored.
    return int(std::count_if(project.markers.begin(), project.markers.end(),
                             [](const Marker& m) { return m.kind == MarkerKind::cue; }));
}

QString nextCueLabel(const CorvaleProject& project) {
    return QStringLiteral("Clap ") + QString::number(cueCount(project) + 1);
}

void addCue(CorvaleProject& project, double time) {
    Marker marker;
    marker.time = time;
    // The label is taken before the append, so a project with 2 cues gets "Clap 3".
    marker.label = nextCueLabel(project);
    marker.kind = MarkerKind::cue;
    project.markers.append(marker);
    // A stable sort keeps insertion order among equal times, so a new cue at an existing time
    // lands after the older markers.
    std::stable_sort(project.markers.begin(), project.markers.end(),
                     [](const Marker& a, const Marker& b) { return a.time < b.time; });
}

QString cueButtonTitle(const CorvaleProject& project) {
    const int n = cueCount(project);
    return n > 0 ? QStringLiteral("目印(") + QString::number(n) + QStringLiteral(")")
                 : QStringLiteral("ここに目印");
}

double videoOffset(std::optional<double> audioStartedAt, std::optional<double> clipStartedAt) {
    // Non-finite times count as unknown too. With audio at 100.0 and the clip at 100.5, the result
    // is −0.5.
    if (!audioStartedAt || !clipStartedAt || !std::isfinite(*audioStartedAt) ||
        !std::isfinite(*clipStartedAt)) {
        return 0;
    }
    return *audioStartedAt - *clipStartedAt;
}

namespace {
qint64 wholeSeconds(double seconds) {
    // Non-finite input gives 0; trunc cuts toward zero, so 59.9 gives 59.
    return std::isfinite(seconds) ? qint64(std::trunc(seconds)) : 0;
}
} // namespace

QString formatHMS(double seconds) {
    const qint64 t = wholeSeconds(seconds);
    // For example, 3725.9 s becomes 3725, which prints as "01:02:05".
    return QString::asprintf("%02lld:%02lld:%02lld", t / 3600, (t % 3600) / 60, t % 60);
}

QString formatMS(double seconds) {
    const qint64 t = wholeSeconds(seconds);
    return QString::asprintf("%02lld:%02lld", t / 60, t % 60);
}

QString deviceChannelsLine(int inputChannelCount) {
    return QString::number(inputChannelCount) + QStringLiteral("ch 入力 / モニタリング中");
}

LaneBars laneBars(const QList<float>& values, double windowSeconds, double pointsPerSecond, double width,
                  double height) {
    LaneBars out;
    // The lane holds window × rate slots, with the rate at least 1, e.g. 10 s × 20 = 200 slots. A
    // zero, negative or non-finite product draws nothing.
    const double points = windowSeconds * std::max(pointsPerSecond, 1.0);
    const qint64 n = std::isfinite(points) && points > 0 ? qint64(std::trunc(points)) : 0;
    if (n <= 0 || values.isEmpty()) {
        return out;
    }
    // Only the newest k values are drawn, and step is width ÷ n, so a short history sits against
    // the right edge. For example, 50 values in 200 slots over a width of 400 give a step of 2 and
    // x0 = 300.
    const qint64 k = std::min<qint64>(n, values.size());
    const qsizetype first = values.size() - k;
    const double step = width / double(n);
    const double x0 = width - step * double(k);
    // Bars are half a point narrower than the step to leave a gap, but never narrower than 0.5.
    const double barWidth = std::max(step - 0.5, 0.5);
    out.bars.reserve(k);
    for (qint64 i = 0; i < k; ++i) {
        // Levels are boosted by 2.2 and capped at 1. Each bar is at least 1 point high, so silence
        // still shows, and bars are centred vertically.
        const float a = std::min(values[first + i] * 2.2f, 1.0f);
        const double h = std::max(height * double(a), 1.0);
        out.bars.append(QRectF(x0 + step * double(i), height / 2 - h / 2, barWidth, h));
    }
    // The marker is set only on this path, where at least one bar was drawn. It is a 1.5-wide line
    // at the right edge.
    out.marker = QRectF(width - 1.5, 0, 1.5, height);
    return out;
}

} // namespace RecordingRules
