// Naming speakers by the loudest microphone channel of each block.

#include "audio/SpeakerAttributor.h"

#include "AudioTestUtil.h"
#include "audio/MediaError.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <limits>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace speaker_attributor_test {

using namespace AudioTest;

namespace {

constexpr int kRate = 48000;

// Every field not passed here keeps TranscriptBlock's defaults.
TranscriptBlock block(double start, double end, BlockKind kind = BlockKind::speech,
                      std::optional<QString> speaker = std::nullopt) {
    TranscriptBlock b;
    b.start = start;
    b.end = end;
    b.kind = kind;
    b.speaker = speaker;
    return b;
}

// Channel c is loud (0.5) during the seconds listed for it and faint (0.01) otherwise.
Channels mics(int channels, double seconds, const std::vector<std::vector<std::pair<double, double>>>& loud) {
    Channels out;
    for (int c = 0; c < channels; ++c) {
        // The faint and loud noise use different seeds on each channel (c+1 and c+11), so no two
        // channels carry the same samples, and loud samples replace the faint ones rather than
        // adding to them.
        auto x = noise(0.01, long(seconds * kRate), unsigned(c + 1));
        const auto l = noise(0.5, long(seconds * kRate), unsigned(c + 11));
        if (size_t(c) < loud.size()) {
            for (auto [from, to] : loud[size_t(c)]) {
                // Ranges past the end of the signal are cut at its length, so a list may name
                // times the file does not reach.
                for (long i = long(from * kRate); i < long(to * kRate) && i < long(x.size()); ++i) {
                    x[size_t(i)] = l[size_t(i)];
                }
            }
        }
        out.push_back(x);
    }
    return out;
}

class SpeakerAttributorTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(m_dir).filePath(name); }
    QString m_dir = TestSupport::makeTemporaryFolder(QStringLiteral("speakers"));
};

} // namespace

TEST_F(SpeakerAttributorTest, theLoudestChannelNamesEachSpeechBlock) {
    // Six seconds: channel 0 is loud over 0–2 s and channel 1 over 2–4 s and 5.5–6 s, while 4–5.5
    // s is faint on both.
    writeWav(path("take.wav"), mics(2, 6, {{{0, 2}}, {{2, 4}, {5.5, 6}}}), kRate);
    QList<TranscriptBlock> blocks{
        block(0.1, 1.9),
        block(2.1, 3.9, BlockKind::speech, QStringLiteral("old")),
        block(4.0, 5.0, BlockKind::silence),
        block(2.5, 3.0, BlockKind::sound),
        block(2.50, 2.51),                                // shorter than one window
        block(5.6, 99.0),                                 // runs past the end of the file
        block(0.5, 1.0, BlockKind::speech, std::nullopt), // deleted blocks are named too
    };
    blocks[6].isDeleted = true;
    const auto named = SpeakerAttributor::attribute(blocks, path("take.wav"), {0, 1}, {"Aki", "Ben"});
    // Only speech blocks get a name, whatever speaker they had: the second block's old name is
    // replaced, and silence and sound stay unnamed. A block shorter than one window, one running
    // past the file and a deleted one still get the louder channel (Ben at 2.5 s and from 5.6 s,
    // Aki at 0.5 s).
    ASSERT_EQ(named.size(), blocks.size());
    EXPECT_EQ(named[0].speaker, QString("Aki"));
    EXPECT_EQ(named[1].speaker, QString("Ben"));
    EXPECT_EQ(named[2].speaker, std::nullopt);
    EXPECT_EQ(named[3].speaker, std::nullopt);
    EXPECT_EQ(named[4].speaker, QString("Ben"));
    EXPECT_EQ(named[5].speaker, QString("Ben"));
    EXPECT_EQ(named[6].speaker, QString("Aki"));
    // The result keeps the blocks' order and their ids.
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(named[i].id, blocks[i].id);
    }
}

