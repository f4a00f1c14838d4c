/*
 * Builds the SOURCE request that opens an upload, judges the server's reply as it arrives, and
 * writes the ADTS header placed before each AAC packet. judgeReply reads only the first line,
 * through statusCode, which tells a finished code apart from a line that still needs bytes, so the
 * caller can pass the whole reply again after every read. headerComplete and replyCap limit how
 * long a status that neither accepts nor names a known refusal is waited on. The functions keep no
 * state between calls.
 */
#include "live/StreamProtocol.h"

#include <QList>
#include <cmath>
#include <cstdlib>

namespace StreamProtocol {

QString mountPath(const QString& mount) {
    return mount.startsWith(QLatin1Char('/')) ? mount : QStringLiteral("/") + mount;
}

QString contentType(const QString& format) {
    return format.toLower() == QStringLiteral("mp3") ? QStringLiteral("audio/mpeg")
                                                     : QStringLiteral("audio/aac");
}

QByteArray sourceRequest(const LiveConnection& connection) {
    // The Basic credential is "username:password" in UTF-8, then Base64; Base64 output is plain
    // ASCII, so fromLatin1 below keeps it byte for byte.
    const QByteArray credentials =
        (connection.username + QLatin1Char(':') + connection.password).toUtf8().toBase64();
    const QStringList lines{
        QStringLiteral("SOURCE ") + mountPath(connection.mount) + QStringLiteral(" HTTP/1.0"),
        QStringLiteral("Authorization: Basic ") + QString::fromLatin1(credentials),
        QStringLiteral("User-Agent: ZephilStudio/1.0"),
        QStringLiteral("Content-Type: ") + contentType(connection.format),
        QStringLiteral("ice-name: Zephil Studio Live"),
        QStringLiteral("ice-public: 0"),
    };
    // join puts CR LF only between lines, so the added pair of CR LFs ends the last header line
    // and then adds the empty line that closes the request.
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n")).toUtf8();
}

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The status code of the first line once it is complete enough to read: -1 while more is needed, -2 when
// the first line is not a status line.
int statusCode(const QByteArray& reply) {
    // The first line ends at the first LF, and a trailing CR is dropped below, so CR LF and bare
    // LF endings read alike. Until an LF arrives the whole reply is the line and lineComplete is
    // false, which lets the checks below answer -1 instead of -2.
    const qsizetype lineEnd = reply.indexOf('\n');
    const bool lineComplete = lineEnd >= 0;
    QByteArray line = lineComplete ? reply.left(lineEnd) : reply;
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    const QByteArray upper = line.toUpper();
    // The protocol word, matched as far as it has arrived.
    qsizetype pos = 0;
    if (upper.startsWith("HTTP/")) {
        pos = 5;
        while (pos < upper.size() && (isDigit(upper[pos]) || upper[pos] == '.')) {
            ++pos;
        }
        // With only "HTTP/" so far the version may still come, so the reply is refused only when a
        // non-version character follows or the line has ended; an open "HTTP/" falls through to
        // the -1 below.
        if (pos == 5 && (pos < upper.size() || lineComplete)) {
            return -2; // "HTTP/" without a version
        }
    } else if (upper.startsWith("ICY")) {
        pos = 3;
    } else {
        // An empty reply or a fragment such as "HT" or "IC" is a prefix of a protocol word and
        // waits; once its line has ended it can no longer become one.
        const bool prefixOfProtocol =
            QByteArray("HTTP/").startsWith(upper) || QByteArray("ICY").startsWith(upper);
        return prefixOfProtocol && !lineComplete ? -1 : -2;
    }
    if (pos >= upper.size()) {
        return lineComplete ? -2 : -1;
    }
    if (upper[pos] != ' ') {
        return -2;
    }
    while (pos < upper.size() && upper[pos] == ' ') {
        ++pos;
    }
    const qsizetype codeStart = pos;
    // At most three digits are taken; a fourth is caught by the check after them, so "HTTP/1.0
    // 2000" gives -2.
    while (pos < upper.size() && isDigit(upper[pos]) && pos - codeStart < 3) {
        ++pos;
    }
    const qsizetype digits = pos - codeStart;
    // "ICY 20" on an open line waits for the third digit, while "ICY 2x" or a finished "ICY 20"
    // line is refused.
    if (digits < 3) {
        if (pos < upper.size() || lineComplete) {
            return -2; // something other than a digit where the code goes
        }
        return -1;
    }
    // Three digits: the code is whole when the line goes on with a space or ends.
    if (pos < upper.size()) {
        // Three digits at the end of an open line may still be followed by a fourth, so "HTTP/1.1
        // 200" without its LF gives -1 until the next byte shows a space, a tab or the line end.
        if (upper[pos] != ' ' && upper[pos] != '\t') {
            return -2;
        }
    } else if (!lineComplete) {
        return -1;
    }
    return upper.mid(codeStart, 3).toInt();
}

bool headerComplete(const QByteArray& reply) {
    return reply.contains("\r\n\r\n") || reply.contains("\n\n");
}

} // namespace

