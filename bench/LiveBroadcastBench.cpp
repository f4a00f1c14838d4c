// One hour of broadcast as fast as it can go: a mono sine through the broadcast's encoder thread (FFmpeg's
// AAC at 96 kbit/s in our ADTS frames), the bounded send queue and the network thread into a real Icecast 2
// on loopback. Reports the process's CPU time per hour of audio, the wall time, and the send queue's peak
// size (and anything it dropped). Skips when icecast2 is not installed.

#include "../tests/live/IcecastProcess.h"
#include "live/BroadcastAudio.h"
#include "live/StreamConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>
#include <vector>

namespace {

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void waitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void BM_OneHourIntoIcecast(benchmark::State& state) {
    if (IcecastProcess::program().isEmpty()) {
        state.SkipWithError("icecast2 is not installed");
        return;
    }
    // Each run gets its own folder beside the executable, named with a fresh UUID, for the
    // server's files; it is removed after the loop.
    const QString folder = QCoreApplication::applicationDirPath() + "/icecast-" +
                           QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(folder);
    constexpr double rate = 48000;
    // One hour of mono audio at 48 kHz: 3600 × 48000 = 172,800,000 frames.
    const qint64 total = qint64(3600 * rate);
    for (auto _ : state) {
        IcecastProcess server(folder, QStringLiteral("bench-password"));
        if (!server.waitUntilReady()) {
            state.SkipWithError("icecast2 did not start");
            break;
        }
        LiveConnection c;
        c.host = QStringLiteral("127.0.0.1");
        c.port = server.port();
        c.mount = QStringLiteral("bench");
        c.username = QStringLiteral("source");
        c.password = QStringLiteral("bench-password");
        c.format = QStringLiteral("aac");

        // The queue is shared by the connection on the network thread and the encoder side here;
        // its counters give the reported queue and byte figures.
        auto queue = std::make_shared<SendQueue>();
        QThread network;
        network.start();
        // After moveToThread the link's slots run on the network thread, which is why open and
        // shutDown are invoked queued rather than called directly.
        auto* link = new StreamConnection(c, 1, queue);
        link->moveToThread(&network);
        std::atomic<int> outcome{0};
        // The lambdas run on the emitting network thread, so outcome is atomic: 0 still waiting, 1
        // accepted, 2 failed.
        QObject::connect(
            link, &StreamConnection::accepted, link, [&] { outcome = 1; }, Qt::DirectConnection);
        QObject::connect(
            link, &StreamConnection::failed, link, [&] { outcome = 2; }, Qt::DirectConnection);
        QMetaObject::invokeMethod(link, "open", Qt::QueuedConnection);
        // Waits at most 10 s; if neither signal comes, outcome stays 0 and the iteration is
        // skipped like a failure.
        waitFor([&] { return outcome != 0; }, 10000);
        if (outcome != 1) {
            state.SkipWithError("the server did not take the stream");
            network.quit();
            network.wait();
            break;
        }

        // Both clocks start only once the stream is accepted, so server start-up and the handshake
        // are not counted.
        const double cpuBefore = processCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        BroadcastAudio audio(rate, queue, [](float) {});
        audio.start();
        std::vector<float> block(4096);
        qint64 sent = 0;
        while (sent < total) {
            // A block is pushed only when all of it fits; otherwise the loop sleeps 200 µs, so it
            // waits on the encoder instead of spinning.
            if (audio.freeFrames() < qint64(block.size())) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            // The last block is cut to what remains, and the phase uses the absolute frame index
            // sent + i, so the 440 Hz tone stays continuous across blocks.
            const int n = int(std::min<qint64>(qint64(block.size()), total - sent));
            for (int i = 0; i < n; ++i) {
                block[size_t(i)] = float(0.3 * std::sin(2 * M_PI * 440 * double(sent + i) / rate));
            }
            // The loop advances by the count pushFrames returns, not by n.
            sent += audio.pushFrames(block.data(), n);
        }
        // Only whole multiples of tapFrames are expected to be encoded, so any remainder at the
        // end is left out of the target.
        const qint64 whole = total - total % BroadcastAudio::tapFrames;
        // Waits up to ten minutes for the encoder to reach that count and for the network thread
        // to empty the queue, so the timings include delivery to the server.
        waitFor([&] { return audio.framesEncoded() >= whole && queue->sizeBytes() == 0; }, 600000);
        audio.stop();
        const double cpu = processCpuSeconds() - cpuBefore;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();

        state.counters["cpu_s_per_audio_hour"] = cpu;
        state.counters["wall_s"] = wall;
        // Above 1 means faster than real time: 36 s of wall time gives 100.
        state.counters["realtime_factor"] = 3600.0 / wall;
        state.counters["queue_peak_KiB"] = double(queue->peakBytes()) / 1024;
        state.counters["queue_capacity_KiB"] = double(queue->capacityBytes()) / 1024;
        state.counters["dropped_bytes"] = double(queue->droppedBytes());
        state.counters["sent_MiB"] = double(queue->pushedBytes()) / (1024 * 1024);

        QMetaObject::invokeMethod(link, "shutDown", Qt::QueuedConnection);
        network.quit();
        network.wait();
    }
    QDir(folder).removeRecursively();
}
// A single iteration, reported in seconds of wall time.
BENCHMARK(BM_OneHourIntoIcecast)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
