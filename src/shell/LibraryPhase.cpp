/*
 * Decides which library items each phase lists, what an empty phase says, and how one row's state
 * reads. Membership in a phase rests only on blockCount, while the row state also looks at
 * hasAudio. A project with neither audio nor blocks therefore sits in the record phase and reads
 * as not recorded.
 */
#include "shell/LibraryPhase.h"

#include "app/Brand.h"

namespace LibraryPhases {

bool includes(LibraryPhase phase, const LibraryItem& item) {
    switch (phase) {
    case LibraryPhase::all:
        return true;
    case LibraryPhase::record:
        // record takes exactly the items with zero blocks and refine those with one or more, so
        // together they split every item whose count is not negative.
        return item.blockCount == 0;
    case LibraryPhase::refine:
        return item.blockCount >= 1;
    }
    // Reached only for a value outside the enum's three members; such a phase lists everything.
    return true;
}

QList<LibraryItem> filtered(const QList<LibraryItem>& items, LibraryPhase phase) {
    QList<LibraryItem> out;
    // Reserves for the largest case, where every item is kept.
    out.reserve(items.size());
    for (const LibraryItem& item : items) {
        if (includes(phase, item)) {
            out.append(item);
        }
    }
    return out;
}

EmptyState emptyState(LibraryPhase phase) {
    switch (phase) {
    case LibraryPhase::all:
        return {QStringLiteral("tray"), QStringLiteral("さあ、はじめましょう"),
                QStringLiteral("録って、文字で整えて、書き出す。まずは収録から。"), true};
    case LibraryPhase::record:
        return {QStringLiteral("tray"), QStringLiteral("下書きはありません"),
                QStringLiteral("「新規収録」または取り込みで、まず素材を用意しましょう"), false};
    case LibraryPhase::refine:
        return {QStringLiteral("text.bubble"), QStringLiteral("整える収録はまだありません"),
                QStringLiteral("収録して文字起こしをすると、ここで編集できます"), true};
    }
    return {};
}

} // namespace LibraryPhases

// Two shades, one for the dark look and one for the light; the look is read at each call, so a
// theme switch shows the next time a row state is built.
QColor systemOrange() {
    return Brand::isDark() ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
}

LibraryRowState LibraryRowState::of(const LibraryItem& item) {
    LibraryRowState s;
    // Audio is checked first, so an item that has blocks but no audio still reads as not recorded.
    if (!item.hasAudio) {
        s.kind = Kind::noAudio;
        s.symbol = QStringLiteral("mic.badge.plus");
        s.symbolColour = systemOrange();
        s.progressText = QStringLiteral("未収録");
        s.badgeText = QStringLiteral("未収録");
        s.badgeColour = Brand::withOpacity(Brand::ink(), 0.45);
    } else if (item.blockCount >= 1) {
        s.kind = Kind::editable;
        s.symbol = QStringLiteral("waveform");
        s.symbolColour = Brand::green();
        s.progressText = QString::number(item.blockCount) + QStringLiteral(" ブロック");
        s.badgeText = QStringLiteral("編集可");
        s.badgeColour = Brand::green();
    } else {
        s.kind = Kind::draft;
        s.symbol = QStringLiteral("waveform");
        s.symbolColour = Brand::green();
        s.progressText = QStringLiteral("未文字起こし");
        s.badgeText = QStringLiteral("下書き");
        s.badgeColour = Brand::warn();
    }
    return s;
}
