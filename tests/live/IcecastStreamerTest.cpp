// The stream sender against scripted loopback servers: every reply case, replies split over several reads,
// the time limit, the reply cap, late words of an earlier attempt, the audio that follows an acceptance,
// jingles, and the tear-down.

#include "live/IcecastStreamer.h"

#include "ScriptedStreamServer.h"
#include "live/StreamProtocol.h"
#include "platform/AppPaths.h"
#include "platform/VirtualAudio.h"
#include "support/AwaitFuture.h"
#include "support/FakeHostingServer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using Piece = ScriptedStreamServer::Piece;
using After = ScriptedStreamServer::After;
using State = IcecastStreamer::State;

class IcecastStreamerTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        VirtualAudioDevice input;
        input.info.id = 7;
        input.info.name = QStringLiteral("テスト入力");
        input.info.inputChannels = 1;
        input.info.isDefaultInput = true;
        input.info.preferredSampleRate = 48000;
        // A 440 Hz sine at peak 0.1 and 48000 Hz: the live test's meter check and its 48 kHz mono
        // ADTS header checks depend on exactly these values.
        input.source = VirtualAudio::sineSource({440}, 0.1f, 48000);
        VirtualAudio::setDevices({input});
        // Real-time pacing delivers audio at playback speed, so streamed bytes and elapsed seconds
        // grow with wall time, which the live test waits on.
        VirtualAudio::setPace(VirtualPace::realTime);
    }
    void TearDown() override {
        // Clearing the virtual devices keeps one test's device list, such as the empty one in the
        // microphone test, from carrying into the next test.
        VirtualAudio::reset();
        AudioDevices::resetBackend();
    }

    // The password defaults to a fixed test value; the logging test passes its own so it can
    // search every message for it.
    static LiveConnection to(quint16 port, const QString& password = QStringLiteral("secret-pw")) {
        LiveConnection c;
        c.host = QStringLiteral("127.0.0.1");
        c.port = port;
        c.mount = QStringLiteral("live");
        c.username = QStringLiteral("source");
        c.password = password;
        c.format = QStringLiteral("aac");
        return c;
    }

    // qWaitFor keeps spinning the event loop while it polls, so queued socket and audio events go
    // on being handled; it returns false if the state is not reached within ms.
    static bool waitForState(IcecastStreamer& s, State state, int ms = 5000) {
        return QTest::qWaitFor([&] { return s.state() == state; }, ms);
    }
};

// One row of the reply table: the pieces the server writes, what the server does after them, and
// the state and failure text the sender must end in.
struct ReplyScript {
    const char* name;
    QList<Piece> pieces;
    After after;
    State state;
    QString message;
};

