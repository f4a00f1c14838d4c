/*
 * A key-value store persisted as a single JSON object file. setValue normalises each value to a
 * small set of types: bool, qlonglong, double, QString, QByteArray, and lists and maps of these.
 * writeLocked encodes them as tagged one-key objects, and load decodes them. Every change rewrites
 * the whole file under m_mutex and then emits valueChanged, plus writeFailed when the write
 * failed. A file that cannot be parsed is renamed aside at load, and the store starts empty.
 * shared() creates one process-wide store for AppPaths::preferencesFile on first use, and
 * resetShared destroys it.
 */
#include "platform/Preferences.h"

#include "platform/AppPaths.h"
#include "platform/FileSafety.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <memory>

namespace {

// The file keeps every value as a one-key object naming its type: {"int": 3}, {"data": "<base64>"}, …

std::optional<QJsonValue> encode(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return QJsonObject{{"bool", v.toBool()}};
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        // Integers are written as decimal strings rather than JSON numbers. JSON numbers are read
        // back as doubles, which lose exactness beyond 2^53 (9007199254740993 would come back
        // rounded). ULongLong is not listed and falls to the default.
        return QJsonObject{{"int", QString::number(v.toLongLong())}};
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // NaN and infinity have no JSON form, so such a value is refused.
        if (!std::isfinite(d)) {
            return std::nullopt;
        }
        return QJsonObject{{"double", d}};
    }
    case QMetaType::QString:
        return QJsonObject{{"string", v.toString()}};
    case QMetaType::QByteArray:
        return QJsonObject{{"data", QString::fromLatin1(v.toByteArray().toBase64())}};
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray items;
        // One element that cannot be encoded makes the whole list unencodable; maps follow the
        // same rule.
        for (const QVariant& item : v.toList()) {
            auto e = encode(item);
            if (!e) {
                return std::nullopt;
            }
            items.append(*e);
        }
        return QJsonObject{{"array", items}};
    }
    case QMetaType::QVariantMap: {
        QJsonObject entries;
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            auto e = encode(it.value());
            if (!e) {
                return std::nullopt;
            }
            entries.insert(it.key(), *e);
        }
        return QJsonObject{{"dict", entries}};
    }
    default:
        return std::nullopt;
    }
}

// Brings a value to the form the store keeps (int → qlonglong, QStringList → QVariantList, …).
std::optional<QVariant> normalized(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return QVariant(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        // Every integer width becomes qlonglong, so the getters only need to check LongLong.
        return QVariant::fromValue<qlonglong>(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        if (!std::isfinite(v.toDouble())) {
            return std::nullopt;
        }
        return QVariant(v.toDouble());
    case QMetaType::QString:
        return v;
    case QMetaType::QByteArray:
        return v;
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QVariantList out;
        for (const QVariant& item : v.toList()) {
            auto n = normalized(item);
            if (!n) {
                return std::nullopt;
            }
            out.append(*n);
        }
        return QVariant(out);
    }
    case QMetaType::QVariantMap: {
        QVariantMap out;
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            auto n = normalized(it.value());
            if (!n) {
                return std::nullopt;
            }
            out.insert(it.key(), *n);
        }
        return QVariant(out);
    }
    default:
        return std::nullopt;
    }
}

// The object must have exactly one key, and the tag must match its JSON type (for example "int"
// needs a string). Anything else, or any bad element in an array or dict, yields nullopt.
std::optional<QVariant> decode(const QJsonValue& json) {
    if (!json.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = json.toObject();
    if (o.size() != 1) {
        return std::nullopt;
    }
    const QString tag = o.begin().key();
    const QJsonValue v = o.begin().value();
    if (tag == "bool" && v.isBool()) {
        return QVariant(v.toBool());
    }
    if (tag == "int" && v.isString()) {
        bool ok = false;
        // A non-numeric or out-of-range string fails to parse and rejects the value.
        const qlonglong n = v.toString().toLongLong(&ok);
        return ok ? std::optional<QVariant>(QVariant::fromValue<qlonglong>(n)) : std::nullopt;
    }
    if (tag == "double" && v.isDouble()) {
        return QVariant(v.toDouble());
    }
    if (tag == "string" && v.isString()) {
        return QVariant(v.toString());
    }
    if (tag == "data" && v.isString()) {
        auto result =
            QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        return result ? std::optional<QVariant>(QVariant(*result)) : std::nullopt;
    }
    if (tag == "array" && v.isArray()) {
        QVariantList out;
        for (const QJsonValue& item : v.toArray()) {
            auto d = decode(item);
            if (!d) {
                return std::nullopt;
            }
            out.append(*d);
        }
        return QVariant(out);
    }
    if (tag == "dict" && v.isObject()) {
        QVariantMap out;
        const QJsonObject entries = v.toObject();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            auto d = decode(it.value());
            if (!d) {
                return std::nullopt;
            }
            out.insert(it.key(), *d);
        }
        return QVariant(out);
    }
    return std::nullopt;
}

// Guards creation and reset of sharedStore. The reference that shared returns stays valid only
// until resetShared destroys the store.
std::mutex sharedMutex;
std::unique_ptr<Preferences> sharedStore;

} // namespace

Preferences::Preferences(const QString& filePath, QObject* parent) : QObject(parent), m_filePath(filePath) {
    load();
}

Preferences& Preferences::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedStore) {
        sharedStore = std::make_unique<Preferences>(AppPaths::preferencesFile());
    }
    return *sharedStore;
}

