#pragma once

// Small helpers of the model tests: reading a record from JSON text and looking at what was written.

#include "model/JsonCodec.h"

#include <QByteArray>
#include <QStringList>
#include <gtest/gtest.h>
#include <optional>

namespace ModelTest {

template <class T> T read(const char* json) {
    return JsonCodec::decode<T>(QByteArray(json));
}

// The error of a read that must fail; an empty optional (and a test failure) when it succeeded.
template <class T> std::optional<JsonDecodingError> readFailure(const char* json) {
    try {
        (void)JsonCodec::decode<T>(QByteArray(json));
    } catch (const JsonDecodingError& e) {
        return e;
    }
    ADD_FAILURE() << "read succeeded: " << json;
    return std::nullopt;
}

// The keys of the object `record` is written as, in the order written (sorted).
template <class T> QStringList writtenKeys(const T& record) {
    const JsonValue v = JsonValue::parse(JsonCodec::encode(record));
    QStringList keys;
    for (const JsonMember& m : v.toObject()) {
        keys.append(m.key);
    }
    return keys;
}

template <class T> T roundTrip(const T& record) {
    return JsonCodec::decode<T>(JsonCodec::encode(record));
}

} // namespace ModelTest

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}
inline void PrintTo(const QByteArray& s, std::ostream* os) {
    *os << s.toStdString();
}
