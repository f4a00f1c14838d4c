#pragma once

// The peak envelope of a time range of one audio file: one value per equal slice of the range, each the
// largest absolute sample over all channels in that slice (full scale 1.0, not normalised). Read through
// the audio engine's one media reader, so M4A takes give the same samples as playback.
//
// Results are kept in a process-wide cache. The key names the file by its full canonical path with its
// size and modification time (two projects that both hold a "take.wav" never share peaks, and a file
// replaced in place is read again), then the start and end in tenths of a second (truncated toward zero, as
// the caller gave them) and the bin count; requests that differ by less than a tenth share one entry. Empty
// results are never cached. The cache holds at most a bounded number of values and drops the least
// recently used entries beyond it.
//
// A computation reads only the requested frames, through a buffer of 131072 frames per reader; a long range
// is divided at slice boundaries between a few readers that run at the same time.
//
// Threads: peaks() may be called from any thread and never blocks it; the work runs on the global pool.

#include "model/MediaTime.h"

#include <QFuture>
#include <QList>
#include <QString>

namespace BlockWaveformLoader {

// Frames read per request to the media reader.
inline constexpr int64_t readFrames = 131072;

// The peaks of `start` … `end` (seconds of the file) in `bins` slices (at least 1); empty when nothing
// could be read. Answered from the cache when possible.
QFuture<QList<float>> peaks(const QString& path, SourceTime start, SourceTime end, int bins);

// The same work, synchronously and without the cache. Throws MediaError when the file cannot be opened or
// a read fails.
QList<float> compute(const QString& path, SourceTime start, SourceTime end, int bins);

// The cache key of a request; empty when the file does not exist.
QString cacheKey(const QString& path, SourceTime start, SourceTime end, int bins);

// The number of entries in the cache (for tests and diagnostics), and emptying it.
int cachedEntryCount();
void clearCache();

} // namespace BlockWaveformLoader
