/*
 * Implements both discovery backends. The loopback backend keeps every announcement of the process
 * in one shared Board. Each LoopbackPeerDiscovery filters the Board's added and removed signals by
 * the types it browses, and reports through queued calls so that results arrive after the call
 * returns. The Avahi backend starts a threaded poll and a client on first use. Main-thread calls
 * hold the poll's lock while they create or free Avahi objects, and callbacks on the poll thread
 * turn results into PeerService values and queue them to the main thread through State::post. Each
 * resolve is matched back to its caller by a numeric id.
 */
#include "platform/PeerDiscovery.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

namespace {

// The one message that every failure of the Avahi backend reports through failed().
const QString unavailableText = QStringLiteral("この端末では機器の検索を使えません(Avahi が動いていません)");

// --- Loopback ------------------------------------------------------------------------------------------

class Board : public QObject {
    Q_OBJECT

public:
    // Created on first use and parented to the application object, so every LoopbackPeerDiscovery
    // of the process shares the same list and it is deleted with the application, not at static
    // destruction.
    static Board& shared() {
        static Board* board = new Board(QCoreApplication::instance());
        return *board;
    }
    // Holds at most one entry for each type and name pair, because put() replaces an entry rather
    // than adding a second one.
    QList<PeerService> services;

    // A repeated type and name replaces the entry in place and keeps its position. added is
    // emitted either way, so browsers report an updated announcement as a fresh find.
    void put(const PeerService& s) {
        for (PeerService& existing : services) {
            if (existing.type == s.type && existing.name == s.name) {
                existing = s;
                emit added(s);
                return;
            }
        }
        services.append(s);
        emit added(s);
    }
    // removed is emitted only when an entry actually went, so taking a pair that was never put is
    // silent.
    void take(const QString& type, const QString& name) {
        const auto before = services.size();
        services.removeIf([&](const PeerService& s) { return s.type == type && s.name == name; });
        if (services.size() != before) {
            emit removed(type, name);
        }
    }

signals:
    void added(const PeerService& service);
    void removed(const QString& type, const QString& name);

private:
    using QObject::QObject;
};

} // namespace

// Only the exact value "loopback" selects the in-process backend. Unset or any other value gives
// Avahi, even where no daemon runs; that case shows up later through failed().
std::unique_ptr<PeerDiscovery> PeerDiscovery::create(QObject* parent) {
    if (qEnvironmentVariable("ZS_PEER_DISCOVERY") == QLatin1String("loopback")) {
        return std::make_unique<LoopbackPeerDiscovery>(parent);
    }
    return std::make_unique<AvahiPeerDiscovery>(parent);
}

// The filter is applied when each signal arrives, so a type browsed later gets live events from
// then on, and stopBrowsing silences them at once.
LoopbackPeerDiscovery::LoopbackPeerDiscovery(QObject* parent) : PeerDiscovery(parent) {
    connect(&Board::shared(), &Board::added, this, [this](const PeerService& s) {
        if (m_browsing.contains(s.type)) {
            emit found(s);
        }
    });
    connect(&Board::shared(), &Board::removed, this, [this](const QString& type, const QString& name) {
        if (m_browsing.contains(type)) {
            emit lost(type, name);
        }
    });
}

// Disconnecting first keeps the removed signals of this object's own withdrawals from coming back
// to it as lost while it is being destroyed. Every other instance browsing those types still sees
// them go.
LoopbackPeerDiscovery::~LoopbackPeerDiscovery() {
    disconnect(&Board::shared(), nullptr, this, nullptr);
    for (const auto& [type, name] : std::as_const(m_own)) {
        Board::shared().take(type, name);
    }
}

