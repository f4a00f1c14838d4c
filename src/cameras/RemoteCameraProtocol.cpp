/*
 * Converts protocol commands to and from JSON, sorts incoming units into frames and commands, and
 * parses the names of pushed clip resources. Encoding builds the JSON text by hand with a fixed
 * key order: numbers are written with 17 significant digits, and any non-finite time makes the
 * whole command fail. Decoding is strict: a wrong type in any present field, one malformed clip or
 * an unknown kind rejects the whole command. A field holding JSON null counts as absent.
 */
#include "cameras/RemoteCameraProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <cmath>

namespace RemoteCameraProtocol {

namespace {

// kindFromName searches only this array, so a kind left out of it could be encoded but never
// decoded.
const Kind allKinds[] = {Kind::ping,      Kind::pong,     Kind::start,          Kind::stop,
                         Kind::listClips, Kind::clipList, Kind::clipTransferred};

// A JSON number that reads back as the same 64-bit value.
std::optional<QByteArray> number(double v) {
    if (!std::isfinite(v)) {
        return std::nullopt;
    }
    // Seventeen significant digits round-trip any double: 0.1 is written as 0.10000000000000001.
    return QByteArray::number(v, 'g', 17);
}

QByteArray string(const QString& s) {
    // QJsonDocument writes a correctly escaped string inside an array; take it out again.
    const QByteArray array = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    // The compact form of a one-element array is the quoted string inside brackets, so cutting the
    // first and last byte leaves the quoted, escaped string.
    return array.mid(1, array.size() - 2);
}

QByteArray uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper().toUtf8();
}

std::optional<QUuid> uuidFrom(const QJsonValue& v) {
    // Only the bare 8-4-4-4-12 form is accepted, in either case; braces or other layouts that
    // QUuid::fromString would take are refused.
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!v.isString() || !form.match(v.toString()).hasMatch()) {
        return std::nullopt;
    }
    return QUuid::fromString(v.toString());
}

std::optional<PhoneClip> clipFrom(const QJsonValue& v) {
    if (!v.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = v.toObject();
    const QJsonValue fileName = o.value(QStringLiteral("fileName"));
    const QJsonValue displayName = o.value(QStringLiteral("displayName"));
    const QJsonValue createdAt = o.value(QStringLiteral("createdAt"));
    const QJsonValue duration = o.value(QStringLiteral("duration"));
    const QJsonValue transferred = o.value(QStringLiteral("transferred"));
    const auto id = uuidFrom(o.value(QStringLiteral("id")));
    // Every field must be present with the right JSON type; a missing one rejects the clip, not
    // just the field.
    if (!id || !fileName.isString() || !displayName.isString() || !createdAt.isDouble() ||
        !duration.isDouble() || !transferred.isBool()) {
        return std::nullopt;
    }
    return PhoneClip{*id,
                     fileName.toString(),
                     displayName.toString(),
                     createdAt.toDouble(),
                     duration.toDouble(),
                     transferred.toBool()};
}

} // namespace

QString kindName(Kind kind) {
    switch (kind) {
    case Kind::ping:
        return QStringLiteral("ping");
    case Kind::pong:
        return QStringLiteral("pong");
    case Kind::start:
        return QStringLiteral("start");
    case Kind::stop:
        return QStringLiteral("stop");
    case Kind::listClips:
        return QStringLiteral("listClips");
    case Kind::clipList:
        return QStringLiteral("clipList");
    case Kind::clipTransferred:
        return QStringLiteral("clipTransferred");
    }
    // Reached only for a value outside the enumerators; it gives an empty name that kindFromName
    // never matches.
    return {};
}

