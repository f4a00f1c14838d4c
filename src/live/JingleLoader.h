#pragma once

// Decoding a jingle for the broadcast: the whole file read, folded to mono and converted to the broadcast's
// sample rate, held in memory from then on.
//
// A file longer than maxSeconds is refused (nothing is played), so a wrong pick cannot fill the memory.
// Runs on a worker thread (loadAsync) or the caller's; never throws: a file that cannot be read gives null.

#include <QFuture>
#include <QString>
#include <memory>
#include <vector>

namespace JingleLoader {

inline constexpr double maxSeconds = 15 * 60;

using Samples = std::shared_ptr<const std::vector<float>>;

Samples load(const QString& path, double sampleRate);
// load() on the shared thread pool; with `deleteAfter`, the file is removed once it has been read
// (whatever came of it).
QFuture<Samples> loadAsync(const QString& path, double sampleRate, bool deleteAfter = false);

} // namespace JingleLoader
