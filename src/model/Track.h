#pragma once

// One audio file of the package's "Audio" folder that the project plays.

#include "model/ChannelStrip.h"
#include "model/JsonRecord.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

enum class TrackKind {
    mic,
    soundPad,
    stereoMix,    // a two-channel mix; also the kind of imported audio
    multichannel, // more than two channels
};
template <> struct JsonEnumCases<TrackKind> {
    static constexpr std::array names{"mic", "soundPad", "stereoMix", "multichannel"};
};

struct Track {
    QUuid id = newRecordID();
    QString name;
    QString fileName; // in the package's "Audio" folder
    TrackKind kind = TrackKind::mic;
    bool isMuted = false;
    double gain = 1.0;
    std::optional<int> channelCount;             // when it could be read
    std::optional<QList<ChannelStrip>> channels; // strips kept with the track
    std::optional<QStringList> micNames;         // microphone names by channel
    std::optional<QString> denoisedFromFileName; // the file this noise-reduced copy was made from

    static Track fromJson(const JsonObjectReader& r);
    void toJson(JsonObjectWriter& w) const;
    friend bool operator==(const Track&, const Track&) = default;
};
