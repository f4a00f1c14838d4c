// One running instance per user: the lock, the socket and the hand-over of a second launch's request.

#include "shell/InstanceChannel.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <future>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Runs the blocking hand-over on another thread while this one serves the socket.
bool sendWhileServing(const InstanceMessage& message, int timeoutMs = 5000) {
    // sendToRunning blocks until it gets an answer or times out. std::launch::async forces a real
    // thread, so this thread stays free to run the Qt event loop that serves the primary's socket.
    auto result = std::async(std::launch::async, [message, timeoutMs] {
        return InstanceChannel::sendToRunning(message, timeoutMs);
    });
    // A plain result.get() here would block the event loop, the server would never accept the
    // connection, and the send would run until its timeout. Polling with a zero wait and qWait(10)
    // processes events between checks.
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        QTest::qWait(10);
    }
    return result.get();
}

} // namespace

// A reminder whose project package exists on disk becomes a message with that package as its only
// document; once the package is removed, the same reminder becomes the open-library action with no
// documents.
TEST(InstanceMessage, anEditReminderAsksForItsProjectOrTheLibrary) {
    const QString folder = TestSupport::makeTemporaryFolder(QStringLiteral("edit-reminder"));
    // The package name holds non-ASCII characters and a space, so the path is carried as it
    // stands, with no quoting.
    const QString package = folder + QStringLiteral("/収録 1.corvale");
    ASSERT_TRUE(QDir().mkpath(package));
    QFile project(package + QStringLiteral("/project.json"));
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    // The test only creates project.json and leaves it empty.
    project.close();
    ReminderRequest reminder;
    reminder.id = QStringLiteral("edit-nudge-1");
    reminder.project = package;
    const InstanceMessage open = InstanceMessage::forEditReminder(reminder);
    // The first list holds the actions and the second the documents, matching the "actions" and
    // "documents" keys that the decode test below rejects when their types are wrong.
    EXPECT_EQ(open, (InstanceMessage{{}, {package}}));
    // After "--": a new launch reads the paths as paths, never as options.
    EXPECT_EQ(open.commandLine(), (QStringList{"--", package}));

    // The same reminder now gives a different message, so forEditReminder looks at the disk on
    // each call rather than reading the reminder alone.
    QDir(package).removeRecursively();
    const InstanceMessage library = InstanceMessage::forEditReminder(reminder);
    EXPECT_EQ(library, (InstanceMessage{{"open-library"}, {}}));
    // An action becomes a double-dash option, and with no documents no "--" separator is added.
    EXPECT_EQ(library.commandLine(), QStringList{"--open-library"});
}

TEST(InstanceMessage, readsOnlyWellFormedMessages) {
    const InstanceMessage message{{"start-recording"}, {"/home/a/Library/収録.corvale"}};
    EXPECT_EQ(InstanceMessage::decode(message.encode()), message);
    // encode ends each message with a newline, the same terminator the junk test below writes
    // after its payload.
    EXPECT_TRUE(message.encode().endsWith('\n'));
    // An empty object decodes to the default message, so missing keys are allowed. A key of the
    // wrong type, or an array element of the wrong type, makes decode return no value at all.
    EXPECT_EQ(InstanceMessage::decode("{}"), InstanceMessage{});
    for (const QByteArray& junk : QList<QByteArray>{"", "hello", "[]", R"({"actions": "open-library"})",
                                                    R"({"actions": [1, 2]})", R"({"documents": [null]})"}) {
        EXPECT_FALSE(InstanceMessage::decode(junk).has_value()) << junk.toStdString();
    }
}

TEST(InstanceChannel, aSecondLaunchHandsItsRequestToTheRunningInstance) {
    TestSupport::ScopedTestRoot root;
    InstanceChannel running;
    ASSERT_TRUE(running.becomePrimary());
    EXPECT_TRUE(running.isPrimary());

    // The socket belongs to its owner alone.
    const QFileInfo socket(InstanceChannel::socketPath());
    ASSERT_TRUE(socket.exists());
    // The masked group and other read and write bits must all be clear.
    EXPECT_EQ(socket.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                      QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions{});

    InstanceChannel second;
    QString error;
    EXPECT_FALSE(second.becomePrimary(&error));
    // An empty error string is what tells a refused lock (another instance is primary) apart from
    // a real failure.
    EXPECT_TRUE(error.isEmpty()) << "another instance holds the lock: not an error, a hand-over";

    // The spy is attached before sending so that an emission during the hand-over is not missed.
    QSignalSpy received(&running, &InstanceChannel::messageReceived);
    const InstanceMessage request{{"start-recording", "open-library"}, {"/x/Show.corvale"}};
    EXPECT_TRUE(sendWhileServing(request));
    // The signal may already have arrived while sendWhileServing pumped events, so the count is
    // checked first. wait() only catches a later emission.
    ASSERT_TRUE(received.count() == 1 || received.wait(2000));
    EXPECT_EQ(received.first().first().value<InstanceMessage>(), request);
}

TEST(InstanceChannel, junkOnTheSocketIsDroppedWithoutAnAnswer) {
    TestSupport::ScopedTestRoot root;
    InstanceChannel running;
    ASSERT_TRUE(running.becomePrimary());
    QSignalSpy received(&running, &InstanceChannel::messageReceived);

    QLocalSocket peer;
    peer.connectToServer(InstanceChannel::socketPath());
    ASSERT_TRUE(peer.waitForConnected(2000));
    peer.write("not json\n");
    peer.flush();
    QElapsedTimer t;
    t.start();
    // Events are pumped in 10 ms slices until the primary closes the connection, for at most 2 s.
    while (peer.state() != QLocalSocket::UnconnectedState && t.elapsed() < 2000) {
        QTest::qWait(10);
    }
    EXPECT_EQ(peer.state(), QLocalSocket::UnconnectedState);
    // The primary answers nothing, so there are no bytes to read.
    EXPECT_TRUE(peer.readAll().isEmpty());
    EXPECT_EQ(received.count(), 0);
}

TEST(InstanceChannel, withNoRunningInstanceTheHandOverFailsAndTheNextLaunchTakesOver) {
    TestSupport::ScopedTestRoot root;
    // With nothing listening, the hand-over returns false within its 300 ms timeout.
    EXPECT_FALSE(InstanceChannel::sendToRunning({{"open-library"}, {}}, 300));
    {
        InstanceChannel first;
        ASSERT_TRUE(first.becomePrimary());
    }
    // first's destructor ran at the end of the block above, leaving its lock and socket behind for
    // this launch to take over.
    InstanceChannel next;
    EXPECT_TRUE(next.becomePrimary()) << "the lock and socket of an ended instance are taken over";
}

TEST(InstanceChannel, differentFolderRootsDoNotMeet) {
    QString first;
    QString second;
    {
        TestSupport::ScopedTestRoot a;
        // Each ScopedTestRoot gives socketPath a different value, so two roots never reach each
        // other's socket.
        first = InstanceChannel::socketPath();
    }
    {
        TestSupport::ScopedTestRoot b;
        second = InstanceChannel::socketPath();
    }
    EXPECT_NE(first, second);
    // The socket name includes the numeric user id from getuid.
    EXPECT_TRUE(first.contains(QString::number(getuid()))) << "the name carries the user";
}
