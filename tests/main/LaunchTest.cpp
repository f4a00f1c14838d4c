#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

// Starts the real program and waits for its home window.
TEST(Launch, theHomeWindowOpensAndTheProgramQuitsCleanly) {
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZEPHIL_STUDIO_ROOT", TestSupport::makeTemporaryFolder("launch"));
    if (!env.contains("QT_QPA_PLATFORM")) {
        env.insert("QT_QPA_PLATFORM", "offscreen");
    }
    app.setProcessEnvironment(env);
    app.start(ZS_EXECUTABLE, {"--quit-after-launch"});
    ASSERT_TRUE(app.waitForStarted(10000));
    ASSERT_TRUE(app.waitForFinished(60000)) << "the program did not quit";
    const QString out = QString::fromUtf8(app.readAllStandardOutput());
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("window shown: \"Zephil Studio\" 1000x700")) << out.toStdString();
}
