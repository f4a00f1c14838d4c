/*
 * Keeps the voice prints as a JSON array under one preference key and mirrors them to the
 * installed VoiceProfileRemote when it is signed in. load and save go through
 * Preferences::shared() and hold no copy, so every other function re-reads the stored list. add
 * replaces by name, saves, then pushes. pullFromServer decodes the account's list, merges it into
 * the stored one, saves, and pushes again when the account lacks something. Push outcomes reach
 * VoiceProfileSync through queued calls, so its signals fire on its own thread whatever thread the
 * remote finishes on.
 */
#include "audio/VoiceProfileStore.h"

#include "model/JsonCodec.h"
#include "platform/DomainError.h"
#include "platform/Preferences.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>
#include <mutex>

// Is the one friend of VoiceProfileSync allowed to call the private report. The call is queued
// onto the singleton's thread because push continuations run on whatever thread the remote
// finishes on.
struct VoiceProfileSyncAccess {
    static void report(const QString& error) {
        VoiceProfileSync* sync = &VoiceProfileSync::shared();
        QMetaObject::invokeMethod(
            sync, [sync, error] { sync->report(error); }, Qt::QueuedConnection);
    }
};

VoiceProfileSync& VoiceProfileSync::shared() {
    // Built once by a thread-safe static initialiser and never deleted. When an application exists
    // it is moved to the application's thread, so queued reports run there; one created before the
    // application stays on the thread that created it.
    static VoiceProfileSync* sync = [] {
        auto* s = new VoiceProfileSync;
        if (QCoreApplication::instance()) {
            s->moveToThread(QCoreApplication::instance()->thread());
        }
        return s;
    }();
    return *sync;
}

QString VoiceProfileSync::lastPushError() const {
    return m_lastPushError;
}

// Each non-empty error emits pushFailed, repeats included, while lastPushErrorChanged fires only
// when the text differs. An empty error from a successful push clears the stored text. Example:
// two identical failures, then a success, give two pushFailed and two changes.
void VoiceProfileSync::report(const QString& error) {
    if (!error.isEmpty()) {
        emit pushFailed(error);
    }
    if (error != m_lastPushError) {
        m_lastPushError = error;
        emit lastPushErrorChanged();
    }
}

