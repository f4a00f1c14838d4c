#pragma once

// The rows of the library screen: the store's items of one phase, newest first, rebuilt whenever the
// store publishes a new scan.
//
// Threads: main thread only.

#include "shell/LibraryPhase.h"

#include <QAbstractListModel>
#include <QPointer>

class LibraryListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { PathRole = Qt::UserRole + 1, BlockCountRole, HasAudioRole, ModifiedRole };

    LibraryListModel(LibraryStore* store, LibraryPhase phase, QObject* parent = nullptr);

    LibraryPhase phase() const { return m_phase; }
    const QList<LibraryItem>& items() const { return m_items; }
    // The item of a row; nothing outside the rows.
    std::optional<LibraryItem> item(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The date as a row shows it: year, abbreviated month, day, hour and minute in the current locale.
    static QString dateText(const QDateTime& modified);

private:
    void rebuild();

    QPointer<LibraryStore> m_store;
    LibraryPhase m_phase;
    QList<LibraryItem> m_items;
};
