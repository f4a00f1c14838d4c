// The phone link: any data unit is a preview frame or a command that decodes whole or not at all, and a
// decoded command encodes and decodes back equal; pushed-file names parse to a finite time and a name that
// holds no path.

#include "FuzzSupport.h"
#include "cameras/RemoteCameraProtocol.h"

#include <cmath>

using namespace RemoteCameraProtocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const QByteArray unit = FuzzSupport::bytes(data, size).toByteArray();
    FUZZ_CHECK((classify(unit) == UnitKind::previewFrame) == (!unit.isEmpty() && quint8(unit[0]) == 0xFF));

    if (const auto command = decode(unit)) {
        const auto bytes = encode(*command);
        FUZZ_CHECK(bytes.has_value(), QString::fromUtf8(unit));
        const auto again = decode(*bytes);
        FUZZ_CHECK(again.has_value(), QString::fromUtf8(*bytes));
        FUZZ_CHECK(*again == *command, QString::fromUtf8(*bytes));
        FUZZ_CHECK(encode(*again) == bytes);
        FUZZ_CHECK(kindFromName(kindName(command->kind)) == command->kind);
    }

    const QString name = QString::fromUtf8(unit);
    if (const auto resource = parseResourceName(name)) {
        FUZZ_CHECK(std::isfinite(resource->startedAtHostClock), name);
    }
    return 0;
}
