#pragma once

// Qt keeps the most memory an image may take to decode as one number for the whole process: setting it
// through one reader sets it for every reader on every thread at once, so a reader on one thread could decode
// under another's limit. Our readers leave that number alone (it is the largest of theirs, for the whole
// process) and check their own limit here against the size the image states before anything is decoded.

#include <QImage>
#include <QSize>

class QImageReader;

namespace BoundedImageRead {

// The process-wide limit, set once as the program loads: no image of any format decodes past it.
inline constexpr int processLimitMB = 256;

// True when a picture of `size` fits in `limitMB` at four bytes a pixel (as Qt counts a 32-bit image).
bool fits(const QSize& size, int limitMB);

// The reader's image when the size it will decode to (its scaled size when one is set, else the size the
// image states) fits in `limitMB`; a null image when it does not. An image that states no size decodes
// under the process-wide limit alone.
QImage read(QImageReader& reader, int limitMB);

} // namespace BoundedImageRead
