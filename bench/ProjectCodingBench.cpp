// Reading and writing "project.json" of a long programme: 20,000 transcript blocks with their words
// (about ten words each), as the document does on every open and save. Goal: each under 150 ms.

#include "model/CorvaleProject.h"

#include <benchmark/benchmark.h>

namespace {

// Builds the test project: one 12-channel track whose default strips also become the mixer strips,
// 20,000 blocks of ten words each with alternating speakers, and one group. Each word advances
// time by 0.337 s and each block gap adds 0.2 s, so a block spans 3.37 s and the programme ends
// near 20,000 × 3.57 = 71,400 s.
CorvaleProject longProject() {
    CorvaleProject p;
    p.name = QStringLiteral("長時間の収録");
    Track t;
    t.name = QStringLiteral("収録 1");
    t.fileName = QStringLiteral("take.wav");
    t.kind = TrackKind::multichannel;
    t.channelCount = 12;
    t.channels = ChannelStrip::defaultStrips(12);
    p.tracks = {t};
    p.mixerStrips = t.channels;
    const QStringList speakers{QStringLiteral("田中"), QStringLiteral("佐藤")};
    double time = 0.0;
    p.blocks.reserve(20000);
    for (int i = 0; i < 20000; ++i) {
        TranscriptBlock b;
        b.start = time;
        QString text;
        for (int w = 0; w < 10; ++w) {
            // Word numbers cycle modulo 977, so the vocabulary repeats without every block being
            // the same.
            const QString word = QStringLiteral("言葉%1").arg((i * 10 + w) % 977);
            b.words.append(WordTimestamp{word, time, time + 0.31});
            text += word;
            time += 0.337;
        }
        b.end = time;
        b.text = text;
        b.speaker = speakers[i % 2];
        // Every 17th block from block 0 is marked deleted, 1,177 in all.
        b.isDeleted = i % 17 == 0;
        p.blocks.append(b);
        time += 0.2;
    }
    BlockGroup g;
    g.title = QStringLiteral("全体");
    // Every 40th block's id goes into the single group, 500 ids.
    for (int i = 0; i < 20000; i += 40) {
        g.blockIDs.append(p.blocks[i].id);
    }
    p.groups = {g};
    return p;
}

// The project is built once outside the timed loop; the size of the last serialization feeds both
// MiB and the bytes-per-second rate.
void BM_ProjectWrite(benchmark::State& state) {
    const CorvaleProject p = longProject();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray data = p.toJsonData();
        bytes = data.size();
        benchmark::DoNotOptimize(data.constData());
    }
    state.counters["MiB"] = double(bytes) / (1024.0 * 1024.0);
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ProjectWrite)->Unit(benchmark::kMillisecond);

void BM_ProjectRead(benchmark::State& state) {
    // Parses the default formatting; the pretty variant below measures the same data with
    // whitespace added.
    const QByteArray data = longProject().toJsonData();
    for (auto _ : state) {
        const CorvaleProject p = CorvaleProject::fromJsonData(data);
        benchmark::DoNotOptimize(p.blocks.size());
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_ProjectRead)->Unit(benchmark::kMillisecond);

void BM_ProjectReadPretty(benchmark::State& state) {
    const QByteArray data = longProject().toJsonData(JsonFormatting::pretty);
    for (auto _ : state) {
        const CorvaleProject p = CorvaleProject::fromJsonData(data);
        benchmark::DoNotOptimize(p.blocks.size());
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_ProjectReadPretty)->Unit(benchmark::kMillisecond);

} // namespace
