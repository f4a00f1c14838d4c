#pragma once

// The JSON form of every stored record (project file, mixer memories, show templates, …).
//
// Aims:
// - A record's own code is only its fields: `static T fromJson(const JsonObjectReader&)` and
//   `void toJson(JsonObjectWriter&) const`. Lists, optionals, UUIDs, enumerations and numbers are
//   handled here, once.
// - Reading is all or nothing. A wrong JSON type, an unknown enumeration name, a malformed UUID, a missing
//   required key or a non-integral number where an integer is stored throws JsonDecodingError naming the
//   key path ("blocks[3].words[0].start"); no partial value ever escapes.
// - A missing key and a null are the same. Keys the reader does not ask for are ignored, so they are
//   gone after the next write.
// - Writing: UUIDs in upper case, objects with their keys sorted by code point (or as written), compact
//   or pretty, "/" written as "\/". A double that is not finite throws JsonEncodingError and nothing
//   is produced.
//
// We parse and serialise ourselves: the stored text form has to be exact (escaping, key order, number
// form), and the project file of a long programme (tens of megabytes) is read and written whole on every
// open and save. Reading parses into a flat tape (JsonTape) and the records read straight from it;
// writing streams the records into the output (JsonWriter) with no tree in between. JsonValue is the
// plain tree for code that wants one.
//
// How a record is written and read:
//
//     static Example fromJson(const JsonObjectReader& r) {
//         Example e;
//         e.id = r.required<QUuid>(u"id");      // missing or null: JsonDecodingError
//         r.update(u"label", e.label);           // missing or null: keeps the default
//         e.note = r.optional<QString>(u"note"); // std::optional
//         return e;
//     }
//     void toJson(JsonObjectWriter& w) const {
//         w.set(u"id", id);
//         w.set(u"label", label);
//         w.setIfPresent(u"note", note);         // left out when absent
//     }
//
// and stored with JsonCodec::encode(record) / JsonCodec::decode<Record>(bytes).
//
// Threads: everything here is reentrant; values are plain data. Each thread keeps one spare tape.

#include "model/JsonRecord.h"
#include "platform/DomainError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>
#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

// ---------------------------------------------------------------------------------------------------
// Errors

// Reading failed. code() is one of Kind; path() names where ("" for the whole document).
class JsonDecodingError : public DomainError {
public:
    enum Kind { syntax = 1, typeMismatch = 2, keyNotFound = 3, invalidValue = 4 };
    static inline const QString errorDomain = QStringLiteral("Corvale.JSON");

    JsonDecodingError(Kind kind, QString path, const QString& detail);
    Kind kind() const { return static_cast<Kind>(code()); }
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

// Writing failed (a value that JSON cannot hold).
class JsonEncodingError : public DomainError {
public:
    static inline const QString errorDomain = QStringLiteral("Corvale.JSON");
    enum { invalidValue = 10 };
    explicit JsonEncodingError(QString path);
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

// ---------------------------------------------------------------------------------------------------
// Values

class JsonValue;
struct JsonMember;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::vector<JsonMember>;

class JsonValue {
public:
    enum class Type { null, boolean, integer, number, string, array, object };

    // Defined below, where JsonMember is complete (clang instantiates the variant's members here otherwise).
    JsonValue();
    JsonValue(std::nullptr_t);
    explicit JsonValue(bool b);
    explicit JsonValue(qint64 i);
    explicit JsonValue(double d);
    explicit JsonValue(QString s);
    explicit JsonValue(JsonArray a);
    explicit JsonValue(JsonObject o);

    Type type() const { return static_cast<Type>(m_v.index()); }
    bool isNull() const { return type() == Type::null; }
    bool isNumber() const { return type() == Type::integer || type() == Type::number; }

    bool toBool() const { return std::get<bool>(m_v); }
    qint64 toInteger() const { return std::get<qint64>(m_v); }
    // Either kind of number as a double.
    double toDouble() const;
    const QString& toString() const { return std::get<QString>(m_v); }
    const JsonArray& toArray() const { return std::get<JsonArray>(m_v); }
    const JsonObject& toObject() const { return std::get<JsonObject>(m_v); }
    JsonArray& toArray() { return std::get<JsonArray>(m_v); }
    JsonObject& toObject() { return std::get<JsonObject>(m_v); }

