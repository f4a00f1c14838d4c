// The JSON reader and writer under every stored record: any text either fails with a syntax error or parses
// to a value that writes out and reads back the same, and the flat tape reads the same value as the tree.

#include "FuzzSupport.h"
#include "model/JsonCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const QByteArrayView text = FuzzSupport::bytes(data, size);
    JsonValue value;
    try {
        value = JsonValue::parse(text);
    } catch (const JsonDecodingError& e) {
        FUZZ_CHECK(e.kind() == JsonDecodingError::syntax);
        // The tape must refuse it too.
        bool refused = false;
        try {
            JsonTape::parse(text);
        } catch (const JsonDecodingError&) {
            refused = true;
        }
        FUZZ_CHECK(refused, QString::fromUtf8(text.toByteArray().toHex()));
        return 0;
    }
    const JsonTape tape = JsonTape::parse(text);
    FUZZ_CHECK(JsonNode(tape).toValue() == value);

    for (const auto formatting : {JsonFormatting::compact, JsonFormatting::pretty}) {
        for (const auto order : {JsonKeyOrder::sorted, JsonKeyOrder::asWritten}) {
            QByteArray written;
            try {
                written = value.serialize(formatting, order);
            } catch (const JsonEncodingError& e) {
                FuzzSupport::fail("a parsed value does not write", e.path());
            }
            JsonValue again;
            try {
                again = JsonValue::parse(written);
            } catch (const JsonDecodingError& e) {
                FuzzSupport::fail("written text does not read", QString::fromUtf8(written));
            }
            if (order == JsonKeyOrder::asWritten) {
                FUZZ_CHECK(again == value, QString::fromUtf8(written));
            }
            // Writing is stable: the text of what was read back is the same text.
            FUZZ_CHECK(again.serialize(formatting, order) == written, QString::fromUtf8(written));
        }
    }
    return 0;
}
