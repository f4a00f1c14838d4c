#pragma once

// The hand-over from an audio export to publishing: the exported file, a suggested title, the notes, the
// programme's length and its chapters. The shows panel only reads it.

#include "hosting/HostingRecords.h"

#include <QList>
#include <QString>

struct PendingEpisode {
    // The exported audio file (WAV or M4A) to upload.
    QString audioFilePath;
    // Fills the episode title field; may be empty.
    QString suggestedTitle;
    QString notes;
    double durationSec = 0;
    // Starts in seconds from the beginning of the exported audio.
    QList<HostingChapter> chapters;
};