// Appending a type only once keeps m_browsing free of duplicates, so a single removeAll in
// stopBrowsing ends the browse.
void LoopbackPeerDiscovery::browse(const QString& type) {
    if (!m_browsing.contains(type)) {
        m_browsing.append(type);
    }
    // Like a real browser, what is there already is reported after the call returns.
    QMetaObject::invokeMethod(
        this,
        [this, type] {
            // Checked when the queued call runs, so a stopBrowsing made in between suppresses the
            // initial report.
            if (!m_browsing.contains(type)) {
                return;
            }
            for (const PeerService& s : std::as_const(Board::shared().services)) {
                if (s.type == type) {
                    emit found(s);
                }
            }
        },
        Qt::QueuedConnection);
}

void LoopbackPeerDiscovery::stopBrowsing(const QString& type) {
    m_browsing.removeAll(type);
}

// The lookup happens when the queued call runs, not when resolve() is called. done gets the entry
// or nullopt exactly once, and the call is dropped with this object as its context if it goes
// first.
void LoopbackPeerDiscovery::resolve(const QString& type, const QString& name,
                                    std::function<void(std::optional<PeerService>)> done) {
    QMetaObject::invokeMethod(
        this,
        [type, name, done = std::move(done)] {
            for (const PeerService& s : std::as_const(Board::shared().services)) {
                if (s.type == type && s.name == name) {
                    done(s);
                    return;
                }
            }
            done(std::nullopt);
        },
        Qt::QueuedConnection);
}

bool LoopbackPeerDiscovery::advertise(const PeerService& service) {
    if (service.type.isEmpty() || service.name.isEmpty() || service.port == 0) {
        return false;
    }
    PeerService s = service;
    if (s.address.isNull()) {
        s.address = QHostAddress(QHostAddress::LocalHost);
    }
    // Recorded so that the destructor withdraws it. Advertising the same pair twice records it
    // twice; withdraw's removeAll clears both records.
    m_own.append({s.type, s.name});
    Board::shared().put(s);
    return true;
}

// The Board matches by type and name only, so this removes the announcement even when another
// instance put it there.
void LoopbackPeerDiscovery::withdraw(const QString& type, const QString& name) {
    m_own.removeAll(QPair<QString, QString>(type, name));
    Board::shared().take(type, name);
}

QByteArray LoopbackPeerDiscovery::announcementText(const PeerService& service) {
    QJsonObject txt;
    for (auto it = service.txt.begin(); it != service.txt.end(); ++it) {
        txt.insert(it.key(), it.value());
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("type"), service.type},
                                     {QStringLiteral("name"), service.name},
                                     {QStringLiteral("address"), service.address.toString()},
                                     {QStringLiteral("port"), int(service.port)},
                                     {QStringLiteral("txt"), txt}})
        .toJson(QJsonDocument::Compact);
}

// Text that does not parse yields an empty object, whose empty type is rejected below. An accepted
// announcement belongs to no instance's m_own, so only withdraw or clearAll removes it.
bool LoopbackPeerDiscovery::postAnnouncement(const QByteArray& text) {
    const QJsonObject o = QJsonDocument::fromJson(text).object();
    PeerService s;
    s.type = o.value(QStringLiteral("type")).toString();
    s.name = o.value(QStringLiteral("name")).toString();
    // An address string QHostAddress cannot parse gives a null address, which is rejected below.
    s.address = QHostAddress(o.value(QStringLiteral("address")).toString());
    // A missing or non-numeric port reads as 0. The range check runs before the narrowing to
    // quint16, so 70000 is refused instead of wrapping to 4464.
    const int port = o.value(QStringLiteral("port")).toInt();
    const QJsonObject txt = o.value(QStringLiteral("txt")).toObject();
    for (auto it = txt.begin(); it != txt.end(); ++it) {
        // TXT values that are not strings become empty strings.
        s.txt.insert(it.key(), it.value().toString());
    }
    if (s.type.isEmpty() || s.name.isEmpty() || s.address.isNull() || port <= 0 || port > 65535) {
        return false;
    }
    s.port = quint16(port);
    Board::shared().put(s);
    return true;
}

