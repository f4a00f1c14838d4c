// One edited timeline for every consumer: the same projects (deleted blocks, silences, sound inserts,
// zero-length and touching blocks, trims into a neighbour, camera offsets) go through playback, the audio
// export, the video export's cut and its captions, subtitles, shorts and the video pane, and the spans and
// lengths each one produces are compared with the programme of the edited timeline. Where a consumer differs
// on purpose (the audio leaves out a sound whose file is gone and moves up what follows; the programme length
// and the shorts count blocks of 0.01 s or less), the case says by how much.

#include "audio/AudioBuffer.h"
#include "audio/AudioFileReader.h"
#include "audio/AudioFileWriter.h"
#include "audio/ExportEngine.h"
#include "audio/PlaybackClock.h"
#include "audio/PlaybackEngine.h"
#include "model/CorvaleProject.h"
#include "model/EditedTimeline.h"
#include "platform/AudioDevices.h"
#include "platform/VirtualAudio.h"
#include "support/TestSupport.h"
#include "transcription/SubtitleExporter.h"
#include "video/captions/EditPreviewState.h"
#include "video/export/ExportComposition.h"
#include "video/export/ExportDesign.h"
#include "video/export/ShortExport.h"
#include "video/export/ShortsFinder.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int kRate = 8000;
constexpr double kRecording = 12.0; // seconds of the main recording
constexpr double kSound = 1.5;      // seconds of the sound effect's file

// Frame i of the main recording holds i × 1e-5 and frame i of the sound effect −(i + 1) × 1e-5, so a sample
// of the export tells which file it came from, and for the main recording which frame.
float mainValue(int64_t i) {
    return float(double(i) * 1e-5);
}
float soundValue(int64_t i) {
    return float(-double(i + 1) * 1e-5);
}

void writeWav(const QString& path, double seconds, float (*value)(int64_t)) {
    const auto frames = static_cast<int64_t>(seconds * kRate);
    AudioFileWriter writer(path, AudioFileSettings::wav(kRate, 1, SampleEncoding::float32));
    AudioBuffer buffer(1, frames, kRate);
    for (int64_t i = 0; i < frames; ++i) {
        buffer.channel(0)[i] = value(i);
    }
    buffer.setFrameLength(frames);
    writer.write(buffer);
    writer.finish();
}

std::vector<float> readAll(const QString& path) {
    AudioFileReader reader(path);
    std::vector<float> out(size_t(reader.frameCount()));
    float* channels[] = {out.data()};
    EXPECT_EQ(reader.channelCount(), 1);
    EXPECT_EQ(reader.read(channels, reader.frameCount()), reader.frameCount());
    return out;
}

struct BlockSpec {
    const char* label;
    double start;
    double end;
    BlockKind kind = BlockKind::speech;
    bool deleted = false;
    const char* soundFile = nullptr; // in the audio folder; "sfx.wav" exists, any other name does not
};

struct Case {
    const char* name;
    QList<BlockSpec> blocks;
    double cameraOffset = 0;
    double cameraLength = kRecording;
    // Played blocks that the audio (playback and export) leaves out: their file cannot be opened.
    QStringList audioLeavesOut;
};

BlockSpec speech(const char* label, double start, double end, bool deleted = false) {
    return {label, start, end, BlockKind::speech, deleted, nullptr};
}
BlockSpec silence(const char* label, double start, double end, bool deleted = false) {
    return {label, start, end, BlockKind::silence, deleted, nullptr};
}
BlockSpec sound(const char* label, double start, double end, const char* file = "sfx.wav") {
    return {label, start, end, BlockKind::sound, false, file};
}

const QList<BlockSpec> withDeletions{speech("a", 0, 3), speech("b", 3, 5, true), speech("c", 5, 9),
                                     silence("s", 9, 9.5), speech("d", 9.5, 11.5)};

