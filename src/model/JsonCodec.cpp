/*
 * Reads and writes JSON for the model. The parser checks UTF-8 text in one pass and records it as
 * a flat tape of entries: containers store their child count and the tape index just past their
 * subtree, while strings store only a byte offset and length. JsonNode views walk that tape and
 * decode strings only when asked. JsonValue trees are built from nodes or written back out.
 * JsonWriter appends into a growing byte buffer with optional indentation and key sorting, and
 * JsonObjectWriter collects members so it can sort them first. Read failures become
 * JsonDecodingError carrying the JSON path, and non-finite numbers become JsonEncodingError.
 */
#include "model/JsonCodec.h"

#include <QRandomGenerator>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

// ---------------------------------------------------------------------------------------------------
// Errors

namespace {

// An empty path stands for the whole document; any other path is quoted inside the message.
QString pathLabel(const QString& path) {
    return path.isEmpty() ? QStringLiteral("データ全体") : QStringLiteral("「%1」").arg(path);
}

} // namespace

// The path is kept separately from the message, so callers can read it without parsing the text.
JsonDecodingError::JsonDecodingError(Kind kind, QString path, const QString& detail)
    : DomainError(errorDomain, kind, QStringLiteral("データを読み込めませんでした。%1").arg(detail)),
      m_path(std::move(path)) {}

// Thrown only for numbers that cannot be written, which are the non-finite doubles rejected in
// JsonWriter::number.
JsonEncodingError::JsonEncodingError(QString path)
    : DomainError(errorDomain, invalidValue,
                  QStringLiteral("データを書き出せませんでした。%1に数値として保存できない値があります。")
                      .arg(pathLabel(path))),
      m_path(std::move(path)) {}

namespace JsonDetail {

// expected is inserted into the message as the type the path needed.
void throwType(const JsonPath& path, const char* expected) {
    const QString p = path.toString();
    throw JsonDecodingError(
        JsonDecodingError::typeMismatch, p,
        QStringLiteral("%1には%2が必要です。").arg(pathLabel(p), QString::fromUtf8(expected)));
}

// The offending value is cut to 64 characters so that a long string cannot swamp the message.
void throwInvalid(const JsonPath& path, const QString& detail) {
    const QString p = path.toString();
    throw JsonDecodingError(JsonDecodingError::invalidValue, p,
                            QStringLiteral("%1の値「%2」は使えません。").arg(pathLabel(p), detail.left(64)));
}

// Reports a key that was required but absent, using the full path of the key.
void throwMissing(const JsonPath& path) {
    const QString p = path.toString();
    throw JsonDecodingError(JsonDecodingError::keyNotFound, p,
                            QStringLiteral("%1がありません。").arg(pathLabel(p)));
}

void throwNonFinite(const JsonPath& path) {
    throw JsonEncodingError(path.toString());
}

} // namespace JsonDetail

// ---------------------------------------------------------------------------------------------------
// Paths

const JsonPath& JsonPath::root() {
    // The root has no parent, and every path chain ends at it.
    static const JsonPath r;
    return r;
}

// Collects the links from this node up to, but not including, the root, then emits them from the
// root down. Indices become "[n]" and keys are joined with dots. For example, root → "blocks" → 2
// → "id" gives "blocks[2].id".
QString JsonPath::toString() const {
    std::vector<const JsonPath*> chain;
    for (const JsonPath* p = this; p && p->m_parent; p = p->m_parent) {
        chain.push_back(p);
    }
    QString out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const JsonPath* p = *it;
        if (p->m_index >= 0) {
            out += QStringLiteral("[%1]").arg(p->m_index);
        } else {
            if (!out.isEmpty()) {
                out += QLatin1Char('.');
            }
            out += p->m_key;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------
// Values

double JsonValue::toDouble() const {
    // Integers are widened to double, so values beyond 2^53 may round.
    if (type() == Type::integer) {
        return double(std::get<qint64>(m_v));
    }
    return std::get<double>(m_v);
}

// Searches from the back, so the last of several equal keys wins, as in JsonNode::find.
const JsonValue* JsonValue::find(QStringView key) const {
    const JsonObject& members = std::get<JsonObject>(m_v);
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->key == key) {
            return &it->value;
        }
    }
    return nullptr;
}

// Numbers compare by value across both kinds, so 1 equals 1.0. Two integers compare exactly as
// qint64, so large values that would round to the same double stay distinct.
bool operator==(const JsonValue& a, const JsonValue& b) {
    if (a.isNumber() && b.isNumber()) {
        if (a.type() == JsonValue::Type::integer && b.type() == JsonValue::Type::integer) {
            return a.toInteger() == b.toInteger();
        }
        return a.toDouble() == b.toDouble();
    }
    return a.m_v == b.m_v;
}

