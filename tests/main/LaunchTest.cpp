#include "platform/AppPaths.h"
#include "shell/InstanceChannel.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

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

// The library screen lists the library after the window is on screen: the window does not wait for it.
TEST(Launch, theLibraryIsListedAfterTheWindowShows) {
    const QString root = TestSupport::makeTemporaryFolder("launch-library");
    for (const QString name : {"A", "B", "C"}) {
        const QString package = root + "/Documents/Library/" + name + ".corvale";
        ASSERT_TRUE(QDir().mkpath(package + "/Audio"));
        QFile project(package + "/project.json");
        ASSERT_TRUE(project.open(QIODevice::WriteOnly));
        project.write("{}");
    }
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZEPHIL_STUDIO_ROOT", root);
    if (!env.contains("QT_QPA_PLATFORM")) {
        env.insert("QT_QPA_PLATFORM", "offscreen");
    }
    app.setProcessEnvironment(env);
    app.start(ZS_EXECUTABLE, {"--quit-after-launch"});
    ASSERT_TRUE(app.waitForFinished(60000)) << "the program did not quit";
    const QString out = QString::fromUtf8(app.readAllStandardOutput());
    const qsizetype shown = out.indexOf("window shown: ");
    const qsizetype listed = out.indexOf("library listed: 3 rows");
    EXPECT_GE(shown, 0) << out.toStdString();
    EXPECT_GT(listed, shown) << out.toStdString();
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
}

// The home window over a library (a project with a recording among them) needs no media library: FFmpeg
// and the codecs it brings are opened when something is first played, read or exported.
TEST(Launch, theHomeWindowLoadsNoMediaLibrary) {
    const QString root = TestSupport::makeTemporaryFolder("launch-no-media");
    const QString package = root + "/Documents/Library/収録.corvale";
    ASSERT_TRUE(QDir().mkpath(package + "/Audio"));
    QFile project(package + "/project.json");
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    project.write(R"({"tracks": [{"name": "収録 1", "fileName": "take.wav"}], "blocks": []})");
    project.close();
    QFile take(package + "/Audio/take.wav");
    ASSERT_TRUE(take.open(QIODevice::WriteOnly));
    take.write(QByteArray(64, '\0'));
    take.close();

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZEPHIL_STUDIO_ROOT", root);
    if (!env.contains("QT_QPA_PLATFORM")) {
        env.insert("QT_QPA_PLATFORM", "offscreen");
    }
    // The dynamic loader names every library it loads, at start and later.
    env.insert("LD_DEBUG", "files");
    app.setProcessEnvironment(env);
    app.start(ZS_EXECUTABLE, {"--quit-after-launch"});
    ASSERT_TRUE(app.waitForFinished(60000)) << "the program did not quit";
    const QString out = QString::fromUtf8(app.readAllStandardOutput());
    const QString loaded = QString::fromLocal8Bit(app.readAllStandardError());
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(out.contains("library listed: 1 rows")) << out.toStdString();
    ASSERT_TRUE(loaded.contains("libQt6Widgets.so")) << "the loader named nothing";
    static const QRegularExpression media(
        R"(file=\S*lib(avutil|avcodec|avformat|avdevice|avfilter|swresample|swscale|x264|x265)\.so)");
    const QRegularExpressionMatch found = media.match(loaded);
    EXPECT_FALSE(found.hasMatch())
        << found.captured().toStdString()
        << ": loaded at start (an FFmpeg function the program calls without a forwarder in "
           "src/platform/FFmpegOnDemand.cpp, or a call at start)";
}

// A second launch with "--start-recording" hands the request to the running program and ends; the running
// program creates the new project in its library.
TEST(Launch, aSecondLaunchHandsItsActionToTheRunningProgram) {
    const QString root = TestSupport::makeTemporaryFolder("second-launch");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZEPHIL_STUDIO_ROOT", root);
    if (!env.contains("QT_QPA_PLATFORM")) {
        env.insert("QT_QPA_PLATFORM", "offscreen");
    }
    QProcess running;
    running.setProcessEnvironment(env);
    running.start(ZS_EXECUTABLE, {});
    ASSERT_TRUE(running.waitForStarted(10000));
    // Wait until it listens for later launches.
    const QString previousRoot = AppPaths::root();
    AppPaths::setRoot(root);
    const QString socket = InstanceChannel::socketPath();
    const QString library = AppPaths::libraryFolder();
    AppPaths::setRoot(previousRoot);
    for (int i = 0; i < 400 && !QFileInfo::exists(socket); ++i) {
        QThread::msleep(50);
    }
    ASSERT_TRUE(QFileInfo::exists(socket)) << socket.toStdString();

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(ZS_EXECUTABLE, {"--start-recording"});
    ASSERT_TRUE(second.waitForFinished(30000));
    const QString said = QString::fromUtf8(second.readAllStandardOutput());
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(said.contains("handed to the running Zephil Studio")) << said.toStdString();

    // The library of the running program gets the new package.
    QStringList packages;
    for (int i = 0; i < 600 && packages.isEmpty(); ++i) { // up to 30 s on a loaded machine
        QThread::msleep(50);
        packages = QDir(library).entryList({"*.corvale"}, QDir::Dirs);
    }
    EXPECT_EQ(packages.size(), 1) << "one new project: " << packages.join(", ").toStdString();
    EXPECT_EQ(running.state(), QProcess::Running) << "the running program goes on";
    running.terminate();
    if (!running.waitForFinished(10000)) {
        running.kill();
        running.waitForFinished(5000);
    }
}