// Iterates over a copy because each take() shrinks services. Each take also emits removed, so
// every browser reports the loss.
void LoopbackPeerDiscovery::clearAll() {
    const QList<PeerService> all = Board::shared().services;
    for (const PeerService& s : all) {
        Board::shared().take(s.type, s.name);
    }
}

// --- Avahi ---------------------------------------------------------------------------------------------

struct AvahiPeerDiscovery::State {
    // The object that signals are emitted on and that posted calls are queued to.
    AvahiPeerDiscovery* owner = nullptr;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    // True only once the poll thread has started. clientChanged reports failures only then, and
    // the destructor stops the thread only then.
    bool running = false;
    // One browser per type. Main-thread code touches it only while holding the poll lock.
    QHash<QString, AvahiServiceBrowser*> browsers;
    // One published entry group per advertised type and name.
    QHash<QString, AvahiEntryGroup*> groups; // "type|name"
    // Starts at 1 because id 0 in a ResolveContext marks a resolve started by a browse.
    quint64 nextResolve = 1;
    QHash<quint64, std::function<void(std::optional<PeerService>)>> pendingResolves; // main thread only

    // Called on the Avahi thread: hands `f` to the main thread, where it runs unless the owner is gone.
    template <class F> void post(F&& f) {
        // Queued with owner as the context, so a call still pending when owner is destroyed never
        // runs.
        QMetaObject::invokeMethod(owner, std::forward<F>(f), Qt::QueuedConnection);
    }
};

namespace {

// Allocated per resolver. It is deleted by resolved(), or by the code that made it when the
// resolver could not be created.
struct ResolveContext {
    AvahiPeerDiscovery::State* state;
    quint64 id; // 0: a browse result
};

// Returns nothing when Avahi gave no name, type or address. The address is printed to text and
// parsed by QHostAddress. A TXT entry without a value is stored as a null QString, and entries
// that cannot be split into a pair are skipped.
std::optional<PeerService> serviceFrom(const char* name, const char* type, const AvahiAddress* address,
                                       uint16_t port, AvahiStringList* txt) {
    if (!name || !type || !address) {
        return std::nullopt;
    }
    PeerService s;
    s.name = QString::fromUtf8(name);
    s.type = QString::fromUtf8(type);
    s.port = port;
    char text[AVAHI_ADDRESS_STR_MAX];
    avahi_address_snprint(text, sizeof text, address);
    s.address = QHostAddress(QString::fromLatin1(text));
    for (AvahiStringList* entry = txt; entry; entry = avahi_string_list_get_next(entry)) {
        char* key = nullptr;
        char* value = nullptr;
        if (avahi_string_list_get_pair(entry, &key, &value, nullptr) == 0) {
            s.txt.insert(QString::fromUtf8(key), value ? QString::fromUtf8(value) : QString());
            avahi_free(key);
            avahi_free(value);
        }
    }
    return s;
}

// Runs on the poll thread. The context and the resolver are freed at once, so each resolver
// reports only one event. Any event other than FOUND yields nullopt. pendingResolves is touched
// only inside the posted call, on the main thread.
void resolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
              const char* name, const char* type, const char*, const char*, const AvahiAddress* address,
              uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
    auto* context = static_cast<ResolveContext*>(userdata);
    std::optional<PeerService> service;
    if (event == AVAHI_RESOLVER_FOUND) {
        service = serviceFrom(name, type, address, port, txt);
    }
    AvahiPeerDiscovery::State* state = context->state;
    const quint64 id = context->id;
    delete context;
    avahi_service_resolver_free(resolver);
    AvahiPeerDiscovery* owner = state->owner;
    state->post([owner, state, id, service] {
        if (id == 0) {
            if (service) {
                emit owner->found(*service);
            }
            return;
        }
        // take() removes the callback, so done runs at most once for its id.
        auto done = state->pendingResolves.take(id);
        if (done) {
            done(service);
        }
    });
}