namespace {

// UTF-16 order and code-point order differ only for surrogates. Shifting U+E000…U+FFFF down and
// surrogates up fixes that: U+E000 ranks 0xD800, and U+D800 ranks 0xF800.
unsigned codePointRank(char16_t u) {
    // Supplementary characters (surrogate pairs) sort after U+E000…U+FFFF in code-point order.
    if (u >= 0xE000) {
        return unsigned(u) - 0x800;
    }
    if (u >= 0xD800) {
        return unsigned(u) + 0x2000;
    }
    return u;
}

} // namespace

// Compares unit by unit in code-point order; when one key is a prefix of the other, the shorter
// one sorts first.
bool jsonKeyLess(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y) {
            return codePointRank(x) < codePointRank(y);
        }
    }
    return a.size() < b.size();
}

// ---------------------------------------------------------------------------------------------------
// Numbers, UUIDs

qint64 JsonCoding<qint64>::read(const JsonNode& v, const JsonPath& path) {
    // A double is accepted only when it is whole and in range: 3.0 reads as 3, while 3.5 and 1e19
    // are rejected with their full-precision text.
    if (v.type() == JsonValue::Type::integer) {
        return v.toInteger();
    }
    if (v.type() != JsonValue::Type::number) {
        JsonDetail::throwType(path, "整数");
    }
    const double d = v.toDouble();
    // 2^63 is the first double past the range.
    if (d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
        JsonDetail::throwInvalid(path, QString::number(d, 'g', 17));
    }
    return qint64(d);
}

// Reads through the qint64 path first, so a whole double such as 7.0 is accepted here too, then
// rejects anything outside int.
int JsonCoding<int>::read(const JsonNode& v, const JsonPath& path) {
    const qint64 i = JsonCoding<qint64>::read(v, path);
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) {
        JsonDetail::throwInvalid(path, QString::number(i));
    }
    return int(i);
}

namespace {

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

} // namespace

