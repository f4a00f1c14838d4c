#pragma once

// The rules behind the live screens' texts and states, kept apart from the widgets so that they can be
// checked without a window: the connection window of a slot, the go-live screen's countdown, remaining
// and elapsed texts, its button label and status orb, the names of imported sounds, the day grouping and
// chip columns of the reservation screen, and the trimming of typed names and titles.

#include "hosting/LiveRecords.h"
#include "live/IcecastStreamer.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace LiveScreenRules {

// Seconds before the start from which a slot may connect.
inline constexpr qint64 leadSeconds = 300;

std::optional<QDateTime> slotStart(const LiveReservation& reservation);
// The start (or `now` when it does not parse) plus the slot's length.
QDateTime slotEnd(const LiveReservation& reservation, const QDateTime& now);
// From start − 300 s to start + length, both ends included; never when the start does not parse.
bool withinWindow(const LiveReservation& reservation, const QDateTime& now);

// "開始まで m:ss" under an hour, "開始まで h時間m分" from an hour, "放送できます" from the start, "" without
// a start.
QString countdownText(const LiveReservation& reservation, const QDateTime& now);
// "m:ss" to the slot's end, never below 0:00.
QString remainingText(const LiveReservation& reservation, const QDateTime& now);
// "m:ss" of the elapsed seconds (minutes not wrapped at 60).
QString elapsedText(double elapsed);
QString startButtonLabel(bool endedBySlot, bool within, bool hasGoneLive);
QString cautionNote(qint64 durationMin);
// The reservation's title, or "生放送".
QString titleOf(const LiveReservation& reservation);

enum class OrbColour { green, forest, red, orange };
struct OrbLook {
    OrbColour colour;
    QString icon;
    QString label;
    bool operator==(const OrbLook&) const = default;
};
OrbLook orbLook(IcecastStreamer::State state, bool within);

// The line under the orb when not live: "枠が終了しました", the in-window line, or the countdown.
QString orbStatusLine(const LiveReservation& reservation, const QDateTime& now, bool endedBySlot);

// An imported sound's preset name: the file name without its last extension.
QString presetName(const QString& filePath);

// ---- Reservation screen ----

struct DayGroup {
    QString day;
    QList<LiveSlot> slots_;
};
// Open slots grouped by the first space-separated piece of their label, in order of first appearance.
QList<DayGroup> groupedSlots(const QList<LiveSlot>& openSlots);
// The last space-separated piece of a label ("" when there is none).
QString timePart(const QString& label);
// The chip grid's columns for an available width: adaptive columns of at least 74 with 8 between.
int chipColumns(double width);

// A typed booking title: spaces and tabs removed at both ends; nothing when that leaves nothing.
std::optional<QString> bookingTitle(const QString& typed);
// A typed on-air name without the white space at both ends (ideographic spaces included).
QString trimmedName(const QString& typed);

} // namespace LiveScreenRules
