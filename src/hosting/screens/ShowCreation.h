#pragma once

// Creating a show without ever leaving it listed by the partner media against the user's choice.
//
// The service makes every new show with the partner-media opt-in on; the store turns it off afterwards
// when the user has not consented. When that correction fails, the show would stay listed while the panel
// reported success. Here the creation then counts as failed: the correction is tried once more, and when
// the show is still opted in, the result is nothing (the store's lastError says why), so the form stays
// open and the show is not taken as the publishing target. The show that was made stays in the list with
// its switch on, where the user can turn it off.
//
// Threads: main thread only.

#include "hosting/HostingRecords.h"

#include <QFuture>
#include <QString>
#include <optional>

class HostingStore;

namespace ShowCreation {

// HostingStore::createShow, followed by the check above when `listingConsent` is false.
QFuture<std::optional<RemoteShowSummary>> create(HostingStore* store, const QString& slug,
                                                 const QString& title, const QString& description,
                                                 const QString& author, bool listingConsent);

} // namespace ShowCreation