const QList<Case> cases{
    {"deleted blocks",
     {speech("a", 0, 2), speech("b", 2, 4, true), speech("c", 4, 6.5), speech("d", 6.5, 7, true),
      speech("e", 7, 9)},
     0,
     kRecording,
     {}},
    {"silences, kept and deleted",
     {speech("a", 0, 1.5), silence("s1", 1.5, 3), speech("b", 3, 5), silence("s2", 5, 5.5, true),
      speech("c", 5.5, 7), silence("s3", 7, 8)},
     0,
     kRecording,
     {}},
    {"sound inserts between speech",
     {speech("a", 0, 2), sound("fx1", 0, 1.2), speech("b", 2, 4), sound("fx2", 0.3, 1.5), speech("c", 4, 5)},
     0,
     kRecording,
     {}},
    {"zero-length and touching blocks",
     {speech("a", 0, 1), speech("zero", 1, 1), speech("b", 1, 2), silence("short", 2, 2.005),
      speech("c", 2.005, 3), speech("d", 3, 3.01), speech("e", 3.01, 4.5)},
     0,
     kRecording,
     {}},
    {"trims into a neighbour",
     {speech("a", 0, 2.5), speech("b", 2, 4), speech("c", 3.5, 5.5), speech("d", 6, 8)},
     0,
     kRecording,
     {}},
    {"a camera that starts late and ends early", withDeletions, -1.0, 9.0, {}},
    {"a camera that runs ahead of the recording", withDeletions, 1.5, 20.0, {}},
    {"a sound whose file is gone",
     {speech("a", 0, 2), sound("fx", 0, 1, "gone.wav"), speech("b", 2, 4), speech("c", 4, 5)},
     0,
     kRecording,
     {"fx"}},
};

class EditedTimelineConsumers : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        VirtualAudio::setPace(VirtualPace::manual);
        audioFolder = TestSupport::makeTemporaryFolder(QStringLiteral("timeline")) + "/Audio";
        QDir().mkpath(audioFolder);
        mainRecording = audioFolder + "/main.wav";
        writeWav(mainRecording, kRecording, mainValue);
        writeWav(audioFolder + "/sfx.wav", kSound, soundValue);
    }
    void TearDown() override {
        VirtualAudio::reset();
        AudioDevices::resetBackend();
    }

    // The project of a case; `labels` maps each block's id to its label.
    CorvaleProject project(const Case& c) {
        CorvaleProject p;
        labels.clear();
        for (const BlockSpec& spec : c.blocks) {
            TranscriptBlock b;
            b.start = spec.start;
            b.end = spec.end;
            b.kind = spec.kind;
            b.isDeleted = spec.deleted;
            if (spec.kind == BlockKind::speech) {
                b.text = QStringLiteral("ブロック") + QString::fromLatin1(spec.label);
            }
            if (spec.soundFile) {
                b.sourceFileName = QString::fromLatin1(spec.soundFile);
                b.text = QStringLiteral("効果音");
            }
            labels.insert(b.id, QString::fromLatin1(spec.label));
            p.blocks.append(b);
        }
        return p;
    }

    QString audioFolder;
    QString mainRecording;
    QHash<QUuid, QString> labels;
};

// The spans of the programme as the audio plays it: the timeline's spans without those the audio leaves out,
// moved up over the gap each leaves.
struct AudioSpan {
    EditedTimeline::Span span;
    double programStart = 0;
};
QList<AudioSpan> audioSpans(const EditedTimeline& timeline, const QHash<QUuid, QString>& labels,
                            const QStringList& leftOut) {
    QList<AudioSpan> out;
    double at = 0;
    for (const EditedTimeline::Span& span : timeline.spans()) {
        if (leftOut.contains(labels.value(span.blockID))) {
            continue;
        }
        out.append({span, at});
        at += span.length();
    }
    return out;
}

double stampSeconds(const QRegularExpressionMatch& m, int first) {
    return m.captured(first).toInt() * 3600.0 + m.captured(first + 1).toInt() * 60.0 +
           m.captured(first + 2).toInt() + m.captured(first + 3).toInt() / 1000.0;
}

} // namespace

