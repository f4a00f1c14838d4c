#pragma once

// What a stored record's header needs to declare its JSON form, and nothing more:
//
//     static Example fromJson(const JsonObjectReader& r);
//     void toJson(JsonObjectWriter& w) const;
//     template <> struct JsonEnumCases<ExampleKind> { static constexpr std::array names{"a", "b"}; };
//
// The codec itself (JsonCodec.h: the readers, writers and their templates) is included only by the code
// that reads or writes JSON, so that a change to it rebuilds that code and not every user of a record.

#include <QUuid>
#include <array>

class JsonObjectReader;
class JsonObjectWriter;
class JsonDecodingError;
class JsonEncodingError;

enum class JsonFormatting { compact, pretty };
enum class JsonKeyOrder { sorted, asWritten };

// Enumerations stored as their case names: specialise JsonEnumCases<E> with `names`, the case names in
// the order of the enumerators (which run from 0 upward).
template <class E> struct JsonEnumCases;

// A new random (version 4) identifier for a record made in memory or read without one. Drawn from the
// securely seeded generator of the process, so that reading thousands of records costs no system calls.
QUuid newRecordID();
