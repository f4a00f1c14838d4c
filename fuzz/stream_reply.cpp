// The stream server's reply, read in pieces: a decision, once made, stays the same as more bytes arrive;
// a reply past the cap is never left undecided; every failure has its Japanese text.

#include "FuzzSupport.h"
#include "live/StreamProtocol.h"

using namespace StreamProtocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const QByteArray reply = FuzzSupport::bytes(data, size).toByteArray();
    const ReplyVerdict whole = judgeReply(reply);
    // The pieces: a few prefixes, as a socket would hand them over.
    ReplyVerdict decided = ReplyVerdict::undecided;
    for (qsizetype n = 0; n <= reply.size(); n += 1 + n / 3) {
        const ReplyVerdict now = judgeReply(reply.left(n));
        if (decided != ReplyVerdict::undecided) {
            FUZZ_CHECK(now == decided, QString::fromLatin1(reply.left(n).toHex()));
        }
        decided = now;
    }
    if (decided != ReplyVerdict::undecided) {
        FUZZ_CHECK(whole == decided, QString::fromLatin1(reply.toHex()));
    }
    if (reply.size() > replyCap) {
        FUZZ_CHECK(whole != ReplyVerdict::undecided);
    }
    const bool failure = whole != ReplyVerdict::undecided && whole != ReplyVerdict::accepted;
    FUZZ_CHECK(failureText(whole).isEmpty() != failure);
    return 0;
}
