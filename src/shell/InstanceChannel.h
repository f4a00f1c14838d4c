#pragma once

// One running instance per user: a second launch hands its request to the instance that runs and ends.
//
// Design note
// - The running instance holds a lock file for its whole life and listens on a local socket beside it.
//   Both live in the user's runtime folder (private to the user, mode 0700), and their names carry the
//   user id and, when the folders were moved for a throw-away run (ZEPHIL_STUDIO_ROOT), a digest of that
//   root, so runs over different roots do not meet.
// - The socket file is made readable and writable by its owner only, and every connection is checked
//   for the peer's user id before a byte is read: another user can neither connect nor be heard.
// - A lock left by an instance that died is taken over (its process no longer exists), and the stale
//   socket is removed before listening.
// - A message is one line of JSON of at most 64 KiB: {"actions": [...], "documents": [...]}; the running
//   instance answers "ok" once it has taken it. Anything else is dropped without an answer.
//
// Threads: main thread only.

#include "guidance/ReminderPlanner.h"

#include <QLocalServer>
#include <QLockFile>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

struct InstanceMessage {
    // Action names of AppActionRouter ("start-recording", "open-library").
    QStringList actions;
    // Absolute paths of packages to open.
    QStringList documents;

    bool operator==(const InstanceMessage&) const = default;

    QByteArray encode() const;
    // Nothing for text that is not such a message.
    static std::optional<InstanceMessage> decode(const QByteArray& line);

    // What "編集する" on an edit reminder asks for: the project it names while its package is there,
    // otherwise the library.
    static InstanceMessage forEditReminder(const ReminderRequest& reminder);
    // The same request as the arguments of a new launch ("--open-library", package paths).
    QStringList commandLine() const;
};

Q_DECLARE_METATYPE(InstanceMessage)

class InstanceChannel : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 maximumMessageBytes = 64 * 1024;

    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    // The socket of this user's running instance (and of the current folder root).
    static QString socketPath();

    // Becomes the running instance: takes the lock and listens. False when another instance holds the
    // lock (hand the request to it with sendToRunning) or the socket cannot be opened (`error` says why).
    bool becomePrimary(QString* error = nullptr);
    bool isPrimary() const { return m_server != nullptr; }

    // Hands `message` to the running instance and waits (at most `timeoutMs`) for its answer.
    static bool sendToRunning(const InstanceMessage& message, int timeoutMs = 5000);

signals:
    void messageReceived(const InstanceMessage& message);

private:
    void acceptConnections();

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
