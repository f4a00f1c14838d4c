/*
 * Serves a Qt list model of one library phase. The constructor subscribes to the store's
 * itemsChanged signal and takes a first snapshot. rebuild() replaces the whole row list inside a
 * model reset, and data() reads rows through item(), which checks bounds. dateText formats a
 * modification time and does not depend on any row.
 */
#include "shell/LibraryListModel.h"

#include <QLocale>

LibraryListModel::LibraryListModel(LibraryStore* store, LibraryPhase phase, QObject* parent)
    : QAbstractListModel(parent), m_store(store), m_phase(phase) {
    if (m_store) {
        // The store is held in a QPointer; once it is gone, the next rebuild() produces no rows
        // instead of reading a dead store.
        connect(m_store, &LibraryStore::itemsChanged, this, &LibraryListModel::rebuild);
    }
    rebuild();
}

void LibraryListModel::rebuild() {
    // A full reset rather than row inserts and removals: views drop every index, so a new scan of
    // any length needs no diffing.
    beginResetModel();
    m_items = m_store ? LibraryPhases::filtered(m_store->items(), m_phase) : QList<LibraryItem>{};
    endResetModel();
}

std::optional<LibraryItem> LibraryListModel::item(int row) const {
    if (row < 0 || row >= m_items.size()) {
        return std::nullopt;
    }
    return m_items.at(row);
}

int LibraryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant LibraryListModel::data(const QModelIndex& index, int role) const {
    // item() checks the row range itself, so an index for a row that is no longer there yields an
    // empty QVariant instead of an out-of-range read.
    const auto it = item(index.row());
    if (!index.isValid() || !it) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return it->name;
    case Qt::AccessibleTextRole: {
        const LibraryRowState s = LibraryRowState::of(*it);
        // The spoken text joins the name, then the problem if there is one or else the progress
        // text, then the badge; for example, a project with two blocks reads name、2 ブロック、状態: 編集可.
        return it->name + QStringLiteral("、") + (it->problem.isEmpty() ? s.progressText : it->problem) +
               QStringLiteral("、") + s.badgeAccessibleName();
    }
    case PathRole:
        return it->id;
    case BlockCountRole:
        return it->blockCount;
    case HasAudioRole:
        return it->hasAudio;
    case ModifiedRole:
        return it->modified;
    default:
        return {};
    }
}

QString LibraryListModel::dateText(const QDateTime& modified) {
    if (!modified.isValid()) {
        return {};
    }
    const QLocale locale;
    const QDateTime local = modified.toLocalTime();
    // Hour and minute only, with the locale's AM/PM marker where it uses one.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // Strips the seconds whether the locale separates them with a colon or a dot; for example,
    // h:mm:ss AP becomes h:mm AP.
    timeFormat.remove(QStringLiteral(":ss")).remove(QStringLiteral(".ss"));
    const QString time = locale.toString(local.time(), timeFormat);
    // Japanese and Chinese get year, month and day with their own markers; every other locale gets
    // abbreviated month, day and year.
    if (locale.language() == QLocale::Japanese || locale.language() == QLocale::Chinese) {
        return locale.toString(local.date(), QStringLiteral("yyyy年M月d日 ")) + time;
    }
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy ")) + time;
}