    // The member of an object (the last one when a key repeats), or nullptr. Not for other types.
    const JsonValue* find(QStringView key) const;

    // Parses UTF-8 JSON text (one value, blanks around it allowed). Throws JsonDecodingError (syntax).
    static JsonValue parse(QByteArrayView utf8);
    QByteArray serialize(JsonFormatting formatting = JsonFormatting::compact,
                         JsonKeyOrder order = JsonKeyOrder::sorted) const;

    friend bool operator==(const JsonValue&, const JsonValue&);

private:
    std::variant<std::monostate, bool, qint64, double, QString, JsonArray, JsonObject> m_v;
};

struct JsonMember {
    QString key;
    JsonValue value;
    friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

inline JsonValue::JsonValue() = default;
inline JsonValue::JsonValue(std::nullptr_t) {}
inline JsonValue::JsonValue(bool b) : m_v(b) {}
inline JsonValue::JsonValue(qint64 i) : m_v(i) {}
inline JsonValue::JsonValue(double d) : m_v(d) {}
inline JsonValue::JsonValue(QString s) : m_v(std::move(s)) {}
inline JsonValue::JsonValue(JsonArray a) : m_v(std::move(a)) {}
inline JsonValue::JsonValue(JsonObject o) : m_v(std::move(o)) {}

// Code-point order of two texts (UTF-16 order differs where surrogates meet U+E000…U+FFFF).
bool jsonKeyLess(QStringView a, QStringView b);

// The parsed text as one flat list of entries: reading a large file takes one allocation instead of one
// for every object, array and string. Valid only while the text it was parsed from lives.
class JsonTape {
public:
    struct Entry {
        enum Kind : quint8 { null, boolean, integer, number, string, escapedString, array, object };
        Kind kind = null;
        bool flag = false; // the value of a Boolean
        quint32 count = 0; // string: its length in bytes; array or object: its elements or members
        union {
            qint64 integer;
            double number;
            quint64 offset; // string: where its text starts (after the quote)
            quint64 end;    // array or object: the entry after its last descendant
        } u{};
    };

    // Throws JsonDecodingError (syntax).
    static JsonTape parse(QByteArrayView utf8);
    // The same into `storage` (cleared first), whose capacity is reused.
    static JsonTape parse(QByteArrayView utf8, std::vector<Entry>&& storage);

    QByteArrayView text;
    std::vector<Entry> entries;
};

// A tape parsed into this thread's reusable storage, handed back when done: reading one large file after
// another then does not ask the system for fresh memory each time.
class JsonTapeLease {
public:
    explicit JsonTapeLease(QByteArrayView utf8);
    ~JsonTapeLease();
    JsonTapeLease(const JsonTapeLease&) = delete;
    JsonTapeLease& operator=(const JsonTapeLease&) = delete;
    const JsonTape& tape() const { return m_tape; }

    // Frees the storage this thread keeps for its next lease: for the end of a burst of reads (a scan of the
    // library) on a thread that lives on idle, where it would hold megabytes until the thread ends.
    static void releaseKept();

private:
    JsonTape m_tape;
};

// One value of a JsonTape.
class JsonNode {
public:
    using Type = JsonValue::Type;

    JsonNode(const JsonTape& tape, std::size_t index) : m_tape(&tape), m_index(index) {}
    // The whole document.
    explicit JsonNode(const JsonTape& tape) : JsonNode(tape, 0) {}

    Type type() const;
    bool isNull() const { return entry().kind == JsonTape::Entry::null; }
    bool isNumber() const {
        return entry().kind == JsonTape::Entry::integer || entry().kind == JsonTape::Entry::number;
    }
    bool toBool() const { return entry().flag; }
    qint64 toInteger() const { return entry().u.integer; }
    double toDouble() const;
    QString toString() const;
    // A string equal to this plain ASCII text.
    bool equals(const char* ascii) const;
    // A string holding a canonical UUID text (either case).
    std::optional<QUuid> toUuid() const;

