/*
 * Keeps a list of joined HostingStore objects and, when one of them loses its session, signs out
 * every other joined store that is still signed in.
 */
#include "hosting/screens/HostingSessionLink.h"

#include "hosting/HostingStore.h"

#include <QList>
#include <QPointer>

namespace {

QList<QPointer<HostingStore>>& joined() {
    static QList<QPointer<HostingStore>> stores;
    return stores;
}

// Signing a store out changes its token and re-enters signedOut; this flag stops that nested pass.
bool propagating = false;

void signedOut(HostingStore* origin) {
    if (propagating) {
        return;
    }
    propagating = true;
    // A copy: signing a store out may destroy or join others.
    const QList<QPointer<HostingStore>> stores = joined();
    for (const auto& store : stores) {
        if (store && store != origin && store->isSignedIn()) {
            store->signOut();
        }
    }
    propagating = false;
}

} // namespace

namespace HostingSessionLink {

void join(HostingStore* store) {
    auto& stores = joined();
    // Pointers to destroyed stores are pruned here.
    stores.removeAll(QPointer<HostingStore>());
    for (const auto& s : stores) {
        if (s == store) {
            return;
        }
    }
    stores.append(store);
    QObject::connect(store, &HostingStore::sessionTokenChanged, store, [store] {
        if (!store->isSignedIn()) {
            signedOut(store);
        }
    });
}

} // namespace HostingSessionLink
