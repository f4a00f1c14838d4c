#pragma once

// The reminder timers as the home window's tests see them: a scheduler double that records what the
// notifier asks of the service manager, and the program's notifier over a store of the test's own.

#include "guidance/AppNotifier.h"
#include "platform/AppPaths.h"
#include "platform/UserTimers.h"
#include "support/TestSupport.h"

#include <QDir>
#include <memory>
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
    QList<Entry> entries() {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

    bool isAvailable = true;

private:
    std::mutex m_mutex;
    QList<Entry> m_entries;
};

namespace RecordedReminders {

inline const QString program = QStringLiteral("/usr/bin/zephil-studio");

// The store the program's notifier uses under the current root.
inline QString storeFile() {
    return QDir(AppPaths::applicationSupportFolder()).filePath(QStringLiteral("Reminders/pending.json"));
}

// Makes the program's notifier one over the current root's store and `timers` (null: no service manager).
inline void install(std::shared_ptr<UserTimers> timers) {
    AppNotifier::installShared(std::make_unique<AppNotifier>(storeFile(), std::move(timers), program));
}

// Between tests: a notifier without timers over a store of its own, outside every test's root.
inline void installWithoutTimers() {
    const QString folder = TestSupport::makeTemporaryFolder(QStringLiteral("reminders"));
    AppNotifier::installShared(std::make_unique<AppNotifier>(
        QDir(folder).filePath(QStringLiteral("pending.json")), nullptr, program));
}

} // namespace RecordedReminders
