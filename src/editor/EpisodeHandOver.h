#pragma once

// The controller's result of an audio export for publishing: the file, the suggested title, the notes and
// the chapters on the edited programme's time.
//
// Why this stays here: the controller (built before the hosting screens) makes it from the project; the
// project window (src/workspace) turns it into the hosting screens' PendingEpisode when the user publishes.

#include <QList>
#include <QString>

// An exported programme handed to the hosting screens for publishing.
struct EpisodeHandOver {
    struct Chapter {
        double start = 0; // seconds of the edited programme
        QString title;
        friend bool operator==(const Chapter&, const Chapter&) = default;
    };
    QString audioFilePath;
    QString suggestedTitle; // the project's name, empty for "New Project"
    QString notes;          // the show theme, then one line per chapter
    double durationSec = 0; // the kept blocks longer than 0.01 s
    QList<Chapter> chapters;
};