// Runs on the poll thread. A new service is reported through found only after its own resolver
// succeeds. A removal is reported as lost straight away, without resolving. Browser events other
// than these three are ignored.
void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
             const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata) {
    auto* state = static_cast<AvahiPeerDiscovery::State*>(userdata);
    AvahiPeerDiscovery* owner = state->owner;
    if (event == AVAHI_BROWSER_NEW) {
        auto* context = new ResolveContext{state, 0};
        // When no resolver can be made, the new service goes unreported.
        if (!avahi_service_resolver_new(state->client, interface, protocol, name, type, domain,
                                        AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), resolved, context)) {
            delete context;
        }
    } else if (event == AVAHI_BROWSER_REMOVE) {
        // Copied into QStrings here because the C strings are only valid during this callback.
        const QString t = QString::fromUtf8(type);
        const QString n = QString::fromUtf8(name);
        state->post([owner, t, n] { emit owner->lost(t, n); });
    } else if (event == AVAHI_BROWSER_FAILURE) {
        state->post([owner] { emit owner->failed(unavailableText); });
    }
}

// A failure while avahi_client_new is still running (running is false) is not posted; ensureClient
// sees the null client instead.
void clientChanged(AvahiClient*, AvahiClientState clientState, void* userdata) {
    auto* state = static_cast<AvahiPeerDiscovery::State*>(userdata);
    if (clientState == AVAHI_CLIENT_FAILURE && state->running) {
        AvahiPeerDiscovery* owner = state->owner;
        state->post([owner] { emit owner->failed(unavailableText); });
    }
}

// State changes of published groups are ignored. advertise() judges success only from adding the
// service and committing the group.
void groupChanged(AvahiEntryGroup*, AvahiEntryGroupState, void*) {}

} // namespace

AvahiPeerDiscovery::AvahiPeerDiscovery(QObject* parent) : PeerDiscovery(parent), m_state(new State) {
    m_state->owner = this;
}

// avahi_client_free runs before avahi_threaded_poll_free, because the client was made on that
// poll.
AvahiPeerDiscovery::~AvahiPeerDiscovery() {
    // Stop the thread first: after this no Avahi callback runs, and what they posted dies with this object.
    if (m_state->poll && m_state->running) {
        avahi_threaded_poll_stop(m_state->poll);
    }
    if (m_state->client) {
        avahi_client_free(m_state->client); // frees the browsers, resolvers and groups it made
    }
    if (m_state->poll) {
        avahi_threaded_poll_free(m_state->poll);
    }
}

// A poll left from a failed attempt is reused. The client is created before the thread starts, so
// its first callbacks need no lock. If the thread cannot start, the client is freed, so the next
// call tries again from a clean state.
bool AvahiPeerDiscovery::ensureClient() {
    if (m_state->client) {
        return true;
    }
    if (!m_state->poll) {
        m_state->poll = avahi_threaded_poll_new();
        if (!m_state->poll) {
            return false;
        }
    }
    int error = 0;
    m_state->client = avahi_client_new(avahi_threaded_poll_get(m_state->poll), AvahiClientFlags(0),
                                       clientChanged, m_state.get(), &error);
    if (!m_state->client) {
        return false;
    }
    if (avahi_threaded_poll_start(m_state->poll) < 0) {
        avahi_client_free(m_state->client);
        m_state->client = nullptr;
        return false;
    }
    m_state->running = true;
    return true;
}

// A failure is queued rather than emitted, so it arrives after browse() returns, as every loopback
// result does. An existing browser of the same type is freed and replaced.
void AvahiPeerDiscovery::browse(const QString& type) {
    if (!ensureClient()) {
        QMetaObject::invokeMethod(
            this, [this] { emit failed(unavailableText); }, Qt::QueuedConnection);
        return;
    }
    // The poll thread may be running callbacks, so Avahi objects are created and freed only while
    // this lock is held.
    avahi_threaded_poll_lock(m_state->poll);
    if (AvahiServiceBrowser* old = m_state->browsers.take(type)) {
        avahi_service_browser_free(old);
    }
    AvahiServiceBrowser* browser = avahi_service_browser_new(
        m_state->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.toUtf8().constData(), nullptr,
        AvahiLookupFlags(0), browsed, m_state.get());
    if (browser) {
        m_state->browsers.insert(type, browser);
    }
    avahi_threaded_poll_unlock(m_state->poll);
    if (!browser) {
        QMetaObject::invokeMethod(
            this, [this] { emit failed(unavailableText); }, Qt::QueuedConnection);
    }
}

