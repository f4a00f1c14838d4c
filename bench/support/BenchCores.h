#pragma once

// Pinning a benchmark and the programs it starts to the same cores, so that ours and its anchor are measured
// on equal terms. A program started under `taskset -c 4-7` pins to cores from that set.

#include <QString>
#include <QStringList>
#include <sched.h>

namespace BenchCores {

// The cores this program was allowed when it first asked.
inline const cpu_set_t& startingCores() {
    static const cpu_set_t cores = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof set, &set);
        return set;
    }();
    return cores;
}

// Pins the calling thread (and so the threads and programs it starts afterwards) to the first `count` of the
// starting cores, fewer when it had fewer. Returns them as a list ("4,5,6,7").
inline QString pinToFirst(int count) {
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    QStringList names;
    for (int c = 0; c < CPU_SETSIZE && names.size() < count; ++c) {
        if (CPU_ISSET(c, &startingCores())) {
            CPU_SET(c, &chosen);
            names << QString::number(c);
        }
    }
    if (names.isEmpty() || sched_setaffinity(0, sizeof chosen, &chosen) != 0) {
        return QStringLiteral("unpinned");
    }
    return names.join(QLatin1Char(','));
}

} // namespace BenchCores
