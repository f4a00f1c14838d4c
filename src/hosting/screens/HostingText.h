#pragma once

// The texts and checks of the hosting screens, worked out without any widget.
//
// Characters are counted as the user sees them (grapheme clusters). Blanks are the space separators of
// Unicode (category Zs, the ideographic space included) and the character tabulation; line breaks are not
// blanks. Every length and trimming rule of the screens goes through these helpers.

#include "hosting/HostingRecords.h"

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace HostingText {

// ---- Characters and blanks ----
int graphemeCount(const QString& text);
// The first `count` characters (all of the text when it is shorter).
QString graphemePrefix(const QString& text, int count);
bool isBlank(char32_t c);
// `text` without blanks at either end.
QString trimBlanks(const QString& text);

// ---- Form checks ----
// A feed ID as sent: the typed text with blanks trimmed, lower-cased.
QString normalizedSlug(const QString& typed);
// Whether a normalised feed ID may be sent: 3 to 63 of a-z, 0-9 and "-", starting and ending with a
// letter or digit.
bool isAcceptableSlug(const QString& normalized);
// The import form's address as sent: the typed text with blanks trimmed.
QString normalizedFeedAddress(const QString& typed);
// Whether the typed address may be sent: it begins with "http" as typed and, trimmed, parses as an http or
// https address with a host.
bool isImportAddress(const QString& typed);
// An invite code as sent: blanks trimmed.
QString normalizedInviteCode(const QString& typed);
// Exactly 8 characters after trimming.
bool isInviteCode(const QString& typed);
// A title that is not blank (line breaks alone count as blank too: they cannot be a title).
bool isPublishableTitle(const QString& title);

// ---- Times ----
// Hours, minutes and seconds as "%02d:%02d:%02d", truncated toward zero; "--:--:--" for a length that is
// not finite or does not fit.
QString formatDuration(double seconds);
// An episode's length: hours and minutes ("1時間2分", "2時間", "45分"), a minute at least, minutes rounded.
QString shortDuration(double seconds);
// The dashboard's total: "0" under a second, seconds under a minute ("59秒"), else hours and minutes.
QString heroDuration(double seconds);

// ---- Episodes and members ----
// The episodes newest first: by pubDate compared by code point, descending, stable for equal texts.
QList<RemoteEpisode> displayOrder(const QList<RemoteEpisode>& episodes);
// The first 10 characters of a pubDate.
QString episodeDate(const QString& pubDate);
// A member as the team card shows it: the first 8 characters of the identifier and "…".
QString memberLabel(const QString& sub);

// ---- Account ----
// A byte count in decimal multiples with its unit ("0 バイト", "532 KB", "1.2 MB", "10.74 GB").
QString byteCount(qint64 bytes);
// Used over limit in percent, truncated; nothing when the limit is below 1.
std::optional<int> storagePercent(qint64 used, qint64 limit);
// Used over limit, at most 1 (0 when the limit is below 1).
double storageFraction(qint64 used, qint64 limit);
// Whether the gauge turns to its warning colours (more than 90 % used).
bool storageNearlyFull(qint64 used, qint64 limit);
QString cloudChip(std::optional<int> remainingMinutes);
std::optional<QString> cloudNote(std::optional<int> usedMinutes, std::optional<int> limitMinutes);
// "<version> (<build>)", with "1.0" and "-" for a missing part.
QString appVersion(const QString& version, const QString& build);
// The version of this build.
QString appVersion();

// ---- Service ----
// The host of the hosting service's address (empty when the setting is unusable).
QString serviceHost();
// "<host>/feed/<slug>.xml", as the dashboard's feed line shows it.
QString feedLine(const QString& slug);
// The create form's warning, naming the service's host.
QString slugWarning();

// ---- Show information ----
struct Choice {
    QString value;
    QString label;
};
const QList<Choice>& languages();
const QList<Choice>& categories();
// The category when it is one of the table's values, else "Society & Culture".
QString knownCategoryOr(const QString& category);
// "image/png" for a ".png" file in any case, else "image/jpeg".
QString artworkMimeType(const QString& path);

// ---- Directory sites ----
struct DirectorySite {
    QString title;
    QString url;
};
const QList<DirectorySite>& directorySites();

} // namespace HostingText