    // Arrays and objects: the number of elements or members.
    std::size_t size() const { return entry().count; }
    // The first element (array) or the first key (object); then next() walks on.
    JsonNode firstChild() const { return JsonNode(*m_tape, m_index + 1); }
    JsonNode next() const;
    // The member of an object (the last one when a key repeats).
    std::optional<JsonNode> find(QStringView key) const;

    JsonValue toValue() const;

private:
    const JsonTape::Entry& entry() const { return m_tape->entries[m_index]; }
    bool keyEquals(QStringView key) const;

    const JsonTape* m_tape;
    std::size_t m_index;
};

// ---------------------------------------------------------------------------------------------------
// Key paths (built on the stack while reading; turned into text only for an error)

class JsonPath {
public:
    static const JsonPath& root();
    JsonPath(const JsonPath& parent, QStringView key) : m_parent(&parent), m_key(key) {}
    JsonPath(const JsonPath& parent, qsizetype index) : m_parent(&parent), m_index(index) {}
    // "blocks[3].start"; "" for the root.
    QString toString() const;

private:
    JsonPath() = default;
    const JsonPath* m_parent = nullptr;
    QStringView m_key;
    qsizetype m_index = -1;
};

// ---------------------------------------------------------------------------------------------------
// Streaming output (used by the codings below; records never call it directly)

class JsonWriter {
public:
    JsonWriter(JsonFormatting formatting, JsonKeyOrder order);
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    bool sortsKeys() const { return m_sorted; }

    void null() { put("null", 4); }
    void boolean(bool b) { b ? put("true", 4) : put("false", 5); }
    void integer(qint64 i);
    // Throws JsonEncodingError naming `path` for a value that is not finite.
    void number(double d, const JsonPath& path);
    void string(QStringView s);
    // A plain ASCII name (letters and digits, nothing to escape), such as an enumeration case.
    void identifier(const char* name);

    void beginArray() { open('['); }
    void nextElement() { separate(); }
    void endArray() { close(']'); }
    void beginObject() { open('{'); }
    void key(QStringView k);
    void endObject() { close('}'); }

    QByteArray take();

private:
    void reserve(std::size_t n) {
        if (std::size_t(m_end - m_p) < n) {
            grow(n);
        }
    }
    void grow(std::size_t n);
    void put(const char* s, std::size_t n);
    void putChar(char c) {
        reserve(1);
        *m_p++ = c;
    }
    void open(char c);
    void close(char c);
    void separate();
    void newline();

