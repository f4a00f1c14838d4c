#pragma once

// A stand-in for the service manager's timers: records what is scheduled and which prefixes are removed,
// and says whether a service manager answers (`isAvailable`). Safe to call from any thread.

#include "platform/UserTimers.h"

#include <QDateTime>
#include <QStringList>
#include <mutex>

class RecordedTimers : public UserTimers {
public:
    struct Entry {
        QString id;
        QDateTime fireAt;
        QString program;
        QStringList arguments;
    };

    bool available() override { return isAvailable; }
    bool schedule(const QString& id, const QDateTime& fireAt, const QString& program,
                  const QStringList& arguments) override {
        std::lock_guard lock(m_mutex);
        m_entries.append({id, fireAt, program, arguments});
        return true;
    }
    void removeByPrefix(const QString& prefix) override {
        std::lock_guard lock(m_mutex);
        m_removals << prefix;
        m_entries.removeIf([&](const Entry& e) { return e.id.startsWith(prefix); });
    }
    QStringList scheduledIds() override {
        std::lock_guard lock(m_mutex);
        QStringList ids;
        for (const Entry& e : m_entries) {
            ids << e.id;
        }
        return ids;
    }

    // What is scheduled now, and every prefix removed so far.
    QList<Entry> entries() {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    QStringList removals() {
        std::lock_guard lock(m_mutex);
        return m_removals;
    }

    bool isAvailable = true;

private:
    std::mutex m_mutex;
    QList<Entry> m_entries;
    QStringList m_removals;
};
