#pragma once

// What crosses the link to a phone in camera mode: the two kinds of data unit (a JPEG preview frame, whose
// first byte is 0xFF, or a JSON command), the command record with its seven kinds, the phone's clip record,
// and the names of the movie files a phone pushes ("zscam|<start>|<name>").
//
// Encoding writes compact UTF-8 JSON with the keys in a fixed order and absent optional keys left out.
// Decoding is strict: anything that is not a whole, well-typed message is a failure for the whole message.
// Times are seconds since 1970 as 64-bit floats, except a clip's createdAt, counted from 2001-01-01.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// One clip a phone holds.
struct PhoneClip {
    QUuid id;
    QString fileName;
    QString displayName;
    double createdAt = 0; // seconds since 2001-01-01T00:00:00Z on the phone's clock
    double duration = 0;
    bool transferred = false;

    // createdAt counted from 1970.
    double createdAtSince1970() const;
    friend bool operator==(const PhoneClip&, const PhoneClip&) = default;
};

namespace RemoteCameraProtocol {

// Seconds between 1970-01-01 and 2001-01-01.
inline constexpr double referenceDateOffset = 978307200.0;

enum class Kind { ping, pong, start, stop, listClips, clipList, clipTransferred };
QString kindName(Kind kind);
std::optional<Kind> kindFromName(const QString& name);

struct Command {
    Kind kind = Kind::ping;
    double hostTime = 0;
    std::optional<double> peerTime;
    std::optional<QList<PhoneClip>> clips;
    std::optional<QString> serviceName;
    std::optional<QUuid> clipID;
    friend bool operator==(const Command&, const Command&) = default;
};

// The UTF-8 JSON of a command; nothing when a time is not finite (such a message is not sent).
std::optional<QByteArray> encode(const Command& command);
// A command, or nothing when the bytes are not one complete, well-typed command.
std::optional<Command> decode(const QByteArray& bytes);

std::optional<QByteArray> encodeClip(const PhoneClip& clip);

enum class UnitKind { previewFrame, command };
// A unit whose first byte is 0xFF is a preview frame; every other one, an empty one included, a command.
UnitKind classify(const QByteArray& unit);

struct ResourceName {
    double startedAtHostClock = 0;
    QString name;
    friend bool operator==(const ResourceName&, const ResourceName&) = default;
};
// "zscam|<decimal seconds since 1970>|<name>[.mov]"; nothing when the name does not have that form.
std::optional<ResourceName> parseResourceName(const QString& resourceName);

} // namespace RemoteCameraProtocol