TEST_F(IcecastStreamerTest, everyReplyCaseEndsInItsState) {
    // The split rows deliver the status line in several pieces, so the sender must join reads
    // before deciding; the unauthorized row has no line end yet is already decisive, the not found
    // row completes only with its empty line, and a refusal whose header mentions 200 OK must
    // still fail on its status line.
    const QList<ReplyScript> scripts{
        {"accepted", {{"HTTP/1.0 200 OK\r\n\r\n", 0}}, After::readStream, State::live, {}},
        {"icy", {{"ICY 200 OK\r\n\r\n", 0}}, After::readStream, State::live, {}},
        {"lower case", {{"http/1.0 200 ok\r\n\r\n", 0}}, After::readStream, State::live, {}},
        {"split status", {{"HTTP/1.0 2", 0}, {"00 OK\r\n\r\n", 150}}, After::readStream, State::live, {}},
        {"split in three",
         {{"HT", 0}, {"TP/1.0 20", 80}, {"0 OK\r\n\r\n", 80}},
         After::readStream,
         State::live,
         {}},
        {"unauthorized early",
         {{"HTTP/1.0 401 Unauthorized", 0}},
         After::hold,
         State::failed,
         StreamProtocol::Text::unauthorized},
        {"outside slot",
         {{"HTTP/1.0 403 Forbidden\r\n\r\n", 0}},
         After::hold,
         State::failed,
         StreamProtocol::Text::outsideSlot},
        {"not found",
         {{"HTTP/1.1 404 Not Found\r\n", 0}, {"\r\n", 150}},
         After::hold,
         State::failed,
         StreamProtocol::Text::refused},
        {"refusal mentioning 200 OK",
         {{"HTTP/1.0 403 Forbidden\r\nX-Why: not 200 OK\r\n\r\n", 0}},
         After::hold,
         State::failed,
         StreamProtocol::Text::outsideSlot},
        {"closed mid status line",
         {{"HTTP/1.0 2", 0}},
         After::close,
         State::failed,
         StreamProtocol::Text::closedDuringHandshake},
        {"closed without reply",
         {},
         After::close,
         State::failed,
         StreamProtocol::Text::closedDuringHandshake},
    };
    for (const ReplyScript& script : scripts) {
        SCOPED_TRACE(script.name);
        // A fresh server and sender for each row, so no row sees bytes or state left by the one
        // before.
        ScriptedStreamServer server(script.pieces, script.after);
        IcecastStreamer streamer;
        streamer.start(to(server.port()));
        // start() returns while still connecting; the reply is handled later, while the wait below
        // spins the event loop.
        EXPECT_EQ(streamer.state(), State::connecting);
        ASSERT_TRUE(QTest::qWaitFor([&] { return streamer.state() != State::connecting; }, 5000));
        EXPECT_EQ(streamer.state(), script.state);
        EXPECT_EQ(streamer.failureMessage(), script.message);
        // Every row, accepted or refused, must have sent a SOURCE request for the live mount using
        // HTTP/1.0.
        EXPECT_TRUE(server.request().startsWith("SOURCE /live HTTP/1.0\r\n"));
        streamer.stop();
        // stop() returns the sender to idle before it returns, from live and from failed alike.
        EXPECT_EQ(streamer.state(), State::idle);
    }
}

// A 404 status line without its closing empty line is not yet decisive: 400 ms later, with the
// server holding, the sender is still connecting, unlike the table's not found row, which does get
// the empty line.
TEST_F(IcecastStreamerTest, notFoundWithoutTheEmptyLineKeepsReading) {
    ScriptedStreamServer server({{"HTTP/1.1 404 Not Found\r\n", 0}}, After::hold);
    IcecastStreamer streamer;
    streamer.start(to(server.port()));
    QTest::qWait(400);
    EXPECT_EQ(streamer.state(), State::connecting);
    streamer.stop();
}

TEST_F(IcecastStreamerTest, silentServerTimesOutWithTheFixedText) {
    ScriptedStreamServer server({}, After::hold);
    IcecastStreamer streamer;
    // A 400 ms handshake limit against a server that takes the request but never answers must end
    // in failed with the time-out text, well within the 5 s wait.
    streamer.setHandshakeTimeout(400);
    streamer.start(to(server.port()));
    ASSERT_TRUE(waitForState(streamer, State::failed, 5000));
    EXPECT_EQ(streamer.failureMessage(), StreamProtocol::Text::timedOut);
    EXPECT_TRUE(server.gotRequest());
}

TEST_F(IcecastStreamerTest, endlessReplyIsCutAtTheCap) {
    QByteArray flood("HTTP/1.1 404 ");
    // The flood is twice the reply cap with no line end, so the sender can only stop by cutting
    // the reply at the cap, after which it reports the refusal text instead of reading on.
    flood.append(QByteArray(StreamProtocol::replyCap * 2, 'x'));
    ScriptedStreamServer server({{flood, 0}}, After::hold);
    IcecastStreamer streamer;
    streamer.start(to(server.port()));
    ASSERT_TRUE(waitForState(streamer, State::failed, 3000));
    EXPECT_EQ(streamer.failureMessage(), StreamProtocol::Text::refused);
}

TEST_F(IcecastStreamerTest, nothingListeningFailsToConnect) {
    quint16 port = 0;
    {
        ScriptedStreamServer probe({}, After::close); // a free port, closed again at once
        port = probe.port();
    }
    IcecastStreamer streamer;
    streamer.start(to(port));
    ASSERT_TRUE(waitForState(streamer, State::failed));
    // Only the prefix is checked, so any detail after it is free to vary.
    EXPECT_TRUE(streamer.failureMessage().startsWith(StreamProtocol::Text::connectFailed));
}

