#pragma once

// The hand-off folder that other programs of the app group fill with media for the library:
// "Inbox" in the app-group folder "group.com.halvorin.Corvale" (private to the user).
//
// Threads: any thread.

#include <QString>
#include <QStringList>
#include <optional>

namespace SharedInbox {

// The inbox folder, created when missing; nothing when it cannot be made.
std::optional<QString> inboxURL();

// The entries waiting in the inbox, in listing order (by name), without those whose names begin with
// "."; full paths. Empty when there is no inbox or it cannot be listed.
QStringList pending();

} // namespace SharedInbox
