#pragma once

// A named snapshot of channel strips and master gain that the user can apply to any project.

#include "model/ChannelStrip.h"
#include "model/JsonRecord.h"

#include <QList>
#include <QString>
#include <QUuid>

struct MixerMemory {
    QUuid id = newRecordID();
    QString name;
    int channelCount = 0; // input channels of the project it was saved from
    QList<ChannelStrip> strips;
    double masterGain = 1.0;

    static MixerMemory fromJson(const JsonObjectReader& r);
    void toJson(JsonObjectWriter& w) const;
    friend bool operator==(const MixerMemory&, const MixerMemory&) = default;
};