TEST_F(IcecastStreamerTest, tlsToAPlainServerFailsInsteadOfFallingBack) {
    // The connection asks for TLS while the scripted server speaks plain TCP, so the TLS handshake
    // cannot complete; the 8 s wait leaves room for it to fail.
    ScriptedStreamServer server({{"HTTP/1.0 200 OK\r\n\r\n", 0}}, After::readStream, true);
    IcecastStreamer streamer;
    LiveConnection c = to(server.port());
    c.tls = true;
    streamer.start(c);
    ASSERT_TRUE(QTest::qWaitFor([&] { return streamer.state() != State::connecting; }, 8000));
    EXPECT_EQ(streamer.state(), State::failed);
    EXPECT_TRUE(streamer.failureMessage().startsWith(StreamProtocol::Text::connectFailed));
    EXPECT_FALSE(server.request().startsWith("SOURCE")); // no request went out in the clear
}

TEST_F(IcecastStreamerTest, validationFailsAtOnceWithoutAConnection) {
    struct Case {
        std::optional<QString> host;
        qint64 port;
        QString message;
    };
    // Bad input is caught inside start() itself: a missing or empty host gives the no-host text,
    // and ports 0, -1 and 70000 give the bad-port text, with the state already failed on return.
    const QList<Case> cases{{std::nullopt, 8000, StreamProtocol::Text::noHost},
                            {QString(), 8000, StreamProtocol::Text::noHost},
                            {QStringLiteral("127.0.0.1"), 70000, StreamProtocol::Text::badPort},
                            {QStringLiteral("127.0.0.1"), -1, StreamProtocol::Text::badPort},
                            {QStringLiteral("127.0.0.1"), 0, StreamProtocol::Text::badPort}};
    for (const Case& c : cases) {
        IcecastStreamer streamer;
        LiveConnection connection = to(8000);
        connection.host = c.host;
        connection.port = c.port;
        streamer.start(connection);
        EXPECT_EQ(streamer.state(), State::failed);
        EXPECT_EQ(streamer.failureMessage(), c.message);
        // Ignored in failed; accepted again after stop().
        streamer.start(to(1));
        EXPECT_EQ(streamer.failureMessage(), c.message);
        streamer.stop();
        EXPECT_EQ(streamer.state(), State::idle);
    }
}

TEST_F(IcecastStreamerTest, startIsIgnoredWhileAnAttemptRuns) {
    ScriptedStreamServer server({}, After::hold);
    IcecastStreamer streamer;
    streamer.start(to(server.port()));
    // A second start() during the first attempt is dropped: the state stays connecting and the
    // first server still gets its request.
    streamer.start(to(1));
    EXPECT_EQ(streamer.state(), State::connecting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.gotRequest(); }, 3000));
    streamer.stop();
}

