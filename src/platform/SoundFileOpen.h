#pragma once

// libsndfile keeps the reason of the last failed open in one place for the whole process, so two opens
// failing at once on different threads could each read the other's reason (and write it at the same time).
// Every libsndfile open goes through here: one at a time, with a failure's reason read before the next open
// starts.

#include <QString>
#include <sndfile.h>

namespace SoundFileOpen {

struct Result {
    SNDFILE* file = nullptr;
    QString reason;      // libsndfile's words, when file is null
    int systemError = 0; // errno right after a failed open
};

Result open(const QString& path, int mode, SF_INFO* info);

} // namespace SoundFileOpen