TEST_F(SpeakerAttributorTest, tiesGoToTheEarlierChannelAndSilenceChangesNothing) {
    const auto same = noise(0.3, kRate * 2, 5);
    // Channels 0 and 1 carry identical noise, and channel 2 is silent.
    writeWav(path("tie.wav"), {same, same, std::vector<float>(same.size(), 0.0f)}, kRate);
    const QList<TranscriptBlock> blocks{block(0.2, 1.5)};
    // With equal loudness the channel listed first wins: listing 1 before 0 names B, and listing 0
    // first names A.
    EXPECT_EQ(SpeakerAttributor::attribute(blocks, path("tie.wav"), {1, 0}, {"B", "A"})[0].speaker,
              QString("B"));
    EXPECT_EQ(SpeakerAttributor::attribute(blocks, path("tie.wav"), {0, 1}, {"A", "B"})[0].speaker,
              QString("A"));

    writeWav(path("silent.wav"), {std::vector<float>(kRate, 0.0f), std::vector<float>(kRate, 0.0f)}, kRate);
    const QList<TranscriptBlock> kept{block(0.1, 0.5, BlockKind::speech, QStringLiteral("before"))};
    // When every channel is silent there is no winner, and the block keeps its speaker.
    EXPECT_EQ(SpeakerAttributor::attribute(kept, path("silent.wav"), {0, 1}, {"A", "B"})[0].speaker,
              QString("before"));
}

TEST_F(SpeakerAttributorTest, aNameAlwaysBelongsToItsOwnChannel) {
    writeWav(path("two.wav"), mics(2, 3, {{}, {{0, 3}}}), kRate);
    const QList<TranscriptBlock> blocks{block(0.5, 2.5)};
    // Channel 7 does not exist in the file: "Chris" still names channel 1, not "Bea".
    auto named = SpeakerAttributor::attribute(blocks, path("two.wav"), {0, 7, 1}, {"Aki", "Bea", "Chris"});
    // Names pair with channels by their position in the two lists, so a missing channel does not
    // shift the names after it.
    EXPECT_EQ(named[0].speaker, QString("Chris"));
    // A winner without a name keeps the block's previous speaker.
    const QList<TranscriptBlock> previous{block(0.5, 2.5, BlockKind::speech, QStringLiteral("kept"))};
    // Channel 1 wins at position 1, but the name list has only one entry.
    named = SpeakerAttributor::attribute(previous, path("two.wav"), {0, 1}, {"Aki"});
    EXPECT_EQ(named[0].speaker, QString("kept"));
}

TEST_F(SpeakerAttributorTest, tooFewChannelsOrWindowsLeaveTheBlocksAlone) {
    const QList<TranscriptBlock> blocks{block(0, 1)};
    // One channel given: the file is not even opened.
    EXPECT_EQ(SpeakerAttributor::attribute(blocks, path("missing.wav"), {0}, {"A"}), blocks);
    writeWav(path("mono.wav"), {noise(0.3, kRate, 1)}, kRate);
    // A mono file cannot give two channels to compare, so the blocks come back unchanged and no
    // error is raised.
    EXPECT_EQ(SpeakerAttributor::attribute(blocks, path("mono.wav"), {0, 1}, {"A", "B"}), blocks);
    writeWav(path("tiny.wav"), {noise(0.3, 4000, 1), noise(0.1, 4000, 2)}, kRate); // under one window
    EXPECT_EQ(SpeakerAttributor::attribute(blocks, path("tiny.wav"), {0, 1}, {"A", "B"}), blocks);
    // Times that are not finite take the first and the last window.
    writeWav(path("two.wav"), mics(2, 2, {{}, {{0, 2}}}), kRate);
    const QList<TranscriptBlock> odd{
        block(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity())};
    // Channel 1 is loud over the whole file, so a block stretched to every window is named B.
    EXPECT_EQ(SpeakerAttributor::attribute(odd, path("two.wav"), {0, 1}, {"A", "B"})[0].speaker,
              QString("B"));
}

TEST_F(SpeakerAttributorTest, unreadableFilesAreErrors) {
    const QList<TranscriptBlock> blocks{block(0, 1)};
    // With two channels the file is actually read, so a missing file throws, unlike the
    // one-channel case.
    EXPECT_THROW(SpeakerAttributor::attribute(blocks, path("missing.wav"), {0, 1}, {"A", "B"}), MediaError);
    writeWav(path("src.wav"), {noise(0.2, kRate * 3, 3), noise(0.2, kRate * 3, 4)}, kRate);
    run("ffmpeg", {"-v", "error", "-y", "-i", path("src.wav"), "-c:a", "aac", "-movflags", "+faststart",
                   path("damaged.m4a")});
    QFile file(path("damaged.m4a"));
    // Cutting the encoded file to half its size leaves a stream that breaks off midway, and this
    // must be an error too.
    ASSERT_TRUE(file.resize(file.size() / 2));
    EXPECT_THROW(SpeakerAttributor::attribute(blocks, path("damaged.m4a"), {0, 1}, {"A", "B"}), MediaError);
}

} // namespace speaker_attributor_test
