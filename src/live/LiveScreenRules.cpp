/*
 * Pure functions that turn a reservation, the clock and the streamer's state into the live
 * screens' texts and looks, and that shape the reservation screen's slot lists and typed names.
 * Every time rule starts from slotStart, which parses the reservation's text through SlotTime.
 * slotEnd, withinWindow, countdownText and remainingText build on it, and orbStatusLine chooses
 * among them. Nothing here keeps state.
 */
#include "live/LiveScreenRules.h"

#include "live/SlotTime.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace LiveScreenRules {

std::optional<QDateTime> slotStart(const LiveReservation& reservation) {
    return SlotTime::date(reservation.slotStart);
}

QDateTime slotEnd(const LiveReservation& reservation, const QDateTime& now) {
    // When the start does not parse, it falls back to now, so the end is now plus the length: with
    // 30 minutes, remainingText then reads "30:00".
    return slotStart(reservation).value_or(now).addSecs(reservation.durationMin * 60);
}

bool withinWindow(const LiveReservation& reservation, const QDateTime& now) {
    const std::optional<QDateTime> start = slotStart(reservation);
    if (!start) {
        return false;
    }
    // With durationMin 30 the window runs from start − 300 s to start + 1800 s, and both instants
    // count as inside.
    return start->addSecs(-leadSeconds) <= now && now <= start->addSecs(reservation.durationMin * 60);
}

QString countdownText(const LiveReservation& reservation, const QDateTime& now) {
    const std::optional<QDateTime> start = slotStart(reservation);
    if (!start) {
        return {};
    }
    // The result is in seconds with the fraction kept. For example, 125.7 s ahead truncates to 125
    // and reads "開始まで 2:05", and 3725 s reads "開始まで 1時間2分".
    const double d = double(now.msecsTo(*start)) / 1000.0;
    if (d <= 0) {
        return QStringLiteral("放送できます");
    }
    // Between 0 and 1 s ahead, s becomes 0 and the text is "開始まで 0:00", not yet the ready text.
    const qint64 s = qint64(d);
    if (s < 3600) {
        return QStringLiteral("開始まで %1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("開始まで %1時間%2分").arg(s / 3600).arg((s % 3600) / 60);
}

QString remainingText(const LiveReservation& reservation, const QDateTime& now) {
    // Past the end the negative count clamps to 0, so the text stays "0:00". Seconds truncate, so
    // 59.9 s left reads "0:59".
    const qint64 s = std::max<qint64>(0, qint64(double(now.msecsTo(slotEnd(reservation, now))) / 1000.0));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString elapsedText(double elapsed) {
    // Minutes do not wrap, so 3725 s reads "62:05".
    const qint64 s = std::max<qint64>(0, qint64(elapsed));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString startButtonLabel(bool endedBySlot, bool within, bool hasGoneLive) {
    if (endedBySlot) {
        return QStringLiteral("枠が終了しました");
    }
    if (within) {
        return hasGoneLive ? QStringLiteral("生放送を再開") : QStringLiteral("生放送を開始");
    }
    return QStringLiteral("まだ開始できません");
}

QString cautionNote(qint64 durationMin) {
    return QStringLiteral(
               "開始すると、ラジオ・ヴェルマで公開放送されます。枠(%1分)の時間内のみ接続できます。")
        .arg(durationMin);
}

QString titleOf(const LiveReservation& reservation) {
    return reservation.title.value_or(QStringLiteral("生放送"));
}

OrbLook orbLook(IcecastStreamer::State state, bool within) {
    using State = IcecastStreamer::State;
    switch (state) {
    case State::idle:
        return within ? OrbLook{OrbColour::green, QStringLiteral("mic.fill"), QStringLiteral("準備完了")}
                      : OrbLook{OrbColour::forest, QStringLiteral("mic.fill"), QStringLiteral("待機中")};
    case State::connecting:
        return {OrbColour::green, QStringLiteral("mic.fill"), QStringLiteral("接続中")};
    case State::live:
        return {OrbColour::red, QStringLiteral("dot.radiowaves.left.and.right"), QStringLiteral("ON AIR")};
    case State::stopping:
        return {OrbColour::green, QStringLiteral("mic.fill"), QStringLiteral("終了中")};
    case State::failed:
        // failed leaves the switch and gets the orange error look below, as does any value not
        // listed.
        break;
    }
    return {OrbColour::orange, QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("エラー")};
}

QString orbStatusLine(const LiveReservation& reservation, const QDateTime& now, bool endedBySlot) {
    if (endedBySlot) {
        return QStringLiteral("枠が終了しました");
    }
    if (withinWindow(reservation, now)) {
        return QStringLiteral("枠内 ・ 残り ") + remainingText(reservation, now) +
               QStringLiteral("(再開できます)");
    }
    return countdownText(reservation, now);
}

QString presetName(const QString& filePath) {
    return QFileInfo(filePath).completeBaseName();
}

namespace {
QStringList pieces(const QString& label) {
    return label.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}
} // namespace

QList<DayGroup> groupedSlots(const QList<LiveSlot>& openSlots) {
    QList<DayGroup> groups;
    for (const LiveSlot& slot : openSlots) {
        const QStringList parts = pieces(slot.labelJst);
        // A label with no non-space piece gets an empty day, and all such slots share one group.
        const QString day = parts.isEmpty() ? QString() : parts.first();
        // The search is linear, so groups keep the order in which each day first appears, and
        // slots keep their input order. Slots of one day need not be adjacent in the input.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const DayGroup& g) { return g.day == day; });
        if (it == groups.end()) {
            groups.append(DayGroup{day, {}});
            it = groups.end() - 1;
        }
        it->slots_.append(slot);
    }
    return groups;
}

QString timePart(const QString& label) {
    const QStringList parts = pieces(label);
    return parts.isEmpty() ? QString() : parts.last();
}

int chipColumns(double width) {
    // Each chip takes 74 plus an 8 gap, and the last chip needs no gap, hence width + 8. For
    // example, 320 gives floor(328 / 82) = 4 columns, and any width under 74 still gives 1.
    return std::max(1, int(std::floor((width + 8) / (74 + 8))));
}

std::optional<QString> bookingTitle(const QString& typed) {
    qsizetype start = 0;
    qsizetype end = typed.size();
    auto blank = [](QChar c) {
        // Besides space and tab, any Unicode space separator, such as the ideographic space,
        // counts as blank. Newlines do not.
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    };
    while (start < end && blank(typed[start])) {
        ++start;
    }
    while (end > start && blank(typed[end - 1])) {
        --end;
    }
    if (start == end) {
        return std::nullopt;
    }
    return typed.mid(start, end - start);
}

QString trimmedName(const QString& typed) {
    return bookingTitle(typed).value_or(QString());
}

} // namespace LiveScreenRules
