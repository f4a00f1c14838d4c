// Clap sync: the offset rule with its second-pair check, and the claps found in a camera file's own sound.

#include "video/export/ClapSync.h"

#include "audio/MediaError.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace clap_sync_test {

namespace {

TEST(ClapSyncTest, theFirstClapsGiveTheOffsetWhenTheSecondPairAgrees) {
    struct Case {
        const char* name;
        QList<double> camera;
        QList<double> recording;
        std::optional<double> expected;
    };
    const QList<Case> cases{
        {"one clap each", {5.0}, {3.5}, 1.5},
        {"the camera started later", {1.0}, {3.0}, -2.0},
        {"a second pair that agrees", {5.0, 20.0}, {3.5, 18.55}, 1.5},
        {"a clap heard by the camera only", {2.0, 5.0}, {3.5, 18.5}, std::nullopt},
        {"no clap in the camera's sound", {}, {3.5}, std::nullopt},
        {"no clap on the recording", {5.0}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<double> got = ClapSync::offsetOfClaps(c.camera, c.recording);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.expected);
        }
    }
}

TEST(ClapSyncTest, findsTheClapsInTheCamerasOwnSound) {
    const QString folder = TestSupport::makeTemporaryFolder();
    const QString path = folder + "/camera.mp4";
    // Two claps (noise bursts dying away within 80 ms) at 1.0 s and 3.0 s over a faint hiss.
    const QString clap = QStringLiteral("if(between(t,%1,%1+0.08),0.9*(2*random(0)-1)*exp(-(t-%1)*40),0)");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:s=64x48:r=30:d=5", "-f",
                            "lavfi", "-i",
                            QStringLiteral("aevalsrc='0.001*(2*random(1)-1)+%1+%2':s=48000:d=5")
                                .arg(clap.arg(1.0), clap.arg(3.0)),
                            "-c:v", "libx264", "-c:a", "pcm_s16le", "-shortest", folder + "/camera.mov"});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    ASSERT_TRUE(QFile::rename(folder + "/camera.mov", path));

    const std::optional<double> offset = ClapSync::estimateOffset(path, {12.5, 10.5});
    ASSERT_TRUE(offset.has_value());
    EXPECT_NEAR(*offset, 1.0 - 10.5, 0.03);
    EXPECT_FALSE(ClapSync::estimateOffset(path, {}).has_value());
    EXPECT_THROW(ClapSync::estimateOffset(folder + "/missing.mp4", {1.0}), MediaError);
}

} // namespace

} // namespace clap_sync_test
