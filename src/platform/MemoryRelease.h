#pragma once

// Handing memory that malloc keeps free back to the system after a burst of work.
//
// glibc keeps what a burst freed: free chunks inside the heaps of every arena, and the top of the main heap
// up to a threshold that rises with the largest block freed so far (several megabytes once a large picture
// or file was freed). A window that then sits idle would hold all of it. malloc_trim(0) returns every whole
// free page of every arena to the system; the addresses stay reserved and are reused by the next burst.
//
// Threads: now() from any thread (it takes each arena's lock in turn, a few milliseconds at most);
// soon() on the thread of the application object only.

#include <chrono>

namespace MemoryRelease {

// Returns what malloc keeps free now.
void now();

// Returns it once `delay` passed with no further call: the calls of one burst of work end in one release,
// made when the burst is over (and not before the next burst, when the event loop is busy), on a thread of
// the shared pool.
void soon(std::chrono::milliseconds delay = std::chrono::milliseconds(1500));

} // namespace MemoryRelease