std::optional<Kind> kindFromName(const QString& name) {
    for (Kind k : allKinds) {
        if (kindName(k) == name) {
            return k;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> encodeClip(const PhoneClip& clip) {
    const auto createdAt = number(clip.createdAt);
    const auto duration = number(clip.duration);
    if (!createdAt || !duration) {
        return std::nullopt;
    }
    // The id is written upper-case without quoting escapes, since its text is only hex digits and
    // dashes.
    return "{\"id\":\"" + uuidText(clip.id) + "\",\"fileName\":" + string(clip.fileName) +
           ",\"displayName\":" + string(clip.displayName) + ",\"createdAt\":" + *createdAt +
           ",\"duration\":" + *duration + ",\"transferred\":" + (clip.transferred ? "true" : "false") + "}";
}

std::optional<QByteArray> encode(const Command& c) {
    const auto hostTime = number(c.hostTime);
    if (!hostTime) {
        return std::nullopt;
    }
    QByteArray out = "{\"kind\":" + string(kindName(c.kind)) + ",\"hostTime\":" + *hostTime;
    if (c.peerTime) {
        const auto peer = number(*c.peerTime);
        if (!peer) {
            return std::nullopt;
        }
        out += ",\"peerTime\":" + *peer;
    }
    if (c.clips) {
        out += ",\"clips\":[";
        for (qsizetype i = 0; i < c.clips->size(); ++i) {
            const auto clip = encodeClip(c.clips->at(i));
            if (!clip) {
                return std::nullopt;
            }
            // The comma goes before every clip but the first; one clip with a non-finite time
            // makes the whole command fail.
            out += (i ? "," : "") + *clip;
        }
        out += "]";
    }
    if (c.serviceName) {
        out += ",\"serviceName\":" + string(*c.serviceName);
    }
    if (c.clipID) {
        out += ",\"clipID\":\"" + uuidText(*c.clipID) + "\"";
    }
    return out + "}";
}

std::optional<Command> decode(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    const QJsonValue kindValue = o.value(QStringLiteral("kind"));
    const QJsonValue hostTime = o.value(QStringLiteral("hostTime"));
    if (!kindValue.isString() || !hostTime.isDouble()) {
        return std::nullopt;
    }
    const auto kind = kindFromName(kindValue.toString());
    if (!kind) {
        return std::nullopt;
    }
    Command c;
    c.kind = *kind;
    c.hostTime = hostTime.toDouble();
    // A key holding JSON null is treated as missing rather than as a wrong type.
    const auto present = [&](const char* key) {
        const QJsonValue v = o.value(QLatin1String(key));
        return !v.isUndefined() && !v.isNull();
    };
    if (present("peerTime")) {
        const QJsonValue v = o.value(QStringLiteral("peerTime"));
        if (!v.isDouble()) {
            return std::nullopt;
        }
        c.peerTime = v.toDouble();
    }
    if (present("clips")) {
        const QJsonValue v = o.value(QStringLiteral("clips"));
        if (!v.isArray()) {
            return std::nullopt;
        }
        QList<PhoneClip> clips;
        for (const QJsonValue& item : v.toArray()) {
            const auto clip = clipFrom(item);
            if (!clip) {
                return std::nullopt;
            }
            clips.append(*clip);
        }
        c.clips = clips;
    }
    if (present("serviceName")) {
        const QJsonValue v = o.value(QStringLiteral("serviceName"));
        if (!v.isString()) {
            return std::nullopt;
        }
        c.serviceName = v.toString();
    }
    if (present("clipID")) {
        const auto id = uuidFrom(o.value(QStringLiteral("clipID")));
        if (!id) {
            return std::nullopt;
        }
        c.clipID = *id;
    }
    return c;
}

UnitKind classify(const QByteArray& unit) {
    // A unit is a preview frame when its first byte is 0xFF; everything else, including an empty
    // unit, is handled as a command.
    return !unit.isEmpty() && quint8(unit.front()) == 0xFF ? UnitKind::previewFrame : UnitKind::command;
}

std::optional<ResourceName> parseResourceName(const QString& resourceName) {
    QStringList pieces;
    qsizetype pos = 0;
    // Takes at most two pieces split at '|', skipping empty ones. For "zscam||12.5|a" the pieces
    // are "zscam" and "12.5", and "a" is left over.
    while (pieces.size() < 2 && pos <= resourceName.size()) {
        const qsizetype bar = resourceName.indexOf(QLatin1Char('|'), pos);
        if (bar < 0) {
            if (pos < resourceName.size()) {
                pieces.append(resourceName.mid(pos));
            }
            pos = resourceName.size() + 1;
            break;
        }
        if (bar > pos) {
            pieces.append(resourceName.mid(pos, bar - pos));
        }
        pos = bar + 1;
    }
    // Everything after the second piece stays whole, bars included: "zscam|12.5|a|b" gives the
    // name "a|b". With nothing left over there are only two pieces, and the name is refused.
    if (pieces.size() == 2 && pos <= resourceName.size()) {
        const QString rest = resourceName.mid(pos);
        if (!rest.isEmpty()) {
            pieces.append(rest);
        }
    }
    if (pieces.size() != 3 || pieces[0] != QLatin1String("zscam")) {
        return std::nullopt;
    }
    // Plain decimal only: no blanks, hexadecimal, "inf" or "nan".
    static const QRegularExpression decimal(
        QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!decimal.match(pieces[1]).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    // The regex has already limited the text to plain decimal. The finite check still catches
    // overflow, for example "1e999".
    const double start = pieces[1].toDouble(&ok);
    if (!ok || !std::isfinite(start)) {
        return std::nullopt;
    }
    QString name = pieces[2];
    // Only a lower-case ".mov" ending is removed: "zscam|12.5|Take 1.mov" gives start 12.5 and
    // name "Take 1".
    if (name.endsWith(QLatin1String(".mov"))) {
        name.chop(4);
    }
    return ResourceName{start, name};
}

} // namespace RemoteCameraProtocol

double PhoneClip::createdAtSince1970() const {
    // Adds the protocol's referenceDateOffset to createdAt.
    return createdAt + RemoteCameraProtocol::referenceDateOffset;
}