// Accepts only the bare 36-character form, with hyphens at 8, 13, 18 and 23 and hex digits in
// either case; braces or other lengths give nullopt. The bytes are packed big-endian into QUuid's
// fields.
std::optional<QUuid> jsonUuidFromText(QStringView text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    uchar bytes[16];
    int n = 0;
    for (qsizetype i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != u'-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        // Hex pairs never cross a hyphen position, so i + 1 stays below 36.
        const int hi = hexDigit(text[i].unicode());
        const int lo = hexDigit(text[i + 1].unicode());
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        bytes[n++] = uchar(hi * 16 + lo);
        i += 2;
    }
    return QUuid(uint(bytes[0]) << 24 | uint(bytes[1]) << 16 | uint(bytes[2]) << 8 | uint(bytes[3]),
                 ushort(bytes[4] << 8 | bytes[5]), ushort(bytes[6] << 8 | bytes[7]), bytes[8], bytes[9],
                 bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
}

// Fills 128 random bits, then overwrites the version nibble and the variant bits so the result is
// a well-formed random UUID.
QUuid newRecordID() {
    quint32 words[4];
    QRandomGenerator::global()->fillRange(words);
    uchar b[16];
    std::memcpy(b, words, 16);
    b[6] = uchar((b[6] & 0x0F) | 0x40); // version 4
    b[8] = uchar((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    return QUuid(uint(b[0]) << 24 | uint(b[1]) << 16 | uint(b[2]) << 8 | uint(b[3]), ushort(b[4] << 8 | b[5]),
                 ushort(b[6] << 8 | b[7]), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

namespace {

// Writes exactly 36 UTF-16 units with uppercase hex and no terminator, so the caller must supply a
// 36-unit buffer and pass the length explicitly.
void formatUuid(const QUuid& id, char16_t* out) {
    static const char digits[] = "0123456789ABCDEF";
    const uchar bytes[16] = {
        uchar(id.data1 >> 24), uchar(id.data1 >> 16), uchar(id.data1 >> 8), uchar(id.data1),
        uchar(id.data2 >> 8),  uchar(id.data2),       uchar(id.data3 >> 8), uchar(id.data3),
        id.data4[0],           id.data4[1],           id.data4[2],          id.data4[3],
        id.data4[4],           id.data4[5],           id.data4[6],          id.data4[7]};
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            *out++ = u'-';
        }
        *out++ = char16_t(digits[bytes[i] >> 4]);
        *out++ = char16_t(digits[bytes[i] & 15]);
    }
}

} // namespace

QString jsonUuidText(const QUuid& id) {
    char16_t text[36];
    formatUuid(id, text);
    return QString::fromUtf16(text, 36);
}

// A string that is not a well-formed UUID throws invalidValue, while a non-string throws
// typeMismatch.
QUuid JsonCoding<QUuid>::read(const JsonNode& v, const JsonPath& path) {
    if (v.type() != JsonNode::Type::string) {
        JsonDetail::throwType(path, "UUID の文字列");
    }
    const auto id = v.toUuid();
    if (!id) {
        JsonDetail::throwInvalid(path, v.toString());
    }
    return *id;
}

void JsonCoding<QUuid>::write(JsonWriter& out, const QUuid& id, const JsonPath&) {
    char16_t text[36];
    formatUuid(id, text);
    out.string(QStringView(text, 36));
}

// The type is checked once here, so member reads through this reader can assume an object.
JsonObjectReader::JsonObjectReader(const JsonNode& value, const JsonPath& path)
    : m_value(value), m_path(path) {
    if (value.type() != JsonNode::Type::object) {
        JsonDetail::throwType(path, "オブジェクト");
    }
}

// ---------------------------------------------------------------------------------------------------
// Parser

namespace {

// Depth counts open containers: the top-level value starts at 0 and each object or array adds 1,
// so 512 nested containers parse and the 513th fails. The limit bounds the parser's recursion.
constexpr int maxDepth = 512;
using Entry = JsonTape::Entry;

// Decodes the text of a string that holds escapes (already checked by the parser).
QString decodeEscaped(const char* p, const char* end) {
    std::u16string out;
    out.reserve(std::size_t(end - p));
    auto flush = [&](const char* from, const char* to) {
        if (to > from) {
            const QString part = QString::fromUtf8(from, to - from);
            out.append(reinterpret_cast<const char16_t*>(part.constData()), std::size_t(part.size()));
        }
    };
    const char* run = p;
    while (p != end) {
        if (*p != '\\') {
            ++p;
            continue;
        }
        flush(run, p);
        ++p;
        const char c = *p++;
        switch (c) {
        case 'b':
            out.push_back(u'\b');
            break;
        case 'f':
            out.push_back(u'\f');
            break;
        case 'n':
            out.push_back(u'\n');
            break;
        case 'r':
            out.push_back(u'\r');
            break;
        case 't':
            out.push_back(u'\t');
            break;
        case 'u': {
            unsigned v = 0;
            for (int i = 0; i < 4; ++i) {
                v = v * 16 + unsigned(hexDigit(char16_t(uchar(p[i]))));
            }
            p += 4;
            out.push_back(char16_t(v));
            break;
        }
        default: // '"', '\\', '/'
            out.push_back(char16_t(c));
        }
        run = p;
    }
    flush(run, p);
    return QString::fromUtf16(out.data(), qsizetype(out.size()));
}

// Recursive-descent parser that appends one entry per value in document order. Each object key is
// a string entry placed just before its value's entries.
class Parser {
public:
    Parser(QByteArrayView text, std::vector<Entry>& tape)
        : m_begin(text.data()), m_p(text.data()), m_end(text.data() + text.size()), m_tape(tape) {
        // About one entry for every ten bytes of a typical project file.
        m_tape.reserve(std::size_t(text.size()) / 8 + 16);
    }

    // The text must hold exactly one value, with only blanks around it.
    void document() {
        skipBlanks();
        value(0);
        skipBlanks();
        if (m_p != m_end) {
            fail("余分な文字があります");
        }
    }

private:
    // The message gives the byte offset of m_p. A syntax error has no JSON path, so the path is
    // left empty.
    [[noreturn]] void fail(const char* what) {
        throw JsonDecodingError(JsonDecodingError::syntax, QString(),
                                QStringLiteral("JSON の書式が正しくありません(%1バイト目: %2)。")
                                    .arg(qint64(m_p - m_begin))
                                    .arg(QString::fromUtf8(what)));
    }

    // Only the four whitespace characters that JSON allows are skipped.
    void skipBlanks() {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) {
            ++m_p;
        }
    }

    // The remaining length is checked before memcmp, so a truncated "tru" at the end of the text
    // fails rather than reading past it.
    bool literal(const char* word, std::size_t n) {
        if (std::size_t(m_end - m_p) >= n && std::memcmp(m_p, word, n) == 0) {
            m_p += n;
            return true;
        }
        return false;
    }

    Entry& push(Entry::Kind kind) {
        Entry& e = m_tape.emplace_back();
        e.kind = kind;
        return e;
    }

    // Dispatches on the first byte. A 't', 'f' or 'n' that does not begin its literal falls
    // through to the failure below.
    void value(int depth) {
        if (m_p == m_end) {
            fail("値がありません");
        }
        switch (*m_p) {
        case '{':
            object(depth + 1);
            return;
        case '[':
            array(depth + 1);
            return;
        case '"':
            string();
            return;
        case 't':
            if (literal("true", 4)) {
                push(Entry::boolean).flag = true;
                return;
            }
            break;
        case 'f':
            if (literal("false", 5)) {
                push(Entry::boolean).flag = false;
                return;
            }
            break;
        case 'n':
            if (literal("null", 4)) {
                push(Entry::null);
                return;
            }
            break;
        default:
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9')) {
                number();
                return;
            }
        }
        fail("値が正しくありません");
    }

    // The object's entry is pushed before its members and patched afterwards. For example,
    // {"a":[1,2]} gives object(count 1, end 5), "a", array(count 2, end 5), 1, 2.
    void object(int depth) {
        if (depth > maxDepth) {
            fail("入れ子が深すぎます");
        }
        ++m_p; // {
        const std::size_t self = m_tape.size();
        push(Entry::object);
        quint32 count = 0;
        skipBlanks();
        if (m_p != m_end && *m_p == '}') {
            ++m_p;
        } else {
            for (;;) {
                skipBlanks();
                if (m_p == m_end || *m_p != '"') {
                    fail("キーがありません");
                }
                string();
                skipBlanks();
                if (m_p == m_end || *m_p != ':') {
                    fail("「:」がありません");
                }
                ++m_p;
                skipBlanks();
                value(depth);
                ++count;
                skipBlanks();
                if (m_p == m_end) {
                    fail("「}」がありません");
                }
                if (*m_p == ',') {
                    ++m_p;
                    continue;
                }
                if (*m_p == '}') {
                    ++m_p;
                    break;
                }
                fail("「,」か「}」が必要です");
            }
        }
        // The entry is addressed by index because pushing children may have reallocated the
        // vector.
        m_tape[self].count = count;
        m_tape[self].u.end = m_tape.size();
    }

    // Same layout as an object, but with no key entries, so count equals the number of value
    // subtrees.
    void array(int depth) {
        if (depth > maxDepth) {
            fail("入れ子が深すぎます");
        }
        ++m_p; // [
        const std::size_t self = m_tape.size();
        push(Entry::array);
        quint32 count = 0;
        skipBlanks();
        if (m_p != m_end && *m_p == ']') {
            ++m_p;
        } else {
            for (;;) {
                skipBlanks();
                value(depth);
                ++count;
                skipBlanks();
                if (m_p == m_end) {
                    fail("「]」がありません");
                }
                if (*m_p == ',') {
                    ++m_p;
                    continue;
                }
                if (*m_p == ']') {
                    ++m_p;
                    break;
                }
                fail("「,」か「]」が必要です");
            }
        }
        m_tape[self].count = count;
        m_tape[self].u.end = m_tape.size();
    }

    // Checks the string and notes where its text lies; decoding waits until someone reads it.
    void string() {
        ++m_p; // opening quote
        const char* start = m_p;
        bool escaped = false;
        for (;;) {
            while (m_p != m_end && *m_p != '"' && *m_p != '\\' && uchar(*m_p) >= 0x20) {
                ++m_p;
            }
            if (m_p == m_end) {
                fail("文字列が閉じていません");
            }
            if (*m_p == '"') {
                break;
            }
            if (uchar(*m_p) < 0x20) {
                fail("文字列に制御文字があります");
            }
            escaped = true;
            ++m_p;
            if (m_p == m_end) {
                fail("文字列が閉じていません");
            }
            switch (*m_p++) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                break;
            case 'u':
                if (m_end - m_p < 4) {
                    fail("エスケープが正しくありません");
                }
                for (int i = 0; i < 4; ++i) {
                    if (hexDigit(char16_t(uchar(m_p[i]))) < 0) {
                        fail("エスケープが正しくありません");
                    }
                }
                m_p += 4;
                break;
            default:
                fail("エスケープが正しくありません");
            }
        }
        // The byte length has to fit the entry's 32-bit count.
        if (m_p - start > std::numeric_limits<quint32>::max()) {
            fail("文字列が長すぎます");
        }
        // The escaped flag chooses the decoding path later: unescaped text can be read straight
        // from the input bytes.
        Entry& e = push(escaped ? Entry::escapedString : Entry::string);
        e.count = quint32(m_p - start);
        e.u.offset = quint64(start - m_begin);
        ++m_p; // closing quote
    }

    // Follows JSON's number grammar. After a leading 0 no more digits are taken, so in "01" the
    // '1' is left over and later fails as an unexpected character.
    void number() {
        const char* start = m_p;
        bool integral = true;
        if (*m_p == '-') {
            ++m_p;
        }
        if (m_p == m_end || !(*m_p >= '0' && *m_p <= '9')) {
            fail("数値が正しくありません");
        }
        if (*m_p == '0') {
            ++m_p;
        } else {
            while (m_p != m_end && *m_p >= '0' && *m_p <= '9') {
                ++m_p;
            }
        }
        if (m_p != m_end && *m_p == '.') {
            integral = false;
            ++m_p;
            if (m_p == m_end || !(*m_p >= '0' && *m_p <= '9')) {
                fail("数値が正しくありません");
            }
            while (m_p != m_end && *m_p >= '0' && *m_p <= '9') {
                ++m_p;
            }
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            integral = false;
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-')) {
                ++m_p;
            }
            if (m_p == m_end || !(*m_p >= '0' && *m_p <= '9')) {
                fail("数値が正しくありません");
            }
            while (m_p != m_end && *m_p >= '0' && *m_p <= '9') {
                ++m_p;
            }
        }
        // Whole numbers that fit qint64 become integer entries. Larger ones, such as
        // 12345678901234567890, overflow from_chars and fall through to double.
        if (integral) {
            qint64 i = 0;
            const auto r = std::from_chars(start, m_p, i);
            // "-0" stays a double so that its sign survives.
            if (r.ec == std::errc() && r.ptr == m_p && !(i == 0 && *start == '-')) {
                push(Entry::integer).u.integer = i;
                return;
            }
        }
        double d = 0;
        const auto r = std::from_chars(start, m_p, d);
        // from_chars reports out of range for both overflow and underflow, so strtod decides which
        // one this is.
        if (r.ec == std::errc::result_out_of_range) {
            // Too small rounds to zero; too large cannot be held.
            const std::string copy(start, m_p);
            d = std::strtod(copy.c_str(), nullptr);
            if (!std::isfinite(d)) {
                // The error position is moved back to the first byte of the number.
                m_p = start;
                fail("数値が大きすぎます");
            }
        } else if (r.ec != std::errc() || r.ptr != m_p) {
            fail("数値が正しくありません");
        }
        push(Entry::number).u.number = d;
    }

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    std::vector<Entry>& m_tape;
};

} // namespace

