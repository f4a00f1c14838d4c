/*
 * Strict JSON access for hosting replies and request bodies. parse() accepts any top-level value,
 * and the require* readers demand a present value of one type. The optional* readers return
 * nothing for a missing or null key and otherwise defer to the require* readers, so a wrong type
 * fails the same way. Field failures go through fail(), which throws a json error naming the key.
 * requireWritable and finiteDouble guard outgoing bodies against numbers JSON cannot represent.
 */
#include "hosting/HostingJson.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>
#include <limits>

namespace HostingJson {

namespace {

[[noreturn]] void fail(const QString& key) {
    throw HostingErrors::jsonError(QStringLiteral("サーバーの応答の「%1」が読み取れません").arg(key), key);
}

// Null counts as missing, so a required field holding null fails just like an absent one.
const QJsonValue present(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) {
        fail(key);
    }
    return v;
}

bool absent(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    return v.isUndefined() || v.isNull();
}

} // namespace

QJsonValue parse(const QByteArray& body) {
    QJsonParseError error{};
    // Wrap the body so that scalars and arrays parse as well as objects.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &error);
    // The size check rejects an empty body, which wraps to "[]". It also rejects several values
    // such as "1,2", which wrap to a two-element array.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        throw HostingErrors::jsonError(QStringLiteral("サーバーの応答が JSON ではありません"));
    }
    return doc.array().first();
}

QJsonObject parseObject(const QByteArray& body) {
    const QJsonValue v = parse(body);
    if (!v.isObject()) {
        throw HostingAPIError::invalidResponse();
    }
    return v.toObject();
}

QJsonObject parseRecordObject(const QByteArray& body) {
    const QJsonValue v = parse(body);
    if (!v.isObject()) {
        throw HostingErrors::jsonError(QStringLiteral("サーバーの応答が JSON オブジェクトではありません"));
    }
    return v.toObject();
}

std::optional<qint64> integerValue(const QJsonValue& v) {
    if (!v.isDouble()) {
        return std::nullopt;
    }
    // toInteger() gives the fallback for a number that is not whole or does not fit in 64 bits.
    constexpr qint64 sentinel = std::numeric_limits<qint64>::min();
    const qint64 i = v.toInteger(sentinel);
    if (i == sentinel && v.toDouble() != double(sentinel)) {
        return std::nullopt;
    }
    return i;
}

QString requireString(const QJsonObject& o, const QString& key) {
    const QJsonValue v = present(o, key);
    if (!v.isString()) {
        fail(key);
    }
    return v.toString();
}

qint64 requireInteger(const QJsonObject& o, const QString& key) {
    const auto i = integerValue(present(o, key));
    if (!i) {
        fail(key);
    }
    return *i;
}

double requireDouble(const QJsonObject& o, const QString& key) {
    const QJsonValue v = present(o, key);
    if (!v.isDouble()) {
        fail(key);
    }
    return v.toDouble();
}

bool requireBool(const QJsonObject& o, const QString& key) {
    const QJsonValue v = present(o, key);
    if (!v.isBool()) {
        fail(key);
    }
    return v.toBool();
}

QJsonObject requireObject(const QJsonObject& o, const QString& key) {
    const QJsonValue v = present(o, key);
    if (!v.isObject()) {
        fail(key);
    }
    return v.toObject();
}

QJsonArray requireArray(const QJsonObject& o, const QString& key) {
    const QJsonValue v = present(o, key);
    if (!v.isArray()) {
        fail(key);
    }
    return v.toArray();
}

std::optional<QString> optionalString(const QJsonObject& o, const QString& key) {
    // absent() comes first, so null and missing both give nullopt; any other value must then pass
    // the required reader.
    if (absent(o, key)) {
        return std::nullopt;
    }
    return requireString(o, key);
}

std::optional<qint64> optionalInteger(const QJsonObject& o, const QString& key) {
    if (absent(o, key)) {
        return std::nullopt;
    }
    return requireInteger(o, key);
}

std::optional<bool> optionalBool(const QJsonObject& o, const QString& key) {
    if (absent(o, key)) {
        return std::nullopt;
    }
    return requireBool(o, key);
}

std::optional<QJsonObject> optionalObject(const QJsonObject& o, const QString& key) {
    if (absent(o, key)) {
        return std::nullopt;
    }
    return requireObject(o, key);
}

std::optional<QJsonArray> optionalArray(const QJsonObject& o, const QString& key) {
    if (absent(o, key)) {
        return std::nullopt;
    }
    return requireArray(o, key);
}

// The key only names the field in the error; a finite value passes through unchanged.
QJsonValue finiteDouble(double value, const QString& key) {
    if (!std::isfinite(value)) {
        throw HostingErrors::jsonError(QStringLiteral("「%1」の数値を JSON に書けません").arg(key), key);
    }
    return value;
}

void requireWritable(const QJsonValue& value) {
    // Recurses through arrays and object values, so a NaN or infinity nested at any depth fails
    // the whole body.
    if (value.isDouble() && !std::isfinite(value.toDouble())) {
        throw HostingErrors::jsonError(QStringLiteral("送信内容に JSON で書けない数値があります"));
    }
    if (value.isArray()) {
        for (const QJsonValue& v : value.toArray()) {
            requireWritable(v);
        }
    } else if (value.isObject()) {
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            requireWritable(it.value());
        }
    }
}

} // namespace HostingJson
