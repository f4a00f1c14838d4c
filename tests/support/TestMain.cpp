// The main() of every test program: a Qt application object for event loops and signals, and a private
// root folder so that no test touches the user's files.

#include "platform/AppPaths.h"
#include "platform/ThreadPoolDrain.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QThreadPool>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/prctl.h>

#ifdef ZS_TEST_WIDGETS
#include "platform/Icons.h"

#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
    // Run by the test runner (which names the test folder), the program ends with it, killed or not, and
    // the helpers it started end with the program (support/HelperProcess.h).
    if (qEnvironmentVariableIsSet("ZS_TEST_TMP")) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
#ifdef ZS_TEST_WIDGETS
    // As in the program: the web engine, loaded when a page first opens, shares the GL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    TestApplication app(argc, argv);
#ifdef ZS_TEST_WIDGETS
    // Screens draw their symbols from the icon theme, as in the program: no test has to remember it.
    Icons::installTheme();
#endif
    const QString root = TestSupport::makeTemporaryFolder(QStringLiteral("process"));
    AppPaths::setRoot(root);
    const int result = RUN_ALL_TESTS();
    // Background jobs a test left running on the shared pool (a library scan, say) end before their folder
    // goes and while the application object is whole: its destructor forgets the instance before it waits
    // for them. Events are handled meanwhile, for a job that waits on the main thread.
    // No bound that matters: the test's own time limit ends a job that never does.
    ThreadPoolDrain::finish(*QThreadPool::globalInstance(), std::chrono::hours(1));
    QDir(root).removeRecursively();
    return result;
}