JsonTape JsonTape::parse(QByteArrayView utf8) {
    return parse(utf8, {});
}

// The entries reuse the given vector's capacity. The tape keeps only a view of utf8, so the text
// must outlive the tape and every JsonNode on it.
JsonTape JsonTape::parse(QByteArrayView utf8, std::vector<Entry>&& storage) {
    JsonTape tape;
    tape.text = utf8;
    tape.entries = std::move(storage);
    tape.entries.clear();
    Parser(utf8, tape.entries).document();
    return tape;
}

namespace {

// Kept between reads up to this capacity (64 MiB of address space; only the part a read used stays
// resident: some 24 MiB after a project of 20,000 blocks with their words).
constexpr std::size_t keptTapeEntries = std::size_t(4) << 20;
// Each thread has its own spare vector, so leases on different threads never share storage.
thread_local std::vector<JsonTape::Entry> spareTape;

} // namespace

// Takes the thread's spare vector so parsing can reuse its capacity instead of allocating.
JsonTapeLease::JsonTapeLease(QByteArrayView utf8) : m_tape(JsonTape::parse(utf8, std::move(spareTape))) {}

JsonTapeLease::~JsonTapeLease() {
    // A vector is handed back only if it is not larger than the limit and is larger than the
    // current spare. A tape larger than the limit is freed with the lease, so one huge file does
    // not keep its memory.
    if (m_tape.entries.capacity() <= keptTapeEntries && m_tape.entries.capacity() > spareTape.capacity()) {
        m_tape.entries.clear();
        spareTape = std::move(m_tape.entries);
    }
}