    bool m_pretty;
    bool m_sorted;
    QByteArray m_buffer;
    char* m_p = nullptr;
    char* m_end = nullptr;
    std::vector<bool> m_hasElements; // one entry per open container
};

// ---------------------------------------------------------------------------------------------------
// Coding of one type: JsonCoding<T>::read(value, path) and JsonCoding<T>::write(out, value, path).

template <class T> struct JsonCoding;

template <class E>
concept JsonEnumeration = std::is_enum_v<E> && requires {
    JsonEnumCases<E>::names;
};

template <JsonEnumeration E> QString jsonCaseName(E value) {
    return QString::fromLatin1(JsonEnumCases<E>::names[static_cast<std::size_t>(value)]);
}
// The case named `name`, matched exactly (letter case included).
template <JsonEnumeration E> std::optional<E> jsonCase(QStringView name) {
    const auto& names = JsonEnumCases<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (name == QLatin1StringView(names[i])) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

class JsonObjectReader;
class JsonObjectWriter;

template <class T>
concept JsonRecord = requires(const T& t, const JsonObjectReader& r, JsonObjectWriter& w) {
    { T::fromJson(r) } -> std::same_as<T>;
    t.toJson(w);
};

namespace JsonDetail {
[[noreturn]] void throwType(const JsonPath& path, const char* expected);
[[noreturn]] void throwInvalid(const JsonPath& path, const QString& detail);
[[noreturn]] void throwMissing(const JsonPath& path);
[[noreturn]] void throwNonFinite(const JsonPath& path);
} // namespace JsonDetail

// Reads the members of one object.
class JsonObjectReader {
public:
    // Throws typeMismatch when `value` is not an object.
    JsonObjectReader(const JsonNode& value, const JsonPath& path);

    const JsonPath& path() const { return m_path; }
    // The present, non-null value under `key`, or nullptr.
    std::optional<JsonNode> present(QStringView key) const {
        auto v = m_value.find(key);
        if (v && v->isNull()) {
            return std::nullopt;
        }
        return v;
    }

    template <class T> T required(QStringView key) const {
        const auto v = present(key);
        if (!v) {
            JsonDetail::throwMissing(JsonPath(m_path, key));
        }
        return JsonCoding<T>::read(*v, JsonPath(m_path, key));
    }
    template <class T> std::optional<T> optional(QStringView key) const {
        const auto v = present(key);
        if (!v) {
            return std::nullopt;
        }
        return JsonCoding<T>::read(*v, JsonPath(m_path, key));
    }
    template <class T> T value(QStringView key, T fallback) const {
        const auto v = present(key);
        if (!v) {
            return fallback;
        }
        return JsonCoding<T>::read(*v, JsonPath(m_path, key));
    }
    // The identifier under `key`, or a new random one when it is missing.
    QUuid idOrNew(QStringView key) const;
    // Reads into `field` when the key is present; leaves it alone otherwise.
    template <class T> void update(QStringView key, T& field) const {
        if (const auto v = present(key)) {
            field = JsonCoding<T>::read(*v, JsonPath(m_path, key));
        }
    }

private:
    JsonNode m_value;
    const JsonPath& m_path;
};

// Collects the members of one object and writes them, sorted, when the record's toJson is done. The values
// are referenced, not copied: pass the record's own fields (temporaries are refused).
class JsonObjectWriter {
public:
    JsonObjectWriter(JsonWriter& out, const JsonPath& path) : m_out(out), m_path(path) {}
    JsonObjectWriter(const JsonObjectWriter&) = delete;
    JsonObjectWriter& operator=(const JsonObjectWriter&) = delete;

    template <class T, std::size_t N> void set(const char16_t (&key)[N], const T& value) {
        add(QStringView(key, qsizetype(N - 1)), &value, &writeMember<T>);
    }
    template <class T, std::size_t N> void set(const char16_t (&key)[N], const T&& value) = delete;
    // Left out when absent.
    template <class T, std::size_t N>
    void setIfPresent(const char16_t (&key)[N], const std::optional<T>& value) {
        if (value) {
            set(key, *value);
        }
    }
    template <class T, std::size_t N>
    void setIfPresent(const char16_t (&key)[N], const std::optional<T>&& value) = delete;

    const JsonPath& path() const { return m_path; }

    // Writes the object (called by the coding once toJson returned).
    void finish();

private:
    using WriteFunction = void (*)(JsonWriter&, const void*, const JsonPath&);
    struct Pending {
        QStringView key;
        const void* value;
        WriteFunction write;
    };
    template <class T> static void writeMember(JsonWriter& out, const void* value, const JsonPath& path);
    void add(QStringView key, const void* value, WriteFunction write);

    static constexpr std::size_t inlineCount = 40;
    JsonWriter& m_out;
    const JsonPath& m_path;
    Pending m_inline[inlineCount];
    std::size_t m_count = 0;
    std::vector<Pending> m_overflow;
};

template <> struct JsonCoding<bool> {
    static bool read(const JsonNode& v, const JsonPath& path) {
        if (v.type() != JsonNode::Type::boolean) {
            JsonDetail::throwType(path, "真偽値");
        }
        return v.toBool();
    }
    static void write(JsonWriter& out, bool b, const JsonPath&) { out.boolean(b); }
};

template <> struct JsonCoding<double> {
    static double read(const JsonNode& v, const JsonPath& path) {
        if (!v.isNumber()) {
            JsonDetail::throwType(path, "数値");
        }
        return v.toDouble();
    }
    static void write(JsonWriter& out, double d, const JsonPath& path) { out.number(d, path); }
};

template <> struct JsonCoding<qint64> {
    static qint64 read(const JsonNode& v, const JsonPath& path);
    static void write(JsonWriter& out, qint64 i, const JsonPath&) { out.integer(i); }
};

template <> struct JsonCoding<int> {
    static int read(const JsonNode& v, const JsonPath& path);
    static void write(JsonWriter& out, int i, const JsonPath&) { out.integer(i); }
};

template <> struct JsonCoding<QString> {
    static QString read(const JsonNode& v, const JsonPath& path) {
        if (v.type() != JsonNode::Type::string) {
            JsonDetail::throwType(path, "文字列");
        }
        return v.toString();
    }
    static void write(JsonWriter& out, const QString& s, const JsonPath&) { out.string(s); }
};

// Canonical 36-character text, written in upper case, read in either case.
template <> struct JsonCoding<QUuid> {
    static QUuid read(const JsonNode& v, const JsonPath& path);
    static void write(JsonWriter& out, const QUuid& id, const JsonPath&);
};
QString jsonUuidText(const QUuid& id);

inline QUuid JsonObjectReader::idOrNew(QStringView key) const {
    const auto v = present(key);
    return v ? JsonCoding<QUuid>::read(*v, JsonPath(m_path, key)) : newRecordID();
}
std::optional<QUuid> jsonUuidFromText(QStringView text);

template <JsonEnumeration E> struct JsonCoding<E> {
    static E read(const JsonNode& v, const JsonPath& path) {
        if (v.type() != JsonNode::Type::string) {
            JsonDetail::throwType(path, "文字列");
        }
        const auto& names = JsonEnumCases<E>::names;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (v.equals(names[i])) {
                return static_cast<E>(i);
            }
        }
        JsonDetail::throwInvalid(path, v.toString());
    }
    static void write(JsonWriter& out, E e, const JsonPath&) {
        out.identifier(JsonEnumCases<E>::names[std::size_t(e)]);
    }
};

template <class T> struct JsonCoding<QList<T>> {
    static QList<T> read(const JsonNode& v, const JsonPath& path) {
        if (v.type() != JsonNode::Type::array) {
            JsonDetail::throwType(path, "配列");
        }
        const std::size_t n = v.size();
        QList<T> out;
        out.reserve(qsizetype(n));
        JsonNode item = v.firstChild();
        for (std::size_t i = 0; i < n; ++i, item = item.next()) {
            out.append(JsonCoding<T>::read(item, JsonPath(path, qsizetype(i))));
        }
        return out;
    }
    static void write(JsonWriter& out, const QList<T>& list, const JsonPath& path) {
        out.beginArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            out.nextElement();
            JsonCoding<T>::write(out, list[i], JsonPath(path, i));
        }
        out.endArray();
    }
};

template <JsonRecord T> struct JsonCoding<T> {
    static T read(const JsonNode& v, const JsonPath& path) { return T::fromJson(JsonObjectReader(v, path)); }
    static void write(JsonWriter& out, const T& record, const JsonPath& path) {
        JsonObjectWriter w(out, path);
        record.toJson(w);
        w.finish();
    }
};

template <class T>
void JsonObjectWriter::writeMember(JsonWriter& out, const void* value, const JsonPath& path) {
    JsonCoding<T>::write(out, *static_cast<const T*>(value), path);
}

// Any parsed value, written as it is (numbers still have to be finite).
template <> struct JsonCoding<JsonValue> {
    static JsonValue read(const JsonNode& v, const JsonPath&) { return v.toValue(); }
    static void write(JsonWriter& out, const JsonValue& v, const JsonPath& path);
};

// ---------------------------------------------------------------------------------------------------
// Whole documents

namespace JsonCodec {

// Parses and reads; throws JsonDecodingError.
template <class T> T decode(QByteArrayView utf8) {
    const JsonTapeLease lease(utf8);
    return JsonCoding<T>::read(JsonNode(lease.tape()), JsonPath::root());
}

// Writes and serialises; throws JsonEncodingError (and produces nothing) for a value JSON cannot hold.
template <class T>
QByteArray encode(const T& value, JsonFormatting formatting = JsonFormatting::compact,
                  JsonKeyOrder order = JsonKeyOrder::sorted) {
    JsonWriter out(formatting, order);
    JsonCoding<T>::write(out, value, JsonPath::root());
    return out.take();
}

} // namespace JsonCodec
