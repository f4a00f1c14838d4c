#pragma once

// The wire rules of the stream upload: the SOURCE request that announces a broadcast to an Icecast-style
// stream server, how its reply is judged, and the 7-byte ADTS header in front of every AAC packet.
//
// Design note
// - The reply is judged by its status line only: "<protocol> <code> <reason>", the protocol "HTTP/x.y" or
//   "ICY" (any case). 200 and 100 accept the stream, 401 is a refused password, 403 a time outside the
//   slot; any other status refuses once the whole reply header has arrived. Words further on in the reply
//   ("200 OK" in a refusal's text, say) never decide anything.
// - A reply is read in pieces as they arrive: the whole text so far is judged again after every piece, so a
//   status line split over several reads is recognised once its code is complete. A reply that grows past
//   replyCap bytes without a decision is refused.
// - Nothing here logs; the request carries the stream password (Base64), so it is never printed.

#include "hosting/LiveRecords.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

namespace StreamProtocol {

// The mount with "/" put in front when it lacks one.
QString mountPath(const QString& mount);
// "audio/mpeg" for the format "mp3" (any case), "audio/aac" otherwise.
QString contentType(const QString& format);
// The whole SOURCE request, header lines joined by CR LF and closed by an empty line.
QByteArray sourceRequest(const LiveConnection& connection);

enum class ReplyVerdict {
    undecided,    // read on
    accepted,     // the server takes the stream
    unauthorized, // 401
    outsideSlot,  // 403
    refused,      // any other status, or a first line that is no status line
};

// The most reply bytes read before the handshake gives up.
inline constexpr qsizetype replyCap = 16 * 1024;

// Judges the reply received so far.
ReplyVerdict judgeReply(const QByteArray& reply);

// The fixed Japanese texts of the failures.
namespace Text {
inline const QString noHost = QStringLiteral("接続先ホストが不明です");
inline const QString badPort = QStringLiteral("ポートが不正です");
inline const QString waiting = QStringLiteral("接続待機エラー: ");
inline const QString connectFailed = QStringLiteral("接続に失敗しました: ");
inline const QString sendFailed = QStringLiteral("ハンドシェイク送信失敗: ");
inline const QString receiveFailed = QStringLiteral("応答受信エラー: ");
inline const QString unauthorized = QStringLiteral("認証に失敗しました(枠の資格情報が無効)");
inline const QString outsideSlot = QStringLiteral("放送枠の時間外です");
inline const QString refused = QStringLiteral("サーバーが接続を拒否しました");
inline const QString closedDuringHandshake = QStringLiteral("ハンドシェイク中に接続が閉じられました");
inline const QString timedOut = QStringLiteral("接続がタイムアウトしました(サーバーから応答がありません)");
inline const QString microphone = QStringLiteral("マイクを初期化できませんでした");
inline const QString encoder = QStringLiteral("AAC エンコーダを初期化できませんでした");
inline const QString startFailed = QStringLiteral("放送の開始に失敗しました: ");
inline const QString plainConnection =
    QStringLiteral("暗号化されていない接続です。放送枠の資格情報が保護されません。");
} // namespace Text

// The text for a verdict that ends the attempt (empty for undecided and accepted).
QString failureText(ReplyVerdict verdict);

// ---- ADTS ----

// The MPEG-4 sampling-frequency table, indices 0…11.
inline constexpr std::array<int, 12> sampleRates{96000, 88200, 64000, 48000, 44100, 32000,
                                                 24000, 22050, 16000, 12000, 11025, 8000};
// The index of `rate` in the table, or of the nearest table rate.
int adtsSampleRateIndex(double rate);
// The largest packet an ADTS frame can carry (13-bit frame length minus the header).
inline constexpr int maxPacketBytes = 8191 - 7;
// The header of one AAC-LC packet of `payloadLength` bytes (no CRC, one raw data block).
std::array<uint8_t, 7> adtsHeader(int payloadLength, int sampleRateIndex, int channels);

} // namespace StreamProtocol
