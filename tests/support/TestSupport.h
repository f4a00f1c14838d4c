#pragma once

// What every test program shares: a throw-away folder in place of the user's folders.

#include <QString>

namespace TestSupport {

// The checkout and the build tree this program was built from. They live in one source file of the support
// library, not in every test's compile line: a second checkout then compiles the same text and the compiler
// cache serves it.
QString sourceDir();
QString binaryDir();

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