// Swapping with an empty vector frees the spare's capacity, not just its contents.
void JsonTapeLease::releaseKept() {
    std::vector<JsonTape::Entry>().swap(spareTape);
}

// Both string kinds report as string; callers never see the escaped distinction.
JsonNode::Type JsonNode::type() const {
    switch (entry().kind) {
    case Entry::null:
        return Type::null;
    case Entry::boolean:
        return Type::boolean;
    case Entry::integer:
        return Type::integer;
    case Entry::number:
        return Type::number;
    case Entry::string:
    case Entry::escapedString:
        return Type::string;
    case Entry::array:
        return Type::array;
    case Entry::object:
        return Type::object;
    }
    return Type::null;
}

double JsonNode::toDouble() const {
    const Entry& e = entry();
    return e.kind == Entry::integer ? double(e.u.integer) : e.u.number;
}

// Only escaped strings go through decodeEscaped; the rest are converted directly from the input
// bytes.
QString JsonNode::toString() const {
    const Entry& e = entry();
    const char* p = m_tape->text.data() + e.u.offset;
    if (e.kind == Entry::escapedString) {
        return decodeEscaped(p, p + e.count);
    }
    return QString::fromUtf8(p, qsizetype(e.count));
}

// An unescaped string is compared byte for byte with ascii without building a QString; an escaped
// one is decoded first.
bool JsonNode::equals(const char* ascii) const {
    const Entry& e = entry();
    if (e.kind == Entry::escapedString) {
        return toString() == QLatin1StringView(ascii);
    }
    const std::size_t n = std::strlen(ascii);
    return e.kind == Entry::string && e.count == n &&
           std::memcmp(m_tape->text.data() + e.u.offset, ascii, n) == 0;
}