TEST_F(IcecastStreamerTest, lateAcceptanceOfAnEarlierAttemptIsDropped) {
    ScriptedStreamServer first({{"HTTP/1.0 200 OK\r\n\r\n", 0}}, After::hold);
    ScriptedStreamServer second({}, After::hold);
    IcecastStreamer streamer;
    streamer.start(to(first.port()));
    // The main thread does not run its event loop while the first server accepts: its acceptance waits in
    // the queue when the second attempt begins.
    for (int i = 0; i < 250 && !first.gotRequest(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(first.gotRequest());
    // A further 400 ms lets the first server's acceptance reach the socket while it stays
    // unhandled.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(streamer.state(), State::connecting);
    streamer.stop();
    // The second server never replies, so a live state or a nonzero sample rate here could only
    // come from the first attempt's stale acceptance.
    streamer.start(to(second.port()));
    QTest::qWait(600);
    EXPECT_EQ(streamer.state(), State::connecting);
    EXPECT_EQ(streamer.sampleRate(), 0);
    streamer.stop();
}

TEST_F(IcecastStreamerTest, liveSendsAdtsFramesAndStopResetsEverything) {
    ScriptedStreamServer server({{"HTTP/1.0 200 OK\r\n\r\n", 0}}, After::readStream);
    IcecastStreamer streamer;
    QSignalSpy levels(&streamer, &IcecastStreamer::levelsChanged);
    streamer.start(to(server.port()));
    ASSERT_TRUE(waitForState(streamer, State::live));
    // Once live, the sample rate is the virtual input's preferred 48000 Hz.
    EXPECT_EQ(streamer.sampleRate(), 48000);
    // Over 20000 bytes and at least one elapsed second give enough frames to walk and a settled
    // meter reading.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.streamed().size() > 20000 && streamer.elapsed() >= 1; }, 6000));
    // A constant-amplitude sine of peak 0.1: 6 × RMS = 6 × 0.0707.
    EXPECT_NEAR(streamer.level(), 6 * 0.1 / std::sqrt(2.0), 0.02);
    // More than five levelsChanged signals show the meter is published repeatedly while live, and
    // levels() never holds more than maxLevels entries.
    EXPECT_GT(levels.count(), 5);
    EXPECT_LE(streamer.levels().size(), IcecastStreamer::maxLevels);

    // A run of whole ADTS frames: sync word, MPEG-4 AAC-LC, 48 kHz, mono, each frame's length leading to
    // the next sync word.
    const QByteArray data = server.streamed();
    qsizetype pos = 0;
    int frames = 0;
    // The walk stops once fewer than 7 bytes, one fixed ADTS header, remain.
    while (pos + 7 <= data.size()) {
        const auto* b = reinterpret_cast<const uint8_t*>(data.constData() + pos);
        ASSERT_EQ(b[0], 0xFF) << "at " << pos;
        ASSERT_EQ(b[1], 0xF1);
        EXPECT_EQ((b[2] >> 6) & 3, 1);                 // AAC LC
        EXPECT_EQ((b[2] >> 2) & 15, 3);                // 48000 Hz
        EXPECT_EQ(((b[2] & 1) << 2) | (b[3] >> 6), 1); // one channel
        // The 13-bit frame length spans the low 2 bits of byte 3, all of byte 4 and the top 3 bits
        // of byte 5; for bytes 0x40, 0x2E, 0x7F it is (0 << 11) | (46 << 3) | (127 >> 5) = 368 + 3
        // = 371.
        const int length = ((b[3] & 3) << 11) | (b[4] << 3) | (b[5] >> 5);
        // A length not above 7 would hold no audio after the header, and 0 would stop the walk
        // from advancing.
        ASSERT_GT(length, 7);
        pos += length;
        ++frames;
    }
    // At 48000 Hz and 1024 samples per AAC-LC frame, about 47 frames cover one second, so more
    // than 40 whole frames fit the second waited for above.
    EXPECT_GT(frames, 40);

    streamer.stop();
    EXPECT_EQ(streamer.state(), State::idle);
    EXPECT_EQ(streamer.level(), 0);
    EXPECT_TRUE(streamer.levels().isEmpty());
    EXPECT_EQ(streamer.elapsed(), 0);
    EXPECT_EQ(streamer.sampleRate(), 0);
    // The server sees its client socket close, so stop() also tears down the connection.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.clientClosed(); }, 3000));
    // Nothing published after the tear-down.
    const int published = levels.count();
    QTest::qWait(200);
    EXPECT_EQ(levels.count(), published);
}

TEST_F(IcecastStreamerTest, serverGoingAwayWhileLiveFailsTheBroadcast) {
    ScriptedStreamServer server({{"HTTP/1.0 200 OK\r\n\r\n", 0}}, After::hold);
    IcecastStreamer streamer;
    streamer.start(to(server.port()));
    ASSERT_TRUE(waitForState(streamer, State::live));
    // Dropping the connection while live must end the broadcast in failed with the connect-failure
    // prefix and the sample rate back at 0.
    server.dropConnection();
    ASSERT_TRUE(waitForState(streamer, State::failed));
    EXPECT_TRUE(streamer.failureMessage().startsWith(StreamProtocol::Text::connectFailed));
    EXPECT_EQ(streamer.sampleRate(), 0);
}

TEST_F(IcecastStreamerTest, noInputDeviceFailsWithTheMicrophoneText) {
    // An empty device list leaves no input: the server accepts, yet the attempt fails with the
    // microphone text and the client socket is closed.
    VirtualAudio::setDevices({});
    ScriptedStreamServer server({{"HTTP/1.0 200 OK\r\n\r\n", 0}}, After::hold);
    IcecastStreamer streamer;
    streamer.start(to(server.port()));
    ASSERT_TRUE(waitForState(streamer, State::failed));
    EXPECT_EQ(streamer.failureMessage(), StreamProtocol::Text::microphone);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.clientClosed(); }, 3000));
}

