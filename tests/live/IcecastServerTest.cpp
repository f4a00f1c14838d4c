// The sender against a real Icecast 2 server on loopback: a wrong password is refused with the fixed text,
// the right one goes live, and ten seconds of the virtual input read back as a listener are AAC, mono,
// about 96 kbit/s, ten seconds long and sound like what went in.

#include "IcecastProcess.h"
#include "live/IcecastStreamer.h"
#include "live/StreamProtocol.h"
#include "platform/VirtualAudio.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using State = IcecastStreamer::State;
constexpr double rate = 48000;

// The input: two tones, one of them slowly swelling, so that loudness and pitch both have to survive.
float signalAt(qint64 frame) {
    const double t = double(frame) / rate;
    return float(0.35 * std::sin(2 * M_PI * 440 * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 0.5 * t)) +
                 0.15 * std::sin(2 * M_PI * 1200 * t));
}

class IcecastServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (IcecastProcess::program().isEmpty()) {
            GTEST_SKIP() << "icecast2 is not installed (scripts/install-deps installs it)";
        }
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        VirtualAudioDevice input;
        input.info.id = 9;
        input.info.name = QStringLiteral("テスト入力");
        input.info.inputChannels = 1;
        input.info.isDefaultInput = true;
        input.info.preferredSampleRate = rate;
        input.source = [](const AudioBufferView& buffer, qint64 position) {
            for (int i = 0; i < buffer.frameCount; ++i) {
                buffer.channels[0][i] = signalAt(position + i);
            }
        };
        VirtualAudio::setDevices({input});
        VirtualAudio::setPace(VirtualPace::realTime);
        m_server = std::make_unique<IcecastProcess>(m_folder, QStringLiteral("right-password"));
        ASSERT_TRUE(m_server->waitUntilReady()) << m_server->output().toStdString();
    }
    void TearDown() override {
        m_server.reset();
        VirtualAudio::reset();
        AudioDevices::resetBackend();
    }

    LiveConnection connection(const QString& password) const {
        LiveConnection c;
        c.host = QStringLiteral("127.0.0.1");
        c.port = m_server->port();
        c.mount = QStringLiteral("live");
        c.username = QStringLiteral("source");
        c.password = password;
        c.format = QStringLiteral("aac");
        return c;
    }

    static QByteArray run(const QString& program, const QStringList& arguments, int ms = 30000) {
        QProcess p;
        p.start(program, arguments);
        p.waitForFinished(ms);
        return p.readAllStandardOutput();
    }

    QString m_folder = TestSupport::makeTemporaryFolder(QStringLiteral("icecast"));
    std::unique_ptr<IcecastProcess> m_server;
};

TEST_F(IcecastServerTest, wrongPasswordIsRefused) {
    IcecastStreamer streamer;
    streamer.start(connection(QStringLiteral("wrong-password")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return streamer.state() != State::connecting; }, 10000));
    EXPECT_EQ(streamer.state(), State::failed);
    EXPECT_EQ(streamer.failureMessage(), StreamProtocol::Text::unauthorized);
}

TEST_F(IcecastServerTest, tenSecondsReadBackAsAListener) {
    IcecastStreamer streamer;
    streamer.start(connection(QStringLiteral("right-password")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return streamer.state() != State::connecting; }, 10000));
    ASSERT_EQ(streamer.state(), State::live) << streamer.failureMessage().toStdString();
    EXPECT_TRUE(streamer.transportWarning().isEmpty());

    // A listener from the start: the server's burst on connecting covers what was sent before it came.
    const QString received = m_folder + "/received.aac";
    QProcess listener;
    listener.start("ffmpeg", {"-v", "error", "-y", "-i",
                              QStringLiteral("http://127.0.0.1:%1/live").arg(m_server->port()), "-c", "copy",
                              "-f", "adts", received});
    ASSERT_TRUE(listener.waitForStarted());
    const qint64 tenSeconds = qint64(10 * rate);
    ASSERT_TRUE(QTest::qWaitFor([&] { return streamer.framesEncoded() >= tenSeconds; }, 20000));
    streamer.stop();
    ASSERT_TRUE(listener.waitForFinished(15000)) << "the listener did not see the stream end";

    // Codec, channels, sample rate.
    const QJsonObject probe =
        QJsonDocument::fromJson(
            run("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,channels,sample_rate", "-of",
                            "json", received}))
            .object();
    const QJsonObject stream = probe.value("streams").toArray().at(0).toObject();
    EXPECT_EQ(stream.value("codec_name").toString(), "aac");
    EXPECT_EQ(stream.value("channels").toInt(), 1);
    EXPECT_EQ(stream.value("sample_rate").toString(), "48000");

    // Decoded: its length, then how closely it follows the input.
    const QByteArray pcm = run("ffmpeg", {"-v", "error", "-i", received, "-f", "f32le", "-ac", "1", "-"});
    const qsizetype samples = pcm.size() / qsizetype(sizeof(float));
    const double duration = double(samples) / rate;
    EXPECT_NEAR(duration, 10.0, 0.5);
    const double bitsPerSecond = double(QFile(received).size()) * 8 / duration;
    EXPECT_NEAR(bitsPerSecond, 96000, 9600) << "ADTS headers included";

    const auto* decoded = reinterpret_cast<const float*>(pcm.constData());
    // The encoder's priming delays the output; find it, then compare sample by sample.
    const qsizetype window = qsizetype(rate); // the second second: past any start-up
    qsizetype bestLag = 0;
    double bestScore = -1e300;
    for (qsizetype lag = 0; lag <= 4096; ++lag) {
        double score = 0;
        for (qsizetype i = window; i < 2 * window; i += 4) {
            score += double(decoded[i + lag]) * signalAt(i);
        }
        if (score > bestScore) {
            bestScore = score;
            bestLag = lag;
        }
    }
    double signalEnergy = 0;
    double errorEnergy = 0;
    const qsizetype end = std::min<qsizetype>(samples - bestLag, qsizetype(9.5 * rate));
    for (qsizetype i = qsizetype(0.5 * rate); i < end; ++i) {
        const double expected = signalAt(i);
        const double error = double(decoded[i + bestLag]) - expected;
        signalEnergy += expected * expected;
        errorEnergy += error * error;
    }
    const double snr = 10 * std::log10(signalEnergy / std::max(errorEnergy, 1e-12));
    EXPECT_GT(snr, 15.0) << "lag " << bestLag;
    // The encoder's and decoder's own delay is well under 0.1 s; more would be audio lost or doubled.
    EXPECT_LT(bestLag, 4096);
    std::printf("duration %.3f s, %.1f kbit/s, lag %lld samples, SNR %.1f dB\n", duration,
                bitsPerSecond / 1000, static_cast<long long>(bestLag), snr);
}

} // namespace
