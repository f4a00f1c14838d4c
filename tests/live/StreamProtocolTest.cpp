// The wire rules of the stream upload: the SOURCE request, how a reply is judged, and the ADTS header.

#include "live/StreamProtocol.h"

#include <QList>
#include <gtest/gtest.h>

using StreamProtocol::ReplyVerdict;

namespace {

// Builds a connection with a fixed host, port and user name, so tests vary only the mount, format
// and password; the expected request below carries neither host nor port.
LiveConnection connection(const QString& mount, const QString& format, const QString& password = "pw") {
    LiveConnection c;
    c.host = QStringLiteral("127.0.0.1");
    c.port = 8000;
    c.mount = mount;
    c.username = QStringLiteral("source");
    c.password = password;
    c.format = format;
    return c;
}

// The expected bytes fix the order of the six header lines, the CRLF after each, and the single
// empty line that ends the request with nothing after it; the Authorization value is the Base64 of
// user name, colon and password, built the same way as in the next test.
TEST(StreamProtocol, requestHasTheSixLinesAndEndsWithOneEmptyLine) {
    const QByteArray request = StreamProtocol::sourceRequest(connection("live", "aac"));
    EXPECT_EQ(request, QByteArray("SOURCE /live HTTP/1.0\r\n"
                                  "Authorization: Basic c291cmNlOnB3\r\n"
                                  "User-Agent: ZephilStudio/1.0\r\n"
                                  "Content-Type: audio/aac\r\n"
                                  "ice-name: Zephil Studio Live\r\n"
                                  "ice-public: 0\r\n\r\n"));
}

TEST(StreamProtocol, mountGetsOneLeadingSlashAndEmptyPasswordKeepsTheColon) {
    // A mount with or without its leading slash gives the same path, never a doubled slash.
    EXPECT_EQ(StreamProtocol::mountPath("live"), "/live");
    EXPECT_EQ(StreamProtocol::mountPath("/live"), "/live");
    const QByteArray request = StreamProtocol::sourceRequest(connection("/live", "aac", ""));
    EXPECT_TRUE(request.startsWith("SOURCE /live HTTP/1.0\r\n"));
    EXPECT_TRUE(request.contains("Authorization: Basic " + QByteArray("source:").toBase64() + "\r\n"));
}

TEST(StreamProtocol, contentTypeFollowsTheFormat) {
    // Only mp3, in any case, maps to audio/mpeg; every other format, including an unknown one and
    // the empty string, falls back to audio/aac.
    const QList<std::pair<QString, QString>> cases{{"MP3", "audio/mpeg"}, {"mp3", "audio/mpeg"},
                                                   {"aac", "audio/aac"},  {"AAC", "audio/aac"},
                                                   {"ogg", "audio/aac"},  {"", "audio/aac"}};
    for (const auto& [format, type] : cases) {
        EXPECT_EQ(StreamProtocol::contentType(format), type) << format.toStdString();
    }
}

struct ReplyCase {
    const char* reply;
    ReplyVerdict verdict;
};

TEST(StreamProtocol, replyIsJudgedByItsStatusLine) {
    // Accepted and unauthorized are decided as soon as the status code is whole, even before the
    // header's end, while other codes such as 403 and 404 wait for the empty line; a first line
    // that is not an HTTP or ICY status line is refused at once.
    const QList<ReplyCase> cases{
        {"HTTP/1.0 200 OK\r\n\r\n", ReplyVerdict::accepted},
        {"http/1.0 200 ok\r\n\r\n", ReplyVerdict::accepted},
        {"ICY 200 OK\r\n\r\n", ReplyVerdict::accepted},
        {"HTTP/1.1 100 Continue\r\n\r\n", ReplyVerdict::accepted},
        {"HTTP/1.0 200 OK", ReplyVerdict::accepted}, // the code is whole once the reason begins
        {"HTTP/1.0 401 Unauthorized", ReplyVerdict::unauthorized},
        {"HTTP/1.0 403 Forbidden\r\n\r\n", ReplyVerdict::outsideSlot},
        {"HTTP/1.1 404 Not Found\r\n\r\n", ReplyVerdict::refused},
        {"HTTP/1.1 404 Not Found\r\n", ReplyVerdict::undecided}, // header not complete: read on
        {"HTTP/1.0 2", ReplyVerdict::undecided},
        {"HTTP/1.0 200", ReplyVerdict::undecided}, // "2000" is still possible
        {"HTT", ReplyVerdict::undecided},
        {"", ReplyVerdict::undecided},
        {"<html>hello</html>\r\n", ReplyVerdict::refused},
        {"HTTP/1.0 abc\r\n", ReplyVerdict::refused},
        // Words after the status line decide nothing.
        {"HTTP/1.0 403 Forbidden\r\nX-Note: was 200 OK yesterday\r\n\r\n", ReplyVerdict::outsideSlot},
        {"HTTP/1.0 500 Internal Error\r\n\r\nnot 200 OK", ReplyVerdict::refused},
        {"HTTP/1.0 503 Busy: 100 CONTINUE later\r\n\r\n", ReplyVerdict::refused},
        {"HTTP/1.0 500 Error\r\nWWW-Authenticate: 401 UNAUTHORIZED\r\n\r\n", ReplyVerdict::refused},
    };
    for (const ReplyCase& c : cases) {
        EXPECT_EQ(StreamProtocol::judgeReply(QByteArray(c.reply)), c.verdict) << c.reply;
    }
}

// The cap bounds how long an undecided reply is read: a status line still open after replyCap more
// bytes, or replyCap plus one bytes of spaces, is refused instead of waiting on.
TEST(StreamProtocol, undecidedReplyPastTheCapIsRefused) {
    QByteArray reply("HTTP/1.1 404 ");
    reply.append(QByteArray(StreamProtocol::replyCap, 'x'));
    EXPECT_EQ(StreamProtocol::judgeReply(reply), ReplyVerdict::refused);
    EXPECT_EQ(StreamProtocol::judgeReply(QByteArray(StreamProtocol::replyCap + 1, ' ')),
              ReplyVerdict::refused);
}

TEST(StreamProtocol, adtsHeaderBytes) {
    const auto at44100 = StreamProtocol::adtsHeader(300, 4, 1);
    const std::array<uint8_t, 7> expected44100{0xFF, 0xF1, 0x50, 0x40, 0x26, 0x7F, 0xFC};
    EXPECT_EQ(at44100, expected44100);
    // Only the sample-rate index differs between the two calls, and it changes only the third
    // byte.
    const auto at48000 = StreamProtocol::adtsHeader(300, 3, 1);
    const std::array<uint8_t, 7> expected48000{0xFF, 0xF1, 0x4C, 0x40, 0x26, 0x7F, 0xFC};
    EXPECT_EQ(at48000, expected48000);
    // The 13-bit frame length at its largest.
    const auto largest = StreamProtocol::adtsHeader(StreamProtocol::maxPacketBytes, 3, 1);
    // Reassembles the 13-bit frame length from bytes 3 to 5; for the 300-byte case above, (0x40 &
    // 3) << 11 is 0, 0x26 << 3 is 304 and 0x7F >> 5 is 3, giving 307, the payload plus the seven
    // header bytes.
    const int length = ((largest[3] & 3) << 11) | (largest[4] << 3) | (largest[5] >> 5);
    EXPECT_EQ(length, 8191);
}

TEST(StreamProtocol, sampleRateIndexIsTheNearestTableRate) {
    // Rates between table entries go to the closer one, e.g. 47000 is 1000 from 48000 but 2900
    // from 44100, giving 3; rates beyond either end clamp to index 0 or 11.
    const QList<std::pair<double, int>> cases{{44100, 4},  {48000, 3}, {8000, 11}, {47000, 3},
                                              {100000, 0}, {7000, 11}, {96000, 0}, {22050, 7}};
    for (const auto& [rate, index] : cases) {
        EXPECT_EQ(StreamProtocol::adtsSampleRateIndex(rate), index) << rate;
    }
}

} // namespace