TEST_F(IcecastStreamerTest, plainConnectionWarnsOnlyOffLoopback) {
    LiveConnection c = to(8000);
    EXPECT_TRUE(IcecastStreamer::transportWarningFor(c).isEmpty());
    c.host = QStringLiteral("localhost");
    EXPECT_TRUE(IcecastStreamer::transportWarningFor(c).isEmpty());
    c.host = QStringLiteral("stream.example.com");
    EXPECT_EQ(IcecastStreamer::transportWarningFor(c), StreamProtocol::Text::plainConnection);
    c.tls = true;
    EXPECT_TRUE(IcecastStreamer::transportWarningFor(c).isEmpty());
}

TEST_F(IcecastStreamerTest, noMessageEverCarriesTheStreamAccount) {
    // The handler is a lambda without captures, so what it collects lives in statics; the mutex
    // guards the list in case messages arrive from other threads.
    static std::mutex mutex;
    static QStringList messages;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            std::lock_guard lock(mutex);
            messages << m;
        });
    // A refusal and an acceptance followed by streaming are both run, so the check covers the
    // failure path and the live path.
    for (const QByteArray& reply :
         {QByteArray("HTTP/1.0 401 Unauthorized\r\n\r\n"), QByteArray("HTTP/1.0 200 OK\r\n\r\n")}) {
        ScriptedStreamServer server({{reply, 0}}, After::readStream);
        IcecastStreamer streamer;
        streamer.start(to(server.port(), QStringLiteral("hunter2-secret")));
        (void)QTest::qWaitFor([&] { return streamer.state() != State::connecting; }, 5000);
        QTest::qWait(300);
        streamer.stop();
    }
    // The previous handler is restored before checking, so later tests log as usual.
    qInstallMessageHandler(previous);
    std::lock_guard lock(mutex);
    // The account can also show up as base64 of user:password, the form an HTTP Basic
    // authorization header uses, so that form is searched too.
    const QString base64 = QString::fromLatin1(QByteArray("source:hunter2-secret").toBase64());
    for (const QString& m : messages) {
        EXPECT_FALSE(m.contains(QStringLiteral("hunter2-secret"))) << m.toStdString();
        EXPECT_FALSE(m.contains(base64)) << m.toStdString();
    }
}

class JingleTest : public IcecastStreamerTest {
protected:
    // Writes a 1000 Hz tone at amplitude 0.9, 44100 Hz, two channels, of the given length with the
    // ffmpeg command-line tool; the exit code must be 0, which needs ffmpeg on the path.
    QString makeTone(const QString& name, double seconds) {
        const QString path = m_folder + "/" + name;
        QProcess p;
        p.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                           QStringLiteral("aevalsrc=0.9*sin(2*PI*1000*t):s=44100:d=%1").arg(seconds), "-ac",
                           "2", path});
        p.waitForFinished(20000);
        EXPECT_EQ(p.exitCode(), 0);
        return path;
    }
    // Each test gets its own temporary folder for the tones it generates.
    QString m_folder = TestSupport::makeTemporaryFolder("jingles");
};

