// The block editor's work on a large project: 20,000 blocks of 10 words each. Rebuilding the display model,
// one split with its undo step, and removing every filler must each stay within a frame (16 ms), filler
// removal within 100 ms. Peaks of one hour of 12-channel 48 kHz WAV at 2,400 bins, against ffmpeg decoding
// the same file to nothing in the same run. Phrase segmentation of 100,000 Japanese characters.

#include "BenchFiles.h"
#include "document/CorvaleDocument.h"
#include "editor/blocks/BlockListEditor.h"
#include "editor/blocks/BlockListModel.h"
#include "editor/blocks/BlockWaveformLoader.h"
#include "editor/blocks/BudouX.h"
#include "editor/blocks/EditShortcuts.h"

#include <QProcess>
#include <QUndoStack>
#include <benchmark/benchmark.h>
#include <sndfile.h>

namespace {

// Builds a 20,000-block project. Every seventh block (b % 7 == 3) is silence lasting 1 s. Every
// other block is speech with ten 0.3 s words, so it lasts 3 s. Blocks with b % 11 == 5 are marked
// deleted.
CorvaleProject bigProject() {
    static const QStringList words{"今日は", "えー",   "とても", "いい", "天気",
                                   "あの",   "ですね", "本当に", "まあ", "嬉しい"};
    CorvaleProject p;
    p.blocks.reserve(20000);
    double t = 0;
    for (int b = 0; b < 20000; ++b) {
        TranscriptBlock block;
        block.start = t;
        block.kind = b % 7 == 3 ? BlockKind::silence : BlockKind::speech;
        block.isDeleted = b % 11 == 5;
        block.speaker = QStringLiteral("Mic %1").arg(b % 3 + 1);
        if (block.kind == BlockKind::speech) {
            for (int w = 0; w < 10; ++w) {
                // The word index (b + w) % 10 shifts by one per block, so each block starts one
                // word later in the list.
                block.words.append(WordTimestamp{words[(b + w) % words.size()], t, t + 0.3});
                block.text += block.words.last().text;
                t += 0.3;
            }
        } else {
            t += 1.0;
        }
        block.end = t;
        p.blocks.append(block);
        // Blocks 0, 400, 800 and so on start a group holding only that block's id, giving 50
        // groups.
        if (b % 400 == 0) {
            p.groups.append(
                BlockGroup{newRecordID(), QStringLiteral("トピック %1").arg(b / 400), {block.id}});
        }
        if (b % 50 == 0) {
            // Every fiftieth block gets a marker 0.1 s before its end, giving 400 markers.
            p.markers.append(Marker{newRecordID(), t - 0.1, QStringLiteral("M"), MarkerKind::manual});
        }
    }
    return p;
}

void BM_DisplayModelRebuild(benchmark::State& state) {
    const CorvaleProject p = bigProject();
    for (auto _ : state) {
        // The model is constructed anew each round, so the figure is a full rebuild from the
        // project.
        BlockListModel model(p, {}, {});
        benchmark::DoNotOptimize(model.displayItems().size());
    }
}
BENCHMARK(BM_DisplayModelRebuild)->Unit(benchmark::kMillisecond);

void BM_SplitWithUndoStep(benchmark::State& state) {
    CorvaleDocument document;
    // The project is loaded once, outside the timed loop.
    document.mutate(nullptr, [](CorvaleProject& p) { p = bigProject(); });
    QUndoStack undo;
    BlockListEditor editor(&document, &undo);
    for (auto _ : state) {
        // The block is copied before the split changes the list. Block 10000 is speech (10000 % 7
        // == 4) and kept (10000 % 11 == 1), so it is split at the middle of its 3 s span.
        const TranscriptBlock block = document.project().blocks[10000];
        const EditOutcome out = editor.split(block, SourceTime((block.start + block.end) / 2));
        benchmark::DoNotOptimize(out.toast.has_value());
        // Pausing keeps the undo out of the figure, so only the split and its undo step are timed.
        state.PauseTiming();
        undo.undo(); // back to 20,000 blocks for the next round
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SplitWithUndoStep)->Unit(benchmark::kMillisecond);

void BM_RemoveAllFillers(benchmark::State& state) {
    const CorvaleProject p = bigProject();
    for (auto _ : state) {
        // `p` is const, so each round works on the same 20,000 input blocks.
        const QList<TranscriptBlock> out = EditShortcuts::apply(p.blocks, true, true, 0.5);
        benchmark::DoNotOptimize(out.size());
    }
}
BENCHMARK(BM_RemoveAllFillers)->Unit(benchmark::kMillisecond);

void BM_SegmentJapanese100k(benchmark::State& state) {
    const QString sentence =
        QStringLiteral("あなたに寄り添う最先端のテクノロジーで、今日は天気の話をしましょう。");
    QString text;
    // The sentence repeats until the text reaches 100,000 characters, and the truncation then cuts
    // it to exactly that length, possibly mid-sentence.
    while (text.size() < 100000) {
        text += sentence;
    }
    text.truncate(100000);
    // Called once outside the timed loop, so any work on its first call is not counted.
    BudouX::model();
    for (auto _ : state) {
        benchmark::DoNotOptimize(BudouX::segment(text).size());
    }
    state.counters["characters"] = double(text.size());
}
BENCHMARK(BM_SegmentJapanese100k)->Unit(benchmark::kMillisecond);

// One hour of 12 channels of 16-bit PCM: each channel a slow tone of its own, written once per run.
const QString& hourFile() {
    // The function-local static means the file is written only once per process.
    static const QString path = BenchFiles::writeAudio(
        BenchFiles::folder() + "/hour12.wav", 48000, 12, 3600, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
        [](int second, std::vector<float>& interleaved) {
            const size_t frames = interleaved.size() / 12;
            for (size_t f = 0; f < frames; ++f) {
                for (size_t c = 0; c < 12; ++c) {
                    // Values run from 0 to 0.4975. For example, f = 1, c = 0, second = 0 gives 3 /
                    // 400 = 0.0075.
                    interleaved[f * 12 + c] = float(((f * (c + 3) + size_t(second)) % 200) / 400.0);
                }
            }
        });
    return path;
}

void BM_PeaksHour12ChannelsAt2400(benchmark::State& state) {
    const QString& file = hourFile();
    for (auto _ : state) {
        // 3,600 s into 2,400 bins is 1.5 s, or 72,000 frames, per bin.
        const QList<float> peaks = BlockWaveformLoader::compute(file, SourceTime(0), SourceTime(3600), 2400);
        benchmark::DoNotOptimize(peaks.size());
    }
}
// Wall time, so the figure compares with the ffmpeg run, whose CPU time belongs to another
// process.
BENCHMARK(BM_PeaksHour12ChannelsAt2400)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_FfmpegDecodeHour12ChannelsToNull(benchmark::State& state) {
    const QString& file = hourFile();
    for (auto _ : state) {
        QProcess p;
        // The null muxer decodes the whole file and discards the result.
        p.start("ffmpeg", {"-v", "error", "-i", file, "-f", "null", "-"});
        // The wait has no timeout. A failed start or a nonzero exit skips the benchmark.
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
}
BENCHMARK(BM_FfmpegDecodeHour12ChannelsToNull)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
