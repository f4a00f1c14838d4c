#pragma once

// The release notes built into the program, and which of them the user has not seen yet.
//
// Every note belongs to one build number (the program's integer build, set by CMake). The same number is
// the clock of the guided tours: a note whose build changed the flow the tours teach resets them
// (OrientationManager). The home window shows pending() in the what's-new sheet and, when the sheet
// closes, stores the current build as seen ("whatsNewSeenBuild").

#include <QList>
#include <QString>
#include <optional>

class Preferences;

struct WhatsNewItem {
    QString icon; // symbol name of the icon table
    QString text;
};

struct WhatsNewEntry {
    qint64 build = 0;
    QString title;
    QList<WhatsNewItem> items;
    bool resetsOrientation = false;
};

namespace WhatsNew {

inline const QString seenBuildKey = QStringLiteral("whatsNewSeenBuild");

// Newest first; builds strictly descend.
const QList<WhatsNewEntry>& entries();
// The running program's build number (0 when it does not read as a whole integer).
qint64 currentBuild();
// An optional sign and ASCII digits, nothing else, within 64 bits; anything else gives 0.
qint64 parseBuildNumber(const QString& text);

// The notes to show: none below build 1 or when seen ≥ current; on a first run (seen 0) only the current
// build's note; otherwise every note newer than seen up to the current build, newest first.
QList<WhatsNewEntry> pending(qint64 currentBuild, qint64 seenBuild);
QList<WhatsNewEntry> pending(const Preferences& preferences);
// What the home window does when the sheet closes.
void markSeen(Preferences& preferences);

} // namespace WhatsNew
