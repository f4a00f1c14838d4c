#pragma once

// Strict reading and writing of the hosting service's JSON.
//
// A required field must be present with a value of its type; an optional one may be missing or null, and
// present with another type it fails like a required one. Nothing is defaulted or repaired. Failures are
// HostingErrors::json errors naming the key. Integers are whole JSON numbers within 64 bits (3.0 counts as
// 3); Booleans are true or false only.

#include "hosting/HostingErrors.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace HostingJson {

// Parses `body` as JSON of any top level (a failure is the reader's error).
QJsonValue parse(const QByteArray& body);
// Parses `body` and requires an object at the top level: a body that is not JSON gives the reader's error,
// another top level gives HostingAPIError::invalidResponse().
QJsonObject parseObject(const QByteArray& body);
// As parseObject, but any other top level is a reader's error too (the live-slot replies).
QJsonObject parseRecordObject(const QByteArray& body);

QString requireString(const QJsonObject& o, const QString& key);
qint64 requireInteger(const QJsonObject& o, const QString& key);
double requireDouble(const QJsonObject& o, const QString& key);
bool requireBool(const QJsonObject& o, const QString& key);
QJsonObject requireObject(const QJsonObject& o, const QString& key);
QJsonArray requireArray(const QJsonObject& o, const QString& key);

std::optional<QString> optionalString(const QJsonObject& o, const QString& key);
std::optional<qint64> optionalInteger(const QJsonObject& o, const QString& key);
std::optional<bool> optionalBool(const QJsonObject& o, const QString& key);
std::optional<QJsonObject> optionalObject(const QJsonObject& o, const QString& key);
std::optional<QJsonArray> optionalArray(const QJsonObject& o, const QString& key);

// A whole JSON number within 64 bits, else nothing.
std::optional<qint64> integerValue(const QJsonValue& v);

// Each element of `array` read as an object by `read`; any element that fails fails the list.
template <class T>
QList<T> readList(const QJsonArray& array, const std::function<T(const QJsonObject&)>& read,
                  const QString& key) {
    QList<T> out;
    out.reserve(array.size());
    for (const QJsonValue& v : array) {
        if (!v.isObject()) {
            throw HostingErrors::jsonError(
                QStringLiteral("サーバーの応答の「%1」の要素が読み取れません").arg(key), key);
        }
        out.append(read(v.toObject()));
    }
    return out;
}

// A finite double as a JSON value; a non-finite one fails with a json error naming `key`.
QJsonValue finiteDouble(double value, const QString& key);
// Throws a json error when `value` holds a non-finite number anywhere (JSON cannot express it).
void requireWritable(const QJsonValue& value);

} // namespace HostingJson
