#include "platform/BoundedImageRead.h"

#include <QImageReader>

namespace {

// Set while the program loads, before any thread can read it; nothing of ours sets it again.
const bool processLimitSet = [] {
    QImageReader::setAllocationLimit(BoundedImageRead::processLimitMB);
    return true;
}();

} // namespace

namespace BoundedImageRead {

bool fits(const QSize& size, int limitMB) {
    if (!size.isValid() || size.isEmpty() || limitMB <= 0) {
        return false;
    }
    return qint64(size.width()) * qint64(size.height()) * 4 <= qint64(limitMB) * 1024 * 1024;
}

QImage read(QImageReader& reader, int limitMB) {
    Q_UNUSED(processLimitSet);
    const QSize decoded = reader.scaledSize().isValid() ? reader.scaledSize() : reader.size();
    if (decoded.isValid() && !fits(decoded, limitMB)) {
        return {};
    }
    return reader.read();
}

} // namespace BoundedImageRead