// Without a client nothing was ever browsed, and there is no poll to lock.
void AvahiPeerDiscovery::stopBrowsing(const QString& type) {
    if (!m_state->client) {
        return;
    }
    avahi_threaded_poll_lock(m_state->poll);
    if (AvahiServiceBrowser* old = m_state->browsers.take(type)) {
        avahi_service_browser_free(old);
    }
    avahi_threaded_poll_unlock(m_state->poll);
}

// When the client cannot start, done still gets nullopt through a queued call, which is dropped if
// this object goes first.
void AvahiPeerDiscovery::resolve(const QString& type, const QString& name,
                                 std::function<void(std::optional<PeerService>)> done) {
    if (!ensureClient()) {
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    const quint64 id = m_state->nextResolve++;
    m_state->pendingResolves.insert(id, std::move(done));
    auto* context = new ResolveContext{m_state.get(), id};
    avahi_threaded_poll_lock(m_state->poll);
    AvahiServiceResolver* resolver = avahi_service_resolver_new(
        m_state->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.toUtf8().constData(),
        type.toUtf8().constData(), nullptr, AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), resolved, context);
    avahi_threaded_poll_unlock(m_state->poll);
    // The failure goes through pendingResolves like a real result, so done runs once and never
    // after this object is gone.
    if (!resolver) {
        delete context;
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                if (auto f = m_state->pendingResolves.take(id)) {
                    f(std::nullopt);
                }
            },
            Qt::QueuedConnection);
    }
}

// The TXT list is built outside the lock and freed at the end whatever the outcome. The old group
// is freed before the new one is made, so a failed re-advertise leaves the service withdrawn
// rather than still announced with its old details.
bool AvahiPeerDiscovery::advertise(const PeerService& service) {
    if (!ensureClient()) {
        return false;
    }
    AvahiStringList* txt = nullptr;
    for (auto it = service.txt.begin(); it != service.txt.end(); ++it) {
        txt = avahi_string_list_add_pair(txt, it.key().toUtf8().constData(), it.value().toUtf8().constData());
    }
    const QString key = service.type + QLatin1Char('|') + service.name;
    avahi_threaded_poll_lock(m_state->poll);
    bool ok = false;
    if (AvahiEntryGroup* old = m_state->groups.take(key)) {
        avahi_entry_group_free(old);
    }
    if (AvahiEntryGroup* group = avahi_entry_group_new(m_state->client, groupChanged, nullptr)) {
        ok = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                  AvahiPublishFlags(0), service.name.toUtf8().constData(),
                                                  service.type.toUtf8().constData(), nullptr, nullptr,
                                                  service.port, txt) == 0 &&
             avahi_entry_group_commit(group) == 0;
        if (ok) {
            m_state->groups.insert(key, group);
        } else {
            avahi_entry_group_free(group);
        }
    }
    avahi_threaded_poll_unlock(m_state->poll);
    avahi_string_list_free(txt);
    return ok;
}

// Without a client nothing was advertised, and there is no poll to lock.
void AvahiPeerDiscovery::withdraw(const QString& type, const QString& name) {
    if (!m_state->client) {
        return;
    }
    avahi_threaded_poll_lock(m_state->poll);
    if (AvahiEntryGroup* old = m_state->groups.take(type + QLatin1Char('|') + name)) {
        avahi_entry_group_free(old);
    }
    avahi_threaded_poll_unlock(m_state->poll);
}

#include "PeerDiscovery.moc"
