// The speech server's transcription reply: any body fails with the recognition error or gives segments
// and words with finite, ordered, non-negative times, and results shifted by an offset keep them.

#include "FuzzSupport.h"
#include "platform/SpeechServer.h"

#include <cmath>

namespace {
bool timeOK(double t) {
    return std::isfinite(t) && t >= 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const QByteArray body = FuzzSupport::bytes(data, size).toByteArray();
    SpeechServerReply reply;
    try {
        reply = SpeechServerClient::parseReply(body, LiveDecodingOptions{});
    } catch (const SpeechRecognizerError& e) {
        FUZZ_CHECK(!errorText(e).isEmpty());
        return 0;
    }
    for (const LiveSpeechSegment& segment : reply.segments) {
        FUZZ_CHECK(timeOK(segment.start) && timeOK(segment.end), QString::fromUtf8(body));
        FUZZ_CHECK(segment.start <= segment.end, QString::fromUtf8(body));
        for (const RecognizedWord& word : segment.words) {
            FUZZ_CHECK(!word.text.isEmpty());
            FUZZ_CHECK(timeOK(word.start) && timeOK(word.duration) && timeOK(word.end()),
                       QString::fromUtf8(body));
        }
    }
    const double offset = 120.5;
    for (const RecognitionResult& result : SpeechServerFileRecognizer::resultsOf(reply, offset)) {
        FUZZ_CHECK(!result.text.isEmpty());
        FUZZ_CHECK(result.start >= offset && result.start <= result.end, QString::fromUtf8(body));
    }
    return 0;
}
