/*
 * Loads a BudouX scoring model from JSON and uses it to cut text into phrases and to mark where
 * lines may break. fromJson() fills one hash table per known group key and derives the base score
 * from every score it reads. segment() scores each boundary between grapheme clusters from the
 * windows of one to three characters around it, and cuts where the sum is positive. wrapped()
 * joins the phrases with break controls; its model-less form goes through a mutex-guarded text
 * cache.
 */
#include "editor/blocks/BudouX.h"

#include "editor/blocks/TextUnits.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <mutex>

namespace BudouX {

namespace {

constexpr QChar wordJoiner(0x2060);
constexpr QChar zeroWidthSpace(0x200B);
// The cache is emptied only once it already holds more than this many texts, so it peaks at 501.
constexpr qsizetype cacheLimit = 500;

// Only JSON numbers with whole values up to 9e15 in magnitude pass: 3.0 gives 3, while 2.5, "3"
// and true give nothing.
std::optional<long long> integerOf(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9e15) {
        return std::nullopt;
    }
    return static_cast<long long>(d);
}

// A view of UTF-16 units [from, to), valid only while text lives, so features are looked up
// without building strings.
std::u16string_view view(QStringView text, qsizetype from, qsizetype to) {
    return std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()) + from, size_t(to - from));
}

std::mutex& cacheMutex() {
    static std::mutex m;
    return m;
}
QHash<QString, QString>& cache() {
    static QHash<QString, QString> c;
    return c;
}

// U+200B goes between phrases and U+2060 between clusters inside a phrase, never within a cluster:
// phrases "ab" and "c" give a, joiner, b, space, c.
QString joined(const QStringList& phrases) {
    QString out;
    bool firstPhrase = true;
    for (const QString& phrase : phrases) {
        if (!firstPhrase) {
            out += zeroWidthSpace;
        }
        firstPhrase = false;
        const std::vector<QStringView> chars = TextUnits::graphemes(phrase);
        for (size_t i = 0; i < chars.size(); ++i) {
            if (i > 0) {
                out += wordJoiner;
            }
            out += chars[i];
        }
    }
    return out;
}

} // namespace

std::optional<Model> Model::fromJson(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    Model m;
    long long total = 0;
    const QJsonObject root = doc.object();
    // Every group counts toward the total and toward m_groupCount, even a group whose key is not
    // in groupKeys and whose table is dropped.
    for (auto g = root.begin(); g != root.end(); ++g) {
        if (!g.value().isObject()) {
            return std::nullopt;
        }
        const QJsonObject features = g.value().toObject();
        Table table;
        table.reserve(size_t(features.size()));
        for (auto f = features.begin(); f != features.end(); ++f) {
            const std::optional<long long> score = integerOf(f.value());
            if (!score) {
                return std::nullopt;
            }
            total += *score;
            table.emplace(f.key().toStdU16String(), *score);
        }
        const std::string key = g.key().toStdString();
        for (size_t i = 0; i < groupKeys.size(); ++i) {
            if (groupKeys[i] == key) {
                m.m_groups[i] = std::move(table);
                break;
            }
        }
        ++m.m_groupCount;
    }
    // Scores summing to 1000 give a base score of -500, so a boundary needs more than 500 from its
    // features to break.
    m.m_baseScore = double(total) * -0.5;
    return m;
}

long long Model::score(int group, std::u16string_view feature) const {
    if (feature.empty() || m_groupCount == 0 || group < 0 || size_t(group) >= m_groups.size() ||
        !m_groups[size_t(group)]) {
        return 0;
    }
    const Table& table = *m_groups[size_t(group)];
    const auto found = table.find(feature);
    return found == table.end() ? 0 : found->second;
}

const Model& model() {
    // Built once by static initialisation. An unreadable resource or bad JSON gives the default
    // model, whose zero base score makes segment() return the whole text.
    static const Model loaded = [] {
        QFile file(QStringLiteral(":/budoux/budoux-ja.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            return Model();
        }
        return Model::fromJson(file.readAll()).value_or(Model());
    }();
    return loaded;
}

QStringList segment(const QString& text) {
    return segment(text, model());
}

QStringList segment(const QString& text, const Model& m) {
    const std::vector<qsizetype> b = TextUnits::graphemeBoundaries(text);
    const qsizetype n = qsizetype(b.size()) - 1;
    if (n <= 0) {
        return {};
    }
    if (n == 1 || m.baseScore() == 0) {
        return {text};
    }
    // The text of characters [from, to), clipped to the text: the concatenation of those that exist.
    auto chars = [&](qsizetype from, qsizetype to) {
        // Windows reaching past either end shrink or vanish, and an empty window scores 0, so
        // boundary 1 has no UW1 or UW2 term.
        from = std::clamp<qsizetype>(from, 0, n);
        to = std::clamp<qsizetype>(to, 0, n);
        return from < to ? view(text, b[size_t(from)], b[size_t(to)]) : std::u16string_view();
    };
    QStringList phrases;
    qsizetype phraseStart = 0;
    // Boundary i lies before cluster i: UW3 is the cluster before it, UW4 the one after it, and
    // BW2 the pair across it.
    for (qsizetype i = 1; i < n; ++i) {
        const long long uw = m.score(0, chars(i - 3, i - 2)) + m.score(1, chars(i - 2, i - 1)) +
                             m.score(2, chars(i - 1, i)) + m.score(3, chars(i, i + 1)) +
                             m.score(4, chars(i + 1, i + 2)) + m.score(5, chars(i + 2, i + 3));
        const long long bw =
            m.score(6, chars(i - 2, i)) + m.score(7, chars(i - 1, i + 1)) + m.score(8, chars(i, i + 2));
        const long long tw = m.score(9, chars(i - 3, i)) + m.score(10, chars(i - 2, i + 1)) +
                             m.score(11, chars(i - 1, i + 2)) + m.score(12, chars(i, i + 3));
        const double score = m.baseScore() + double(uw) + double(bw) + double(tw);
        if (score > 0) {
            // A positive score closes the phrase before cluster i. The remainder is always
            // appended, so the phrases concatenate to the text.
            phrases.append(text.mid(b[size_t(phraseStart)], b[size_t(i)] - b[size_t(phraseStart)]));
            phraseStart = i;
        }
    }
    phrases.append(text.mid(b[size_t(phraseStart)]));
    return phrases;
}

bool containsCJK(const QString& text) {
    for (char32_t c : text.toUcs4()) {
        if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
            (c >= 0xF900 && c <= 0xFAFF)) {
            return true;
        }
    }
    return false;
}

QString wrapped(const QString& text, const Model& m) {
    if (TextUnits::graphemeCount(text) < 2 || !containsCJK(text)) {
        return text;
    }
    return joined(segment(text, m));
}

QString wrapped(const QString& text) {
    if (TextUnits::graphemeCount(text) < 2 || !containsCJK(text)) {
        return text;
    }
    {
        // Segmenting runs outside the lock, so two threads may compute the same text; the second
        // insert writes an equal value.
        std::lock_guard lock(cacheMutex());
        const auto hit = cache().constFind(text);
        if (hit != cache().cend()) {
            return *hit;
        }
    }
    const QString result = joined(segment(text, model()));
    std::lock_guard lock(cacheMutex());
    if (cache().size() > cacheLimit) {
        cache().clear();
    }
    cache().insert(text, result);
    return result;
}

int cachedCount() {
    std::lock_guard lock(cacheMutex());
    return int(cache().size());
}

} // namespace BudouX
