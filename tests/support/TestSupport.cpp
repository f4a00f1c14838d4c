#include "support/TestSupport.h"

#include "platform/AppPaths.h"
#include "platform/LeakCheckSupport.h"
#include "platform/Preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QUuid>

namespace {

// Every test program (the screenshot programs with mains of their own included) keeps its libraries for the
// leak check at exit, in builds with AddressSanitizer.
void keepLibrariesForTheLeakCheck() {
    LeakCheckSupport::keepLibrariesWhenTheApplicationCloses();
}
Q_COREAPP_STARTUP_FUNCTION(keepLibrariesForTheLeakCheck)

} // namespace

namespace TestSupport {

QString makeTemporaryFolder(const QString& label) {
    // scripts/test gives a folder in the build tree that it empties before each run; a test program started
    // by hand works in the system's temporary folder instead of littering wherever it was started.
    QString base = qEnvironmentVariable("ZS_TEST_TMP");
    if (base.isEmpty()) {
        base = QDir::tempPath() + "/zephil-studio-tests";
    }
    const QString path = QStringLiteral("%1/%2-%3-%4")
                             .arg(base, label)
                             .arg(QCoreApplication::applicationPid())
                             .arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    QDir().mkpath(path);
    return path;
}

ScopedTestRoot::ScopedTestRoot() : m_previous(AppPaths::root()), m_path(makeTemporaryFolder("root")) {
    AppPaths::setRoot(m_path);
    Preferences::resetShared();
}

ScopedTestRoot::~ScopedTestRoot() {
    Preferences::resetShared();
    AppPaths::setRoot(m_previous);
    QDir(m_path).removeRecursively();
}

} // namespace TestSupport
