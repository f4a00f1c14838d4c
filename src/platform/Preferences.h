#pragma once

// The user's preferences: a typed key-value store kept in one JSON file.
//
// Values are Booleans, integers, doubles, strings, data, and arrays and dictionaries of these. Each value
// keeps its type in the file, so a key read as another type than it was written with reads as absent
// (an integer may be read as a double, and a whole double as an integer). The file is read once, when the
// store is made, and written whole (temporary file, then rename) on every change. A file that cannot be
// read is moved aside, never overwritten.
//
// Threads: any thread may read or write; signals are emitted on the thread that made the change.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <mutex>
#include <optional>

class Preferences : public QObject {
    Q_OBJECT

public:
    explicit Preferences(const QString& filePath, QObject* parent = nullptr);

    // The store of the current user (AppPaths::preferencesFile()).
    static Preferences& shared();
    // Drops the shared store so that the next shared() reads the file of the current AppPaths root.
    static void resetShared();

    QString filePath() const { return m_filePath; }

    bool contains(const QString& key) const;
    QStringList keys() const;
    // The stored value (bool, qlonglong, double, QString, QByteArray, QVariantList, QVariantMap), or an
    // invalid QVariant when absent.
    QVariant value(const QString& key) const;

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
    std::optional<QVariantList> arrayValue(const QString& key) const;
    std::optional<QVariantMap> dictionaryValue(const QString& key) const;

    // Stores `value`; returns false (storing nothing) when it holds a type the store cannot keep, such as
    // a non-finite double. An int is kept as an integer.
    bool setValue(const QString& key, const QVariant& value);
    void setBool(const QString& key, bool value) { setValue(key, value); }
    void setInteger(const QString& key, qint64 value) {
        setValue(key, QVariant::fromValue<qlonglong>(value));
    }
    void setDouble(const QString& key, double value) { setValue(key, value); }
    void setString(const QString& key, const QString& value) { setValue(key, value); }
    void setData(const QString& key, const QByteArray& value) { setValue(key, value); }
    void remove(const QString& key);

    // The reason the last write of the file failed, empty when it succeeded.
    QString lastWriteError() const;

signals:
    void valueChanged(const QString& key);
    // The file could not be written; the values stay in memory for this run.
    void writeFailed(const QString& reason);

private:
    void load();
    bool writeLocked(QString* error) const;

    QString m_filePath;
    mutable std::mutex m_mutex;
    QVariantMap m_values;
    QString m_lastWriteError;
};
