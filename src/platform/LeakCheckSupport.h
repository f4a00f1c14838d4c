#pragma once

// For a build with AddressSanitizer, whose leak check runs when the process ends: by then a library that was
// unloaded (Mesa's driver goes when the application closes its display) has left the frames it allocated
// from without a name, and a leak of its own can then be told from ours by nothing. In other builds these
// do nothing.

namespace LeakCheckSupport {

// Keeps every shared library loaded now mapped until the process ends.
void keepLoadedLibraries();

// Calls keepLoadedLibraries() when the application object starts to close, before its platform unloads
// anything. Call it before the application object is made.
void keepLibrariesWhenTheApplicationCloses();

} // namespace LeakCheckSupport
