#pragma once

// Waiting for the jobs of a thread pool before the application object goes.
//
// The application object's destructor forgets the instance, and its Gui and Widgets parts are torn down,
// before it waits for the shared pool itself: a job still running then may post to nothing or use what is
// gone. The program waits first, while the application is whole. A job may call back into the main thread
// and wait for it there (a blocking queued call), so the main thread handles its events while it waits,
// and a job that never ends does not hold the program up for longer than `bound`.
//
// Threads: the thread of the application object.

#include <chrono>

class QThreadPool;

namespace ThreadPoolDrain {

// Waits until `pool` has no job left, handling this thread's events meanwhile, for at most `bound`.
// True when the pool ran dry; false when jobs were still running as the bound passed.
bool finish(QThreadPool& pool, std::chrono::milliseconds bound);

} // namespace ThreadPoolDrain
