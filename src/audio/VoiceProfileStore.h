#pragma once

// The registered voice prints: stored in the user's preferences ("voiceProfiles") and mirrored to the
// hosting account ("me/voices") when signed in.
//
// Design note
// -----------
// The store keeps no state of its own: every call reads or writes Preferences::shared(). The hosting client
// sits above the audio engine, so the account's copy is reached through VoiceProfileRemote, which the
// program installs at start-up (setRemote); without one, or without a session, nothing leaves the machine.
//
// Pulling merges by id into the local list instead of replacing it: a print whose push failed stays, and
// when the merged list holds something the account lacks, it is pushed again. Where the account and this
// machine hold different prints under one name, the newer registration wins (names are unique).
//
// A failed push is reported: the future finishes with the error, and VoiceProfileSync::shared() announces
// it on the main thread (pushFailed), for the program to show.
//
// Threads: the functions may be called from any thread; the futures finish on whatever thread the remote
// finishes on.

#include "audio/VoiceProfile.h"

#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

// The hosting account's list of prints in its wire form.
class VoiceProfileRemote {
public:
    virtual ~VoiceProfileRemote() = default;
    // Whether a hosting session exists; without one nothing is pushed or pulled.
    virtual bool isSignedIn() const = 0;
    // Replaces the account's list. Fails with the hosting client's DomainError.
    virtual QFuture<void> put(const QList<QJsonObject>& profiles) = 0;
    // The account's list. Fails with the hosting client's DomainError.
    virtual QFuture<QList<QJsonObject>> get() = 0;
};

// Announces the outcome of the pushes (main thread).
class VoiceProfileSync : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString lastPushError READ lastPushError NOTIFY lastPushErrorChanged)

public:
    static VoiceProfileSync& shared();

    // The text of the last failed push; empty after a push that succeeded.
    QString lastPushError() const;

signals:
    void pushFailed(const QString& message);
    void lastPushErrorChanged();

private:
    explicit VoiceProfileSync(QObject* parent = nullptr) : QObject(parent) {}
    friend struct VoiceProfileSyncAccess;
    void report(const QString& error);
    QString m_lastPushError;
};

namespace VoiceProfileStore {

inline const QString preferenceKey = QStringLiteral("voiceProfiles");

// The stored list; empty when the key is absent or any element cannot be read.
QList<VoiceProfile> load();
// Replaces the stored list; false (nothing written) when the list cannot be encoded or stored.
bool save(const QList<VoiceProfile>& profiles);
// The first print whose name equals `name` exactly.
std::optional<VoiceProfile> profile(const QString& name);
// Replaces every print of the same name with `profile` (appended at the end), saves, then pushes.
// Returns the saved list.
QList<VoiceProfile> add(const VoiceProfile& profile);

// Sends the stored list to the account. Finishes at once without a remote or a session; a failure
// finishes the future with the error and is announced by VoiceProfileSync.
QFuture<void> pushToServer();
// Fetches the account's list, merges it into the stored one (merge()), saves and returns the result, and
// pushes the merged list when the account lacks any of it. Without a remote or a session: the stored list.
QFuture<QList<VoiceProfile>> pullFromServer();
// `local` with the account's prints added: same id → the local one stays; same name → the newer one, in
// the older one's place; otherwise appended in the account's order.
QList<VoiceProfile> merge(const QList<VoiceProfile>& local, const QList<VoiceProfile>& server);

void setRemote(std::shared_ptr<VoiceProfileRemote> remote);
std::shared_ptr<VoiceProfileRemote> remote();

} // namespace VoiceProfileStore
