// "project.json": any text either fails with a clear decoding error or reads to a project that writes out
// and reads back equal.

#include "FuzzSupport.h"
#include "model/CorvaleProject.h"
#include "model/JsonCodec.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    CorvaleProject project;
    try {
        project = CorvaleProject::fromJsonData(FuzzSupport::bytes(data, size));
    } catch (const JsonDecodingError& e) {
        FUZZ_CHECK(std::strlen(e.what()) > 0);
        return 0;
    }
    for (const auto formatting : {JsonFormatting::compact, JsonFormatting::pretty}) {
        QByteArray written;
        try {
            written = project.toJsonData(formatting);
        } catch (const JsonEncodingError& e) {
            FuzzSupport::fail("a project that opened cannot be saved", e.path());
        }
        try {
            FUZZ_CHECK(CorvaleProject::fromJsonData(written) == project,
                       QString::fromUtf8(written.left(2000)));
        } catch (const JsonDecodingError& e) {
            FuzzSupport::fail("a saved project does not open", errorText(e));
        }
    }
    return 0;
}
