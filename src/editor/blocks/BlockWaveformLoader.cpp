/*
 * Computes peak envelopes of audio file ranges and caches them for the whole process. peaks()
 * builds a key through cacheKey(), answers a hit with an already finished future, and otherwise
 * runs compute() on the global pool, caching a non-empty result before finishing the promise.
 * compute() clamps the range to the file and chooses a slice length from the bin count. It then
 * scans the range itself or splits it at slice boundaries between several threads, each with its
 * own reader.
 */
#include "editor/blocks/BlockWaveformLoader.h"

#include "audio/AudioFileReader.h"
#include "audio/VectorOps.h"

#include <QCache>
#include <QDateTime>
#include <QFileInfo>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace BlockWaveformLoader {

namespace {

// At most this many values (floats) stay cached: a few hundred thousand strips of a hundred values.
constexpr qsizetype cacheCapacity = 16 * 1024 * 1024;
// Ranges of at least this many frames are divided between several readers.
constexpr int64_t parallelFrames = 8 * 1024 * 1024;
constexpr int maxReaders = 4;

std::mutex& cacheMutex() {
    static std::mutex mutex;
    return mutex;
}
// Capacity counts cost, not entries: peaks() gives each entry its value count as cost, and QCache
// evicts least recently used entries beyond the total.
QCache<QString, QList<float>>& cache() {
    static QCache<QString, QList<float>> c(cacheCapacity);
    return c;
}

// Tenths of a second, truncated toward zero: 12.37 s gives "123" and -0.05 s gives "0". NaN,
// infinities and magnitudes above 9e15 tenths get a word instead, since they have no long long
// value.
QString tenths(double seconds) {
    const double scaled = seconds * 10.0;
    if (!std::isfinite(scaled) || std::fabs(scaled) > 9e15) {
        return std::isnan(scaled) ? QStringLiteral("nan")
                                  : (scaled > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    }
    return QString::number(static_cast<long long>(std::trunc(scaled)));
}

// Peaks of frames [from, to) of the file, in slices of `perSlice` frames counted from `from`; the last
// slice may be short.
QList<float> scan(const QString& path, int64_t from, int64_t to, int64_t perSlice) {
    AudioFileReader reader(path);
    const int channels = reader.channelCount();
    QList<float> out;
    out.reserve(qsizetype((to - from + perSlice - 1) / perSlice));
    if (channels < 1) {
        return out;
    }
    AudioBuffer buffer(channels, readFrames);
    reader.seek(from);
    int64_t remaining = to - from;
    float sliceMax = 0;
    int64_t inSlice = 0;
    while (remaining > 0) {
        // A read of 0 or fewer frames ends the loop, so a file shorter than its reported length
        // gives fewer values.
        const int64_t got = reader.read(buffer, std::min<int64_t>(remaining, readFrames));
        if (got <= 0) {
            break;
        }
        int64_t pos = 0;
        while (pos < got) {
            // A slice may span reads, so sliceMax and inSlice carry over from one read to the
            // next. With perSlice 100000, the first 131072-frame read closes one slice and counts
            // 31072 frames into the next.
            const int64_t take = std::min(got - pos, perSlice - inSlice);
            for (int c = 0; c < channels; ++c) {
                sliceMax = std::max(sliceMax, VectorOps::maxMagnitude(buffer.channel(c) + pos, take));
            }
            pos += take;
            inSlice += take;
            if (inSlice == perSlice) {
                out.append(sliceMax);
                sliceMax = 0;
                inSlice = 0;
            }
        }
        remaining -= got;
    }
    if (inSlice > 0) {
        out.append(sliceMax);
    }
    return out;
}

QFuture<QList<float>> ready(const QList<float>& values) {
    QPromise<QList<float>> promise;
    QFuture<QList<float>> future = promise.future();
    promise.start();
    promise.addResult(values);
    promise.finish();
    return future;
}

} // namespace

QList<float> compute(const QString& path, SourceTime start, SourceTime end, int bins) {
    bins = std::max(bins, 1);
    int64_t frameCount = 0;
    double rate = 0;
    {
        AudioFileReader reader(path);
        rate = reader.sampleRate();
        frameCount = reader.frameCount();
    }
    const double duration = rate > 0 ? double(frameCount) / rate : 0.0;
    double s = start.seconds();
    // Start ends up in [0, duration] and end in [start, duration]. With no sample rate the
    // duration is 0 and the range is empty.
    s = std::isfinite(s) ? std::min(std::max(s, 0.0), duration) : 0.0;
    double e = end.seconds();
    e = std::isfinite(e) ? std::min(std::max(e, s), duration) : s;

    const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(s * rate));
    const int64_t last = std::min<int64_t>(frameCount, static_cast<int64_t>(e * rate));
    const int64_t count = last - first;
    if (count < 1) {
        return {};
    }
    // Slices can outnumber bins by one: 1000 frames in 3 bins give perSlice 333 and 4 slices, the
    // last of one frame. 5 frames in 10 bins give 5 slices.
    const int64_t perSlice = std::max<int64_t>(1, count / bins);
    const int64_t slices = (count + perSlice - 1) / perSlice;

