#pragma once

// What every test program shares: a throw-away folder in place of the user's folders.

#include <QString>

namespace TestSupport {

// A fresh, empty folder for one test (below the build tree, never the shared /tmp).
QString makeTemporaryFolder(const QString& label = QStringLiteral("case"));

// Points every application folder and the shared preferences at a new empty root for as long as it lives.
class ScopedTestRoot {
public:
    ScopedTestRoot();
    ~ScopedTestRoot();
    ScopedTestRoot(const ScopedTestRoot&) = delete;
    ScopedTestRoot& operator=(const ScopedTestRoot&) = delete;

    const QString& path() const { return m_path; }

private:
    QString m_previous;
    QString m_path;
};

} // namespace TestSupport
