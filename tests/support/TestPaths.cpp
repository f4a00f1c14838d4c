/*
 * Gives the checkout and build-tree paths fixed when the program was compiled.
 */
#include "support/TestSupport.h"

namespace TestSupport {

QString sourceDir() {
    return QStringLiteral(ZS_SOURCE_DIR);
}

QString binaryDir() {
    return QStringLiteral(ZS_BINARY_DIR);
}

} // namespace TestSupport
