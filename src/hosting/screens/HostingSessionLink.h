#pragma once

// Keeps every hosting session of the process signed out together.
//
// The home window has its store for the application's lifetime; a publish sheet opened from an editor
// makes one of its own. Both read the same stored token, so a sign-out in either (the account page's
// "サインアウト", or a show-list refresh that meets HTTP 401) leaves the other holding a token that is no
// longer stored. A store joined here follows a sign-out of any other joined store at once.
//
// Threads: main thread only.

class HostingStore;

namespace HostingSessionLink {

// Joins `store` for as long as it lives (joining twice is harmless).
void join(HostingStore* store);

} // namespace HostingSessionLink