TEST_F(EditedTimelineConsumers, everyConsumerPlacesTheSameSpans) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CorvaleProject p = project(c);
        const QList<TranscriptBlock>& blocks = p.blocks;
        const EditedTimeline timeline(blocks);
        const QList<EditedTimeline::Span>& spans = timeline.spans();
        ASSERT_FALSE(spans.isEmpty());
        const auto label = [&](const QUuid& id) { return labels.value(id).toStdString(); };
        // Roundings to whole ticks or frames add up over the spans: one unit per span at most.
        const double tickSlack = double(spans.size()) / double(ExportComposition::timescale);
        const QList<AudioSpan> audio = audioSpans(timeline, labels, c.audioLeavesOut);

        // Playback: its schedule from the start, its origin from every block, its positions.
        {
            PlaybackEngine engine;
            engine.play(mainRecording, blocks, std::nullopt, 0, nullptr, audioFolder);
            const QList<PlaybackEngine::ScheduleEntry> schedule = engine.schedule();
            ASSERT_EQ(schedule.size(), audio.size());
            for (qsizetype i = 0; i < audio.size(); ++i) {
                SCOPED_TRACE("playback of " + label(audio[i].span.blockID));
                EXPECT_EQ(schedule[i].block.id, audio[i].span.blockID);
                EXPECT_NEAR(schedule[i].outputStart, audio[i].programStart, 1e-9);
                EXPECT_NEAR(schedule[i].block.end - schedule[i].sourceStart, audio[i].span.length(), 1e-9);
            }
            // Played from the start to its end, the clock's two times name the same moment of the edited
            // timeline all along, also after a block the audio left out.
            engine.play(mainRecording, blocks, std::nullopt, 0, nullptr, audioFolder);
            for (int buffers = 0; engine.isPlaying() && buffers < 2000; ++buffers) {
                ASSERT_TRUE(engine.waitUntilFed());
                static_cast<VirtualAudioStream*>(engine.outputStream())->step(1);
                engine.tick();
                if (engine.isPlaying()) {
                    const auto program =
                        timeline.toProgram(engine.currentBlockID(), engine.clock()->sourceTime());
                    ASSERT_TRUE(program);
                    ASSERT_NEAR(engine.clock()->outputTime().seconds(), program->seconds(), 1e-9)
                        << label(engine.currentBlockID());
                }
            }
            EXPECT_FALSE(engine.isPlaying()) << "playback reaches the end";
            for (const AudioSpan& a : audio) {
                SCOPED_TRACE("playback from " + label(a.span.blockID));
                engine.play(mainRecording, blocks, a.span.blockID, 0, nullptr, audioFolder);
                engine.tick();
                // The clock counts the edited timeline, where a left-out sound still takes its time.
                EXPECT_NEAR(engine.clock()->outputTime().seconds(), a.span.programStart.seconds(), 1e-9);
                EXPECT_EQ(engine.currentBlockID(), a.span.blockID);
            }
            engine.stop();
            for (const EditedTimeline::Span& span : spans) {
                const auto at = PlaybackEngine::positionAt(blocks, span.programStart + span.length() / 2);
                ASSERT_TRUE(at);
                EXPECT_EQ(at->first, span.blockID) << label(span.blockID);
                EXPECT_NEAR(at->second, span.length() / 2, 1e-9);
            }
            EXPECT_FALSE(PlaybackEngine::positionAt(blocks, ProgramTime(timeline.duration())));
        }

        // The audio export: its length, and where each span's frames land in it.
        {
            const QString file =
                TestSupport::makeTemporaryFolder(QStringLiteral("export")) + "/programme.wav";
            ASSERT_EQ(ExportEngine::exportAudio(mainRecording, blocks, ExportFormat::wav, file, std::nullopt,
                                                1.0, {}, audioFolder),
                      ExportOutcome::completed);
            const std::vector<float> samples = readAll(file);
            int64_t at = 0;
            for (const AudioSpan& a : audio) {
                SCOPED_TRACE("export of " + label(a.span.blockID));
                const auto count = static_cast<int64_t>(a.span.length() * kRate);
                EXPECT_LE(std::abs(double(at) / kRate - a.programStart), double(spans.size()) / kRate);
                const int64_t middle = count / 2;
                ASSERT_LT(size_t(at + middle), samples.size());
                const float heard = samples[size_t(at + middle)];
                if (blocks[a.span.blockIndex].sourceFileName) {
                    EXPECT_LT(heard, 0.0f) << "the sound effect's own file";
                } else {
                    const auto first = static_cast<int64_t>(a.span.sourceStart.seconds() * kRate);
                    // Within a quarter frame (the export writes 24-bit samples).
                    EXPECT_NEAR(heard, mainValue(first + middle), 0.25e-5);
                }
                at += count;
            }
            EXPECT_EQ(int64_t(samples.size()), at);
            const double audioLength =
                audio.isEmpty() ? 0 : audio.last().programStart + audio.last().span.length();
            EXPECT_NEAR(double(samples.size()) / kRate, audioLength, double(spans.size()) / kRate);
        }

        // The video export's cut of the camera: every span in its slot, showing its own source moment.
        {
            const ExportComposition::Track track =
                ExportComposition::cut(blocks, c.cameraOffset, c.cameraLength);
            EXPECT_NEAR(ExportComposition::seconds(ExportComposition::programEnd(blocks)),
                        timeline.duration(), tickSlack);
            EXPECT_EQ(track.end(), ExportComposition::programEnd(blocks));
            for (const EditedTimeline::Span& span : spans) {
                SCOPED_TRACE("picture of " + label(span.blockID));
                for (const double into : {0.25 * span.length(), 0.5 * span.length(), 0.75 * span.length()}) {
                    const std::optional<double> shown = track.sourceTimeAt(span.programStart + into);
                    const double camera = span.sourceStart.seconds() + c.cameraOffset + into;
                    const bool covered = camera >= tickSlack && camera < c.cameraLength - tickSlack;
                    if (blocks[span.blockIndex].kind == BlockKind::sound) {
                        EXPECT_FALSE(shown) << "a sound has no picture";
                    } else if (covered) {
                        ASSERT_TRUE(shown) << into;
                        EXPECT_NEAR(*shown, camera, 2 * tickSlack);
                    } else if (camera < -tickSlack || camera > c.cameraLength + tickSlack) {
                        EXPECT_FALSE(shown) << into;
                    }
                }
            }
        }

        // The video export's captions and the subtitles: one per speech span with text, at that span.
        {
            VideoDesign design;
            design.telop.enabled = true;
            VideoExportOptions options;
            options.captions = true;
            QList<VideoExportJob::Camera> extra;
            const auto settings =
                ExportDesign::build(design, options, blocks, {}, VideoExportAssets{}, extra);
            ASSERT_TRUE(settings);
            const QString srt = SubtitleExporter::srt(blocks);
            static const QRegularExpression cue(
                R"((\d+):(\d\d):(\d\d),(\d\d\d) --> (\d+):(\d\d):(\d\d),(\d\d\d))");
            QList<QRegularExpressionMatch> cues;
            for (auto it = cue.globalMatch(srt); it.hasNext();) {
                cues.append(it.next());
            }
            QList<EditedTimeline::Span> captioned;
            for (const EditedTimeline::Span& span : spans) {
                if (blocks[span.blockIndex].kind == BlockKind::speech) {
                    captioned.append(span);
                }
            }
            ASSERT_EQ(settings->captions.size(), captioned.size());
            ASSERT_EQ(cues.size(), captioned.size());
            for (qsizetype i = 0; i < captioned.size(); ++i) {
                const EditedTimeline::Span& span = captioned[i];
                SCOPED_TRACE("captions of " + label(span.blockID));
                const auto& caption = settings->captions[i];
                EXPECT_EQ(caption.text, blocks[span.blockIndex].text);
                EXPECT_NEAR(caption.start.seconds(), span.programStart.seconds(), tickSlack);
                EXPECT_NEAR(caption.end - caption.start, span.length(), 1e-9);
                EXPECT_NEAR(stampSeconds(cues[i], 1), span.programStart.seconds(), 0.0005 + 1e-9);
                EXPECT_NEAR(stampSeconds(cues[i], 5), span.programEnd().seconds(), 0.0005 + 1e-9);
            }
        }

        // The programme length, the shorts' candidates and the audiogram's captions count every block that is
        // not deleted, so they run ahead of the played timeline by the blocks of 0.01 s or less before them.
        {
            const EditedTimeline listed = EditedTimeline::listing(blocks);
            double dropped = 0;
            for (const TranscriptBlock& b : blocks) {
                if (!b.isDeleted && !EditedTimeline::isPlayed(b)) {
                    dropped += std::max(0.0, b.end - b.start);
                }
            }
            EXPECT_NEAR(ExportEngine::editedDuration(blocks), timeline.duration() + dropped, 1e-9);
            EXPECT_DOUBLE_EQ(ExportEngine::editedDuration(blocks), listed.duration());

            const QList<AudiogramCue> audiogram = ShortExport::captionCues(blocks);
            const QList<ShortCandidate> candidates =
                ShortsFinder::candidates(blocks, {}, {}, 0.001, 0.002, 0.0015);
            EXPECT_FALSE(candidates.isEmpty());
            for (const ShortCandidate& candidate : candidates) {
                ASSERT_FALSE(candidate.blockIDs.isEmpty());
                const auto span = listed.span(candidate.blockIDs.first());
                ASSERT_TRUE(span);
                EXPECT_DOUBLE_EQ(candidate.outputStart, span->programStart.seconds());
            }
            qsizetype next = 0;
            for (const TranscriptBlock& b : blocks) {
                if (b.isDeleted || b.kind != BlockKind::speech) {
                    continue;
                }
                SCOPED_TRACE("shorts of " + label(b.id));
                const auto span = listed.span(b.id);
                ASSERT_TRUE(span);
                ASSERT_LT(next, audiogram.size());
                const AudiogramCue& caption = audiogram[next++];
                EXPECT_EQ(caption.text, b.text);
                EXPECT_DOUBLE_EQ(caption.start, span->programStart.seconds());
                EXPECT_DOUBLE_EQ(caption.duration, span->length());
                if (const auto played = timeline.span(b.id)) {
                    EXPECT_GE(caption.start, played->programStart.seconds() - 1e-9);
                    EXPECT_LE(caption.start, played->programStart.seconds() + dropped + 1e-9);
                }
            }
            EXPECT_EQ(next, audiogram.size());
        }

        // The video pane before anything plays: the block under a source moment of the main recording is the
        // block playback plays at that moment, wherever no earlier block holds the same moment.
        for (const EditedTimeline::Span& span : spans) {
            const TranscriptBlock& b = blocks[span.blockIndex];
            if (b.sourceFileName) {
                continue;
            }
            const double middle = span.sourceStart.seconds() + span.length() / 2;
            const bool heldBefore =
                std::any_of(blocks.begin(), blocks.begin() + span.blockIndex, [&](const auto& o) {
                    return !o.isDeleted && o.start <= middle && middle < o.end;
                });
            if (heldBefore) {
                continue;
            }
            SCOPED_TRACE("video pane at " + label(span.blockID));
            const auto position = PlaybackEngine::positionAt(blocks, span.programStart + span.length() / 2);
            ASSERT_TRUE(position);
            const EditPreviewState state = EditPreviewState::derive(p, QUuid(), middle, 0);
            ASSERT_TRUE(state.currentBlock);
            EXPECT_EQ(state.currentBlock->id, position->first);
        }
    }
}