// The fast path widens each byte of an unescaped 36-byte string to one unit; a non-ASCII byte
// cannot be a hex digit, so it fails as it should. Escaped strings or other lengths are decoded
// first, so a UUID written with escapes still reads.
std::optional<QUuid> JsonNode::toUuid() const {
    const Entry& e = entry();
    if (e.kind != Entry::string || e.count != 36) {
        return jsonUuidFromText(toString());
    }
    char16_t text[36];
    const char* p = m_tape->text.data() + e.u.offset;
    for (int i = 0; i < 36; ++i) {
        text[i] = char16_t(uchar(p[i]));
    }
    return jsonUuidFromText(QStringView(text, 36));
}

// A container jumps to its stored end index and skips its whole subtree, while a scalar moves to
// the next entry.
JsonNode JsonNode::next() const {
    const Entry& e = entry();
    if (e.kind == Entry::array || e.kind == Entry::object) {
        return JsonNode(*m_tape, std::size_t(e.u.end));
    }
    return JsonNode(*m_tape, m_index + 1);
}

// Compares ASCII bytes directly against the key's units. At the first byte at or above 0x80 it
// falls back to a full decode and comparison.
bool JsonNode::keyEquals(QStringView key) const {
    const Entry& e = entry();
    if (e.kind == Entry::string && e.count == std::size_t(key.size())) {
        const char* p = m_tape->text.data() + e.u.offset;
        bool ascii = true;
        for (qsizetype i = 0; i < key.size(); ++i) {
            const uchar c = uchar(p[i]);
            if (c >= 0x80) {
                ascii = false;
                break;
            }
            if (char16_t(c) != key[i].unicode()) {
                return false;
            }
        }
        if (ascii) {
            return true;
        }
    } else if (e.kind == Entry::string && e.count < std::size_t(key.size())) {
        return false; // UTF-8 never takes fewer bytes than UTF-16 units
    }
    return toString() == key;
}

// Every member is scanned and the last match kept, so duplicate keys resolve to their last
// occurrence. Each value is the entry right after its key, and next() moves past the value to the
// following key.
std::optional<JsonNode> JsonNode::find(QStringView key) const {
    std::optional<JsonNode> found;
    JsonNode k = firstChild();
    for (std::size_t i = 0; i < size(); ++i) {
        const JsonNode v(*m_tape, k.m_index + 1);
        if (k.keyEquals(key)) {
            found = v;
        }
        k = v.next();
    }
    return found;
}

// Builds an owning tree by recursion, copying every string out of the input text.
JsonValue JsonNode::toValue() const {
    switch (type()) {
    case Type::null:
        return JsonValue();
    case Type::boolean:
        return JsonValue(toBool());
    case Type::integer:
        return JsonValue(toInteger());
    case Type::number:
        return JsonValue(toDouble());
    case Type::string:
        return JsonValue(toString());
    case Type::array: {
        JsonArray items;
        items.reserve(size());
        JsonNode item = firstChild();
        for (std::size_t i = 0; i < size(); ++i, item = item.next()) {
            items.push_back(item.toValue());
        }
        return JsonValue(std::move(items));
    }
    case Type::object: {
        JsonObject members;
        members.reserve(size());
        JsonNode k = firstChild();
        for (std::size_t i = 0; i < size(); ++i) {
            const JsonNode v(*m_tape, k.m_index + 1);
            members.push_back(JsonMember{k.toString(), v.toValue()});
            k = v.next();
        }
        return JsonValue(std::move(members));
    }
    }
    return JsonValue();
}

// The tape is temporary: toValue copies everything it needs before the tape goes away.
JsonValue JsonValue::parse(QByteArrayView utf8) {
    return JsonNode(JsonTape::parse(utf8)).toValue();
}

QByteArray JsonValue::serialize(JsonFormatting formatting, JsonKeyOrder order) const {
    return JsonCodec::encode(*this, formatting, order);
}

// ---------------------------------------------------------------------------------------------------
// Serialiser

JsonWriter::JsonWriter(JsonFormatting formatting, JsonKeyOrder order)
    : m_pretty(formatting == JsonFormatting::pretty), m_sorted(order == JsonKeyOrder::sorted) {
    // Holds one flag per open container; the reservation covers 64 levels of nesting before the
    // stack reallocates.
    m_hasElements.reserve(64);
}

