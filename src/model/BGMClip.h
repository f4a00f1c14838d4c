#pragma once

// A piece of background music on the edited timeline (the programme as played, after cuts).

#include "model/JsonRecord.h"

#include <QString>
#include <QUuid>

struct BGMClip {
    QUuid id = newRecordID();
    QString name;
    QString fileName;          // in the package's "Audio" folder
    double startTime = 0;      // seconds on the edited timeline
    double duration = 0;       // seconds on the edited timeline
    double sourceDuration = 0; // length of the music file
    double gain = 1.0;         // linear
    double fadeIn = 0;         // seconds
    double fadeOut = 0;        // seconds
    bool isMuted = false;
    bool loops = false;    // the file repeats to fill a clip longer than the file
    double duckAmount = 0; // how far the clip is lowered under speech; 0 = not at all

    static BGMClip fromJson(const JsonObjectReader& r);
    void toJson(JsonObjectWriter& w) const;
    friend bool operator==(const BGMClip&, const BGMClip&) = default;
};