void Preferences::resetShared() {
    std::lock_guard lock(sharedMutex);
    sharedStore.reset();
}

void Preferences::load() {
    QFile file(m_filePath);
    // A missing file means an empty store, and nothing is renamed.
    if (!file.exists()) {
        return;
    }
    bool good = false;
    if (file.open(QIODevice::ReadOnly)) {
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
        file.close();
        if (parseError.error == QJsonParseError::NoError && doc.isObject()) {
            good = true;
            const QJsonObject root = doc.object();
            for (auto it = root.begin(); it != root.end(); ++it) {
                // One unreadable value costs only its own key.
                if (auto v = decode(it.value())) {
                    m_values.insert(it.key(), *v);
                }
            }
        }
    }
    // A failed open, a parse error or a non-object root all end here. The file gets a UTC
    // timestamp suffix and the store stays empty, so the next change writes a fresh file.
    if (!good) {
        // Keep the unreadable file for the user instead of overwriting it at the next change.
        const QString aside =
            m_filePath + ".unreadable-" + QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss");
        QFile::rename(m_filePath, aside);
    }
}

// The caller must hold m_mutex. Values that encode cannot handle are left out of the file without
// an error.
bool Preferences::writeLocked(QString* error) const {
    QJsonObject root;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        if (auto e = encode(it.value())) {
            root.insert(it.key(), *e);
        }
    }
    if (!AppPaths::ensureFolder(QFileInfo(m_filePath).absolutePath(), true)) {
        if (error) {
            *error = QStringLiteral("設定の保存先フォルダを作成できませんでした。");
        }
        return false;
    }
    // The whole file is rewritten on every change, with the folder created first if it is missing.
    return FileSafety::writeAtomically(m_filePath, QJsonDocument(root).toJson(QJsonDocument::Indented),
                                       error);
}

bool Preferences::contains(const QString& key) const {
    std::lock_guard lock(m_mutex);
    return m_values.contains(key);
}

QStringList Preferences::keys() const {
    std::lock_guard lock(m_mutex);
    return m_values.keys();
}

QVariant Preferences::value(const QString& key) const {
    std::lock_guard lock(m_mutex);
    return m_values.value(key);
}

std::optional<bool> Preferences::boolValue(const QString& key) const {
    const QVariant v = value(key);
    if (v.metaType().id() != QMetaType::Bool) {
        return std::nullopt;
    }
    return v.toBool();
}

// Also accepts a whole-number double under 9e15 in magnitude, where doubles are still exact. For
// example, 3.0 gives 3, and 3.5 gives nullopt.
std::optional<qint64> Preferences::integerValue(const QString& key) const {
    const QVariant v = value(key);
    if (v.metaType().id() == QMetaType::LongLong) {
        return v.toLongLong();
    }
    if (v.metaType().id() == QMetaType::Double) {
        const double d = v.toDouble();
        if (std::trunc(d) == d && std::fabs(d) < 9.0e15) {
            return static_cast<qint64>(d);
        }
    }
    return std::nullopt;
}

std::optional<double> Preferences::doubleValue(const QString& key) const {
    const QVariant v = value(key);
    // Integers are accepted too and converted to double.
    if (v.metaType().id() == QMetaType::Double || v.metaType().id() == QMetaType::LongLong) {
        return v.toDouble();
    }
    return std::nullopt;
}

std::optional<QString> Preferences::stringValue(const QString& key) const {
    const QVariant v = value(key);
    if (v.metaType().id() != QMetaType::QString) {
        return std::nullopt;
    }
    return v.toString();
}

std::optional<QByteArray> Preferences::dataValue(const QString& key) const {
    const QVariant v = value(key);
    if (v.metaType().id() != QMetaType::QByteArray) {
        return std::nullopt;
    }
    return v.toByteArray();
}

std::optional<QVariantList> Preferences::arrayValue(const QString& key) const {
    const QVariant v = value(key);
    if (v.metaType().id() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    return v.toList();
}

std::optional<QVariantMap> Preferences::dictionaryValue(const QString& key) const {
    const QVariant v = value(key);
    if (v.metaType().id() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return v.toMap();
}

// Returns false only when the value cannot be normalised. After a failed write, the new value
// stays in memory, the error is kept for lastWriteError, writeFailed is emitted, and the method
// still returns true.
bool Preferences::setValue(const QString& key, const QVariant& value) {
    const auto n = normalized(value);
    if (!n) {
        return false;
    }
    QString error;
    bool written = false;
    {
        std::lock_guard lock(m_mutex);
        m_values.insert(key, *n);
        written = writeLocked(&error);
        m_lastWriteError = written ? QString() : error;
    }
    // Signals are emitted after the lock is released, so connected slots can call back into the
    // store without deadlocking on the non-recursive mutex.
    emit valueChanged(key);
    if (!written) {
        emit writeFailed(error);
    }
    return true;
}

void Preferences::remove(const QString& key) {
    QString error;
    bool written = false;
    {
        std::lock_guard lock(m_mutex);
        // Removing a missing key writes nothing and emits no signal.
        if (!m_values.contains(key)) {
            return;
        }
        m_values.remove(key);
        written = writeLocked(&error);
        m_lastWriteError = written ? QString() : error;
    }
    emit valueChanged(key);
    if (!written) {
        emit writeFailed(error);
    }
}

QString Preferences::lastWriteError() const {
    std::lock_guard lock(m_mutex);
    return m_lastWriteError;
}
