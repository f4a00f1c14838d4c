// The ADTS header written before every AAC packet: for any length, rate and channel count it reads back
// (by an independent reading of the header's bits) as the values written.

#include "FuzzSupport.h"
#include "live/StreamProtocol.h"

#include <cmath>
#include <cstring>

using namespace StreamProtocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 16) {
        return 0;
    }
    int length = 0;
    double rate = 0;
    int channels = 0;
    std::memcpy(&length, data, 4);
    std::memcpy(&rate, data + 4, 8);
    std::memcpy(&channels, data + 12, 4);

    const int index = adtsSampleRateIndex(rate);
    FUZZ_CHECK(index >= 0 && index < int(sampleRates.size()), QString::number(rate));
    if (std::isfinite(rate) && rate > 0) {
        // The nearest table rate.
        for (int rateAt : sampleRates) {
            FUZZ_CHECK(std::abs(rateAt - rate) >= std::abs(sampleRates[std::size_t(index)] - rate));
        }
    }
    if (length < 0 || length > maxPacketBytes || channels < 1 || channels > 7) {
        return 0; // outside what a caller may ask for
    }
    const auto h = adtsHeader(length, index, channels);
    FUZZ_CHECK(h[0] == 0xFF && (h[1] & 0xF6) == 0xF0); // sync word, MPEG-4, layer 0
    FUZZ_CHECK((h[1] & 0x01) == 0x01);                 // no CRC
    FUZZ_CHECK(((h[2] >> 6) & 0x3) == 1);              // AAC LC (profile 2 - 1)
    FUZZ_CHECK(((h[2] >> 2) & 0xF) == index);
    FUZZ_CHECK((((h[2] & 0x1) << 2) | (h[3] >> 6)) == channels);
    const int frameLength = ((h[3] & 0x3) << 11) | (h[4] << 3) | (h[5] >> 5);
    FUZZ_CHECK(frameLength == length + 7, QString::number(length));
    FUZZ_CHECK((h[6] & 0x3) == 0); // one raw data block
    return 0;
}