namespace VoiceProfileStore {

namespace {

// Guards installedRemote, so setRemote and remote may run on any thread.
std::mutex& remoteLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<VoiceProfileRemote>& installedRemote() {
    static std::shared_ptr<VoiceProfileRemote> remote;
    return remote;
}

// The remote when it exists and is signed in.
std::shared_ptr<VoiceProfileRemote> sessionRemote() {
    // The shared_ptr copy keeps the remote alive for the request even if setRemote swaps it
    // meanwhile; isSignedIn is asked outside the lock.
    auto r = remote();
    return r && r->isSignedIn() ? r : nullptr;
}

QString describe(const std::exception_ptr& error) {
    return errorText(error, QStringLiteral("声の登録をサーバーに送れませんでした"));
}

} // namespace

void setRemote(std::shared_ptr<VoiceProfileRemote> r) {
    std::lock_guard guard(remoteLock());
    installedRemote() = std::move(r);
}

std::shared_ptr<VoiceProfileRemote> remote() {
    std::lock_guard guard(remoteLock());
    return installedRemote();
}

// A DomainError thrown while parsing or decoding any one element discards the whole list, not just
// that element, as does stored data that is not an array.
QList<VoiceProfile> load() {
    const auto data = Preferences::shared().dataValue(preferenceKey);
    if (!data) {
        return {};
    }
    try {
        const JsonValue value = JsonValue::parse(*data);
        if (value.type() != JsonValue::Type::array) {
            return {};
        }
        QList<VoiceProfile> list;
        for (const JsonValue& element : value.toArray()) {
            list.append(VoiceProfile::fromJson(element));
        }
        return list;
    } catch (const DomainError&) {
        return {};
    }
}

// The whole list is encoded before anything is written, so a non-finite weight leaves the stored
// data as it was.
bool save(const QList<VoiceProfile>& profiles) {
    QByteArray data;
    try {
        JsonArray array;
        for (const VoiceProfile& p : profiles) {
            array.push_back(p.toJson());
        }
        data = JsonValue(std::move(array)).serialize();
    } catch (const DomainError&) {
        return false;
    }
    return Preferences::shared().setValue(preferenceKey, data);
}

// Reads the stored list afresh on each call and scans it in order.
std::optional<VoiceProfile> profile(const QString& name) {
    for (const VoiceProfile& p : load()) {
        if (p.name == name) {
            return p;
        }
    }
    return std::nullopt;
}

QList<VoiceProfile> add(const VoiceProfile& newProfile) {
    QList<VoiceProfile> list = load();
    // Drops every print of that name, whatever its id, so the new one is the only print under the
    // name.
    list.removeIf([&](const VoiceProfile& p) { return p.name == newProfile.name; });
    list.append(newProfile);
    // The results of save and of the push are ignored; a failed push is still announced through
    // VoiceProfileSync.
    save(list);
    pushToServer();
    return list;
}

QFuture<void> pushToServer() {
    const auto r = sessionRemote();
    if (!r) {
        return QtFuture::makeReadyFuture();
    }
    QList<QJsonObject> wire;
    // Sends what is stored now, not a list handed in, so the push reflects the last save.
    for (const VoiceProfile& p : load()) {
        wire.append(p.serverDict());
    }
    QFuture<void> sent;
    try {
        // A throw from put itself is reported and returned as a failed future, like a failure that
        // arrives later.
        sent = r->put(wire);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        VoiceProfileSyncAccess::report(describe(error));
        return QtFuture::makeExceptionalFuture(error);
    }
    // A continuation that takes the QFuture runs on failure too, so waitForFinished rethrows the
    // error to report it, and the rethrow keeps the returned future failed.
    return sent.then([](QFuture<void> finished) {
        try {
            finished.waitForFinished();
        } catch (...) {
            VoiceProfileSyncAccess::report(describe(std::current_exception()));
            throw;
        }
        VoiceProfileSyncAccess::report(QString());
    });
}

// Each account print is matched by id first, even if its name differs, then by name. A name match
// is replaced only when strictly newer, so equal times keep the local one. Example: local [A(id1,
// "Mori", 10)] and account [B(id2, "Mori", 20), C(id3, "Ken", 5)] give [B, C].
QList<VoiceProfile> merge(const QList<VoiceProfile>& local, const QList<VoiceProfile>& server) {
    QList<VoiceProfile> merged = local;
    for (const VoiceProfile& s : server) {
        const auto sameId =
            std::find_if(merged.begin(), merged.end(), [&](const auto& p) { return p.id == s.id; });
        if (sameId != merged.end()) {
            continue;
        }
        const auto sameName =
            std::find_if(merged.begin(), merged.end(), [&](const auto& p) { return p.name == s.name; });
        if (sameName != merged.end()) {
            if (s.createdAt > sameName->createdAt) {
                *sameName = s;
            }
            continue;
        }
        // Appended prints join `merged`, so a later account print with the same id or name is
        // compared against them too.
        merged.append(s);
    }
    return merged;
}

QFuture<QList<VoiceProfile>> pullFromServer() {
    const auto r = sessionRemote();
    if (!r) {
        return QtFuture::makeReadyFuture(load());
    }
    QFuture<QList<QJsonObject>> fetched;
    try {
        fetched = r->get();
    } catch (...) {
        // Unlike a push, a failed fetch is not reported through VoiceProfileSync.
        return QtFuture::makeExceptionalFuture<QList<VoiceProfile>>(std::current_exception());
    }
    // Runs only when the fetch succeeded; a failure passes straight to the returned future.
    return fetched.then([](const QList<QJsonObject>& wire) {
        QList<VoiceProfile> server;
        for (const QJsonObject& o : wire) {
            if (auto p = VoiceProfile::fromServer(o)) {
                server.append(*p);
            }
        }
        // The stored list is read again here, so a print added while the request ran is merged as
        // well.
        const QList<VoiceProfile> merged = merge(load(), server);
        save(merged);
        QSet<QUuid> serverIds;
        for (const auto& p : server) {
            serverIds.insert(p.id);
        }
        // Example: the account sends 2 prints and merging yields 3, so the sizes differ and the
        // merged list is pushed; the push's own outcome does not change this future.
        const bool accountLacksSome = merged.size() != server.size() ||
                                      std::any_of(merged.begin(), merged.end(),
                                                  [&](const auto& p) { return !serverIds.contains(p.id); });
        if (accountLacksSome) {
            pushToServer();
        }
        return merged;
    });
}

} // namespace VoiceProfileStore