    int readers = 1;
    if (count >= parallelFrames) {
        readers = int(std::clamp<int64_t>(QThread::idealThreadCount(), 1, maxReaders));
        readers = int(std::min<int64_t>(readers, slices));
    }
    if (readers <= 1) {
        return scan(path, first, last, perSlice);
    }

    // Whole slices per reader; the last reader takes the rest, with the short slice at the end.
    const int64_t slicesPerReader = (slices + readers - 1) / readers;
    std::vector<QList<float>> parts(static_cast<size_t>(readers));
    std::vector<std::exception_ptr> failures(static_cast<size_t>(readers));
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
        const int64_t from = first + int64_t(r) * slicesPerReader * perSlice;
        const int64_t to = std::min(last, first + int64_t(r + 1) * slicesPerReader * perSlice);
        // Rounding slicesPerReader up can leave trailing readers empty: 5 slices on 4 readers give
        // 2, 2, 1 and none, and the fourth part stays empty.
        if (from >= to) {
            break;
        }
        // Each thread writes only its own index of the presized vectors, and those vectors are
        // read only after every thread is joined.
        threads.emplace_back([&, r, from, to] {
            try {
                parts[size_t(r)] = scan(path, from, to, perSlice);
            } catch (...) {
                failures[size_t(r)] = std::current_exception();
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    QList<float> out;
    out.reserve(qsizetype(slices));
    // Parts join in reader order, which is frame order; the lowest-numbered failure is rethrown.
    for (size_t r = 0; r < parts.size(); ++r) {
        if (failures[r]) {
            std::rethrow_exception(failures[r]);
        }
        out.append(parts[r]);
    }
    return out;
}

QString cacheKey(const QString& path, SourceTime start, SourceTime end, int bins) {
    // Canonical path, size and modification time tie the key to the file's current contents; a
    // missing file gives the empty key.
    const QFileInfo info(path);
    if (!info.exists()) {
        return {};
    }
    const QString canonical = info.canonicalFilePath();
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
        .arg(canonical)
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(tenths(start.seconds()), tenths(end.seconds()))
        .arg(bins);
}

QFuture<QList<float>> peaks(const QString& path, SourceTime start, SourceTime end, int bins) {
    const QString key = cacheKey(path, start, end, bins);
    if (key.isEmpty()) {
        return ready({});
    }
    {
        std::lock_guard lock(cacheMutex());
        if (const QList<float>* hit = cache().object(key)) {
            // ready() copies the entry while the lock is held, since a later insert from another
            // thread may evict and delete it.
            return ready(*hit);
        }
    }
    auto promise = std::make_shared<QPromise<QList<float>>>();
    QFuture<QList<float>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, path, start, end, bins, key] {
        QList<float> values;
        // Any exception becomes an empty list, so the future always finishes with one result.
        // Empty lists are never cached, so a file that failed is read again next time.
        try {
            values = compute(path, start, end, bins);
        } catch (...) {
            values.clear();
        }
        if (!values.isEmpty()) {
            std::lock_guard lock(cacheMutex());
            cache().insert(key, new QList<float>(values), std::max<qsizetype>(1, values.size()));
        }
        promise->addResult(values);
        promise->finish();
    });
    return future;
}

int cachedEntryCount() {
    std::lock_guard lock(cacheMutex());
    return int(cache().count());
}

void clearCache() {
    std::lock_guard lock(cacheMutex());
    cache().clear();
}

} // namespace BlockWaveformLoader
