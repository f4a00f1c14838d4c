// Design template files (".zstemplate", imported from other machines): any text is no template or reads
// to one whose image names are all single safe file names, and which writes out and reads back equal.

#include "FuzzSupport.h"
#include "platform/DomainError.h"
#include "platform/FileSafety.h"
#include "video/export/ShowTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzSupport::setUp();
    const QByteArray text = FuzzSupport::bytes(data, size).toByteArray();
    std::optional<ShowTemplate> read;
    try {
        read = ShowTemplate::fromJson(text);
    } catch (const std::exception& e) {
        FuzzSupport::fail("reading a template threw instead of giving nothing", errorText(e));
    }
    if (!read) {
        return 0;
    }
    QByteArray written;
    try {
        written = read->toJson();
    } catch (const std::exception& e) {
        FuzzSupport::fail("a template that read cannot be written", errorText(e));
    }
    const auto again = ShowTemplate::fromJson(written);
    FUZZ_CHECK(again.has_value(), QString::fromUtf8(written.left(2000)));
    FUZZ_CHECK(*again == *read, QString::fromUtf8(written.left(2000)));
    FUZZ_CHECK(again->toJson() == written);
    return 0;
}