// The buffer grows through realloc, which moves large blocks without copying or touching their pages again.
void JsonWriter::grow(std::size_t n) {
    // The used length is taken before resize, because resize may move the data. Capacity at least
    // doubles, covers the request and is never below 4096.
    const std::size_t used = m_buffer.isEmpty() ? 0 : std::size_t(m_p - m_buffer.data());
    const std::size_t capacity = std::max({std::size_t(m_buffer.size()) * 2, used + n, std::size_t(4096)});
    m_buffer.resize(qsizetype(capacity));
    m_p = m_buffer.data() + used;
    m_end = m_buffer.data() + capacity;
}

// The buffer is cut to the bytes actually written, and both pointers are cleared so the next write
// starts by growing a fresh buffer.
QByteArray JsonWriter::take() {
    const qsizetype used = m_buffer.isEmpty() ? 0 : qsizetype(m_p - m_buffer.data());
    m_buffer.truncate(used);
    m_p = m_end = nullptr;
    return std::move(m_buffer);
}

void JsonWriter::put(const char* s, std::size_t n) {
    reserve(n);
    std::memcpy(m_p, s, n);
    m_p += n;
}

// In pretty mode each open container adds two spaces of indent; compact mode writes nothing here.
void JsonWriter::newline() {
    if (m_pretty) {
        const std::size_t indent = m_hasElements.size() * 2;
        reserve(indent + 1);
        *m_p++ = '\n';
        std::memset(m_p, ' ', indent);
        m_p += indent;
    }
}

// A new container starts with no elements; separate() flips its flag at the first element.
void JsonWriter::open(char c) {
    putChar(c);
    m_hasElements.push_back(false);
}

// An empty container closes on the same line, giving {} or [], while a non-empty one puts its
// closing bracket on a new line.
void JsonWriter::close(char c) {
    const bool any = m_hasElements.back();
    m_hasElements.pop_back();
    if (any) {
        newline();
    }
    putChar(c);
}

// Puts a comma before every element except the first and marks the container as non-empty. It has
// to run before each element is written.
void JsonWriter::separate() {
    if (m_hasElements.back()) {
        putChar(',');
    }
    m_hasElements.back() = true;
    newline();
}

// key() already calls separate, so object members need no separate call of their own.
void JsonWriter::key(QStringView k) {
    separate();
    string(k);
    if (m_pretty) {
        put(" : ", 3);
    } else {
        putChar(':');
    }
}

// 24 bytes covers the longest qint64, which is 20 characters including its sign.
void JsonWriter::integer(qint64 i) {
    reserve(24);
    m_p = std::to_chars(m_p, m_end, i).ptr;
}

// JSON has no NaN or infinity, so these throw with the member's path. to_chars writes the shortest
// text that reads back as the same double.
void JsonWriter::number(double d, const JsonPath& path) {
    if (!std::isfinite(d)) {
        JsonDetail::throwNonFinite(path);
    }
    reserve(32);
    m_p = std::to_chars(m_p, m_end, d).ptr;
}

// Escapes quotes, backslashes, slashes and control characters, copies other ASCII as is and
// encodes the rest as UTF-8. For example, U+00E9 becomes the bytes C3 A9.
void JsonWriter::string(QStringView s) {
    static const char hex[] = "0123456789abcdef";
    // At most six bytes for one UTF-16 unit (an escaped control character).
    reserve(std::size_t(s.size()) * 6 + 2);
    char* o = m_p;
    *o++ = '"';
    const char16_t* p = s.utf16();
    const char16_t* end = p + s.size();
    while (p != end) {
        const char16_t c = *p++;
        if (c < 0x80) {
            if (c >= 0x20 && c != u'"' && c != u'\\' && c != u'/') {
                *o++ = char(c);
                continue;
            }
            *o++ = '\\';
            switch (c) {
            case u'"':
            case u'\\':
            case u'/':
                *o++ = char(c);
                break;
            case u'\b':
                *o++ = 'b';
                break;
            case u'\f':
                *o++ = 'f';
                break;
            case u'\n':
                *o++ = 'n';
                break;
            case u'\r':
                *o++ = 'r';
                break;
            case u'\t':
                *o++ = 't';
                break;
            default:
                *o++ = 'u';
                *o++ = '0';
                *o++ = '0';
                *o++ = hex[c >> 4];
                *o++ = hex[c & 15];
            }
            continue;
        }
        char32_t cp = c;
        // A high surrogate followed by a low one becomes one code point: D83D DE00 gives 0x1F600,
        // written as 4 bytes.
        if (c >= 0xD800 && c < 0xDC00 && p != end && *p >= 0xDC00 && *p < 0xE000) {
            cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(*p) - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c < 0xE000) {
            // A lone surrogate (read from an escape) has no UTF-8 form: it is written as the escape it came
            // from, so that the text reads back unchanged.
            *o++ = '\\';
            *o++ = 'u';
            *o++ = hex[c >> 12];
            *o++ = hex[(c >> 8) & 15];
            *o++ = hex[(c >> 4) & 15];
            *o++ = hex[c & 15];
            continue;
        }
        // Picks 2, 3 or 4 UTF-8 bytes by the code point's range; code points below 0x80 never
        // reach this point.
        if (cp < 0x800) {
            *o++ = char(0xC0 | (cp >> 6));
            *o++ = char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *o++ = char(0xE0 | (cp >> 12));
            *o++ = char(0x80 | ((cp >> 6) & 0x3F));
            *o++ = char(0x80 | (cp & 0x3F));
        } else {
            *o++ = char(0xF0 | (cp >> 18));
            *o++ = char(0x80 | ((cp >> 12) & 0x3F));
            *o++ = char(0x80 | ((cp >> 6) & 0x3F));
            *o++ = char(0x80 | (cp & 0x3F));
        }
    }
    *o++ = '"';
    m_p = o;
}

