#pragma once

// The whole state of one project: a plain value, stored as the package file "project.json". Every screen
// takes a copy, changes it and hands it back through the document.
//
// Every key is optional on reading and takes the value of a new project; the only migration is that a
// project without "mixerStrips" takes the strips of its first track.

#include "model/BGMClip.h"
#include "model/BlockGroup.h"
#include "model/ChannelStrip.h"
#include "model/JsonRecord.h"
#include "model/Marker.h"
#include "model/PlannedTopic.h"
#include "model/Track.h"
#include "model/TranscriptBlock.h"
#include "model/VideoDesign.h"
#include "model/VideoExportOptions.h"
#include "model/VideoTrack.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

struct CorvaleProject {
    QString name = QStringLiteral("New Project"); // export file names are made from it
    double sampleRate = 48000;
    QList<Track> tracks;           // the package's "Audio" files, in the order added
    QList<TranscriptBlock> blocks; // the edit list, in programme order
    QList<Marker> markers;
    QString transcriptionLanguage = QStringLiteral("ja");
    double masterGain = 1.0;
    // Absent until set up; readers then use ChannelStrip::defaultStrips.
    std::optional<QList<ChannelStrip>> mixerStrips;
    QList<BlockGroup> groups;
    QString showTheme; // what the topic planner works from
    QList<PlannedTopic> plannedTopics;
    QList<BGMClip> bgm;
    QList<VideoTrack> videoTracks;
    VideoExportOptions videoExport;
    VideoDesign videoDesign;
    bool normalizeLoudness = false;

    static CorvaleProject fromJson(const JsonObjectReader& r);
    void toJson(JsonObjectWriter& w) const;

    // "project.json" text: keys sorted, compact (the document's save) or pretty (a new package).
    // Throws JsonEncodingError for a value JSON cannot hold; nothing is produced then.
    QByteArray toJsonData(JsonFormatting formatting = JsonFormatting::compact) const;
    // Throws JsonDecodingError; no partial project is produced.
    static CorvaleProject fromJsonData(QByteArrayView data);

    friend bool operator==(const CorvaleProject&, const CorvaleProject&) = default;
};