TEST_F(JingleTest, jinglesPlayOnlyWhileLiveAndQueueOneAfterAnother) {
    const QString tone = makeTone("tone.wav", 0.5);
    ScriptedStreamServer server({{"HTTP/1.0 200 OK\r\n\r\n", 0}}, After::readStream);
    IcecastStreamer streamer;
    QSignalSpy queued(&streamer, &IcecastStreamer::jingleQueued);
    streamer.triggerJingle(tone); // idle: nothing
    streamer.start(to(server.port()));
    streamer.triggerJingle(tone); // connecting: nothing
    ASSERT_TRUE(waitForState(streamer, State::live));
    // The 200 ms pause after going live shows that triggers made while idle or connecting were not
    // held back to play later.
    QTest::qWait(200);
    EXPECT_EQ(queued.count(), 0);

    // A quiet input, then two triggers of one file: both are queued, and the meter rises with the tone.
    streamer.triggerJingle(tone);
    streamer.triggerJingle(tone);
    ASSERT_TRUE(QTest::qWaitFor([&] { return queued.count() == 2; }, 5000));
    // The input alone reads about 0.42 on the meter, so a level above 0.9 shows the 0.9-amplitude
    // tone is mixed in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return streamer.level() > 0.9f; }, 3000));
    streamer.triggerJingle(m_folder + "/missing.wav"); // cannot be read: skipped without a word
    QTest::qWait(300);
    // The count stays at 2 and the broadcast stays live, so an unreadable file neither counts as
    // queued nor ends the stream.
    EXPECT_EQ(queued.count(), 2);
    EXPECT_EQ(streamer.state(), State::live);
    streamer.stop();
}

TEST_F(JingleTest, remoteJingleMustBeSafeAndSmallAndIsDeletedAfterDecoding) {
    TestSupport::ScopedTestRoot root;
    FakeHostingServer files;
    ASSERT_TRUE(files.start());
    QFile tone(makeTone("remote.wav", 0.3));
    ASSERT_TRUE(tone.open(QIODevice::ReadOnly));
    files.addFile("small.wav", tone.readAll());
    // One byte over remoteJingleMaxBytes, so the limit is crossed by exactly one byte.
    files.addFile("huge.wav", QByteArray(IcecastStreamer::remoteJingleMaxBytes + 1, '\0'));
    ScriptedStreamServer server({{"HTTP/1.0 200 OK\r\n\r\n", 0}}, After::readStream);
    IcecastStreamer streamer;
    QSignalSpy queued(&streamer, &IcecastStreamer::jingleQueued);
    streamer.start(to(server.port()));
    ASSERT_TRUE(waitForState(streamer, State::live));

    auto leftovers = [] {
        return QDir(AppPaths::temporaryFolder()).entryList({"openingjingle-*"}, QDir::Files);
    };
    // Plain http off loopback and other schemes are refused before any request.
    streamer.playRemoteJingle(QUrl("http://stream.example.com/j.wav"));
    streamer.playRemoteJingle(QUrl("ftp://127.0.0.1/j.wav"));
    // Too large: cut off, nothing played, nothing left behind.
    streamer.playRemoteJingle(QUrl(files.baseURL() + "/files/huge.wav"));
    // Only the huge file reaches the server: the two refused URLs made no request, so exactly one
    // request is counted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return files.requests().size() == 1; }, 5000));
    // The extra 500 ms leaves time for a late queue signal or a leftover file to appear before the
    // checks.
    QTest::qWait(500);
    EXPECT_EQ(queued.count(), 0);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();

    streamer.playRemoteJingle(QUrl(files.baseURL() + "/files/small.wav"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return queued.count() == 1; }, 5000));
    EXPECT_TRUE(leftovers().isEmpty()) << "deleted once decoded";
    // Although the file is gone from the folder, remoteJingleFiles() still keeps one path, named
    // with the openingjingle- prefix and the .wav ending.
    ASSERT_EQ(streamer.remoteJingleFiles().size(), 1);
    EXPECT_TRUE(QFileInfo(streamer.remoteJingleFiles().first()).fileName().startsWith("openingjingle-"));
    EXPECT_TRUE(streamer.remoteJingleFiles().first().endsWith(".wav"));
    streamer.stop();
}

} // namespace
