#pragma once

// The account's storage figures for the account page.
//
// Asked once when the page comes on screen, only while the store is signed in, with the token the
// keychain holds. When the keychain holds none (the store's token was removed elsewhere), nothing is sent:
// a request without a token can only be refused. Every failure gives nothing; the page shows no error.
//
// Threads: call on the main thread; the future may finish on the network thread (continue with a context).

#include "hosting/HostingRecords.h"

#include <QFuture>
#include <optional>

class HostingStore;

namespace AccountFigures {

QFuture<std::optional<RemoteUserInfo>> load(const HostingStore& store);

} // namespace AccountFigures
