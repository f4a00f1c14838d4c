/*
 * One function-local static mutex covers sf_open together with the reads of errno and
 * sf_strerror(nullptr), and the path is encoded before the lock is taken.
 */
#include "platform/SoundFileOpen.h"

#include <QFile>
#include <cerrno>
#include <mutex>

namespace SoundFileOpen {

Result open(const QString& path, int mode, SF_INFO* info) {
    static std::mutex lock;
    const QByteArray encoded = QFile::encodeName(path);
    std::lock_guard hold(lock);
    Result result;
    // Cleared so errno reflects only this open.
    errno = 0;
    result.file = sf_open(encoded.constData(), mode, info);
    if (!result.file) {
        result.systemError = errno;
        result.reason = QString::fromUtf8(sf_strerror(nullptr));
    }
    return result;
}

} // namespace SoundFileOpen