// The name is copied between quotes without escaping, so it must be plain text that needs none.
void JsonWriter::identifier(const char* name) {
    const std::size_t n = std::strlen(name);
    reserve(n + 2);
    *m_p++ = '"';
    std::memcpy(m_p, name, n);
    m_p += n;
    *m_p++ = '"';
}

// The first inlineCount members are stored without allocating, and any beyond that go to
// m_overflow. Only a pointer to each value is kept, so every value must stay alive until finish().
void JsonObjectWriter::add(QStringView key, const void* value, WriteFunction write) {
    if (m_count < inlineCount) {
        m_inline[m_count++] = Pending{key, value, write};
    } else {
        m_overflow.push_back(Pending{key, value, write});
    }
}

void JsonObjectWriter::finish() {
    Pending* members = m_inline;
    std::size_t n = m_count;
    // The inline members are moved to the front so the overflow list keeps the order in which
    // members were added.
    if (!m_overflow.empty()) {
        m_overflow.insert(m_overflow.begin(), m_inline, m_inline + m_count);
        members = m_overflow.data();
        n = m_overflow.size();
    }
    if (m_out.sortsKeys()) {
        // Insertion sort: objects are small, and equal keys keep the order written.
        for (std::size_t i = 1; i < n; ++i) {
            const Pending m = members[i];
            std::size_t j = i;
            while (j > 0 && jsonKeyLess(m.key, members[j - 1].key)) {
                members[j] = members[j - 1];
                --j;
            }
            members[j] = m;
        }
    }
    m_out.beginObject();
    for (std::size_t i = 0; i < n; ++i) {
        m_out.key(members[i].key);
        // Each member writes with its own path extended by its key, so an encoding error names the
        // exact member.
        members[i].write(m_out, members[i].value, JsonPath(m_path, members[i].key));
    }
    m_out.endObject();
}

// Writes a value tree recursively, passing the path down so a non-finite number deep inside is
// reported where it lies.
void JsonCoding<JsonValue>::write(JsonWriter& out, const JsonValue& v, const JsonPath& path) {
    switch (v.type()) {
    case JsonValue::Type::null:
        out.null();
        break;
    case JsonValue::Type::boolean:
        out.boolean(v.toBool());
        break;
    case JsonValue::Type::integer:
        out.integer(v.toInteger());
        break;
    case JsonValue::Type::number:
        out.number(v.toDouble(), path);
        break;
    case JsonValue::Type::string:
        out.string(v.toString());
        break;
    case JsonValue::Type::array: {
        const JsonArray& items = v.toArray();
        out.beginArray();
        for (std::size_t i = 0; i < items.size(); ++i) {
            out.nextElement();
            write(out, items[i], JsonPath(path, qsizetype(i)));
        }
        out.endArray();
        break;
    }
    case JsonValue::Type::object: {
        const JsonObject& members = v.toObject();
        // Only pointers are sorted, so the tree itself is never reordered. stable_sort keeps
        // duplicate keys in their stored order.
        std::vector<const JsonMember*> order;
        order.reserve(members.size());
        for (const JsonMember& m : members) {
            order.push_back(&m);
        }
        if (out.sortsKeys()) {
            std::stable_sort(order.begin(), order.end(), [](const JsonMember* a, const JsonMember* b) {
                return jsonKeyLess(a->key, b->key);
            });
        }
        out.beginObject();
        for (const JsonMember* m : order) {
            out.key(m->key);
            write(out, m->value, JsonPath(path, QStringView(m->key)));
        }
        out.endObject();
        break;
    }
    }
}