ReplyVerdict judgeReply(const QByteArray& reply) {
    const int code = statusCode(reply);
    if (code == -1) {
        // A status line that is still unfinished, such as endless spaces after "HTTP/1.1", is
        // refused once the reply passes replyCap instead of being read forever.
        return reply.size() > replyCap ? ReplyVerdict::refused : ReplyVerdict::undecided;
    }
    if (code == -2) {
        return ReplyVerdict::refused;
    }
    switch (code) {
    case 200:
    case 100:
        return ReplyVerdict::accepted;
    case 401:
        return ReplyVerdict::unauthorized;
    case 403:
        return ReplyVerdict::outsideSlot;
    default:
        // Any other code, 500 say, refuses only once the blank line closing the header (CR LF CR
        // LF or LF LF) has come or the cap is passed; before that the attempt keeps reading.
        if (headerComplete(reply) || reply.size() > replyCap) {
            return ReplyVerdict::refused;
        }
        return ReplyVerdict::undecided;
    }
}

QString failureText(ReplyVerdict verdict) {
    switch (verdict) {
    case ReplyVerdict::unauthorized:
        return Text::unauthorized;
    case ReplyVerdict::outsideSlot:
        return Text::outsideSlot;
    case ReplyVerdict::refused:
        return Text::refused;
    case ReplyVerdict::undecided:
    case ReplyVerdict::accepted:
        break;
    }
    return {};
}

int adtsSampleRateIndex(double rate) {
    int best = 0;
    // Ties keep the earlier index because only a strictly smaller distance replaces best: 46050 is
    // 1950 from both 48000 and 44100 and gives 3. An exact rate returns at once.
    double bestDistance = std::abs(rate - sampleRates[0]);
    for (int i = 0; i < int(sampleRates.size()); ++i) {
        const double distance = std::abs(rate - sampleRates[size_t(i)]);
        if (distance == 0) {
            return i;
        }
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

std::array<uint8_t, 7> adtsHeader(int payloadLength, int sampleRateIndex, int channels) {
    // length counts the 7 header bytes and is spread over bytes 3 to 5. A 100-byte payload gives
    // 107, so byte 3 gets (107>>11)&3 = 0, byte 4 gets 107>>3 = 13 and byte 5 gets
    // ((107&7)<<5)|0x1F = 127. Only the low 4 bits of the index and the low 3 bits of the channel
    // count are kept.
    const int length = payloadLength + 7;
    const int s = sampleRateIndex & 15;
    const int c = channels & 7;
    return {
        uint8_t(0xFF),
        uint8_t(0xF1),
        uint8_t(0x40 | (s << 2) | ((c >> 2) & 1)),
        uint8_t(((c & 3) << 6) | ((length >> 11) & 3)),
        uint8_t((length >> 3) & 0xFF),
        uint8_t(((length & 7) << 5) | 0x1F),
        uint8_t(0xFC),
    };
}

} // namespace StreamProtocol
