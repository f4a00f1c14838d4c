// Real failures of reading and writing, in both the video export and the audiogram: the text the user
// sees leads with Japanese (FFmpeg's own words only follow it), the audiogram names the failing step with
// its code, and the target and its folder are left as they were.

#include "MediaTools.h"
#include "support/TestSupport.h"
#include "video/export/AudiogramEngine.h"
#include "video/export/Mp4Output.h"
#include "video/export/VideoExportEngine.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace export_failure_texts_test {

namespace {

using MediaTools::run;

// Files of this process may grow to `bytes` at most while this lives (a write past it fails as on a full
// disk, without the signal that would end the process).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
};

TEST(ExportFailureTextsTest, failuresLeadWithJapaneseAndLeaveTheTargetAsItWas) {
    const QString folder = TestSupport::makeTemporaryFolder();
    const QString camera = folder + "/camera.mp4";
    run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=3", "-c:v", "libx264",
                   "-qp", "0", camera});
    const QString sound = folder + "/sound.wav";
    run("ffmpeg",
        {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=3", sound});
    // The audiogram's file grows more slowly: eight seconds write well past the limit below before the end.
    const QString longSound = folder + "/long.wav";
    run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                   "sine=frequency=300:sample_rate=48000:duration=8", longSound});
    const QString target = folder + "/out.mp4";
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    // A camera whose data ends half-way through what its index lists (the index at the front, as a
    // recording cut off by a full card or a broken copy would leave it).
    const QString cutShort = folder + "/cut.mp4";
    run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=3", "-c:v", "libx264",
                   "-qp", "0", "-movflags", "+faststart", cutShort});
    {
        QFile cut(cutShort);
        ASSERT_TRUE(cut.resize(cut.size() / 2));
    }

    // A mixed sound whose second half is damaged: the sound is encoded beside the pictures, and its
    // failure must end the export all the same.
    const QString damagedSound = folder + "/damaged.m4a";
    run("ffmpeg",
        {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=3", "-c:a",
         "aac", "-movflags", "+faststart", damagedSound});
    {
        QFile damaged(damagedSound);
        ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
        const qint64 size = damaged.size();
        damaged.seek(size / 2);
        damaged.write(QByteArray(int(size / 3), char(0xFF)));
    }

    enum class Failure { missingCamera, cameraCutShort, soundDamaged, missingFolder, fileTooLarge };
    struct Case {
        const char* name;
        bool audiogram;
        Failure failure;
        int code;         // the audiogram's
        const char* text; // the start of the text
    };
    const QList<Case> cases{
        {"video, camera missing", false, Failure::missingCamera, 0,
         "動画の書き出しに失敗: 読み込みを開始できません（"},
        {"video, camera cut short", false, Failure::cameraCutShort, 0,
         "動画の書き出しに失敗: 読み込みに失敗しました（"},
        {"video, sound damaged", false, Failure::soundDamaged, 0,
         "動画の書き出しに失敗: 読み込みに失敗しました（"},
        {"video, folder missing", false, Failure::missingFolder, 0,
         "動画の書き出しに失敗: 書き出しを開始できません（"},
        {"video, file too large", false, Failure::fileTooLarge, 0,
         "動画の書き出しに失敗: ファイルに書き込めませんでした（"},
        {"audiogram, sound missing", true, Failure::missingCamera, 0, "音声ファイルを開けませんでした"},
        {"audiogram, folder missing", true, Failure::missingFolder, 6, "書き出しを開始できません"},
        {"audiogram, file too large", true, Failure::fileTooLarge, 7, "映像の書き込みに失敗しました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString output = c.failure == Failure::missingFolder ? folder + "/gone/out.mp4" : target;
        const QString input = c.failure == Failure::missingCamera    ? folder + "/missing.mp4"
                              : c.failure == Failure::cameraCutShort ? cutShort
                                                                     : camera;
        std::optional<FileSizeLimit> limit;
        if (c.failure == Failure::fileTooLarge)
            limit.emplace(16 * 1024);
        try {
            if (c.audiogram) {
                AudiogramRequest request;
                request.audioPath = c.failure == Failure::missingCamera ? input : longSound;
                request.outputPath = output;
                AudiogramEngine::render(request);
            } else {
                VideoExportJob job;
                job.mainCamera = {input, 0};
                TranscriptBlock block;
                block.end = 3;
                job.blocks = {block};
                job.mixedAudioPath = c.failure == Failure::soundDamaged ? damagedSound : sound;
                job.outputPath = output;
                VideoExportEngine::exportVideo(job);
            }
            ADD_FAILURE() << "no failure";
        } catch (const DomainError& e) {
            EXPECT_TRUE(e.localizedDescription().startsWith(QString::fromUtf8(c.text)))
                << e.localizedDescription().toStdString();
            if (c.code != 0) {
                EXPECT_EQ(e.domain(), QStringLiteral("Audiogram"));
                EXPECT_EQ(e.code(), c.code);
                EXPECT_EQ(e.localizedDescription(), QString::fromUtf8(c.text));
                EXPECT_FALSE(e.userInfo().value("reason").toString().isEmpty());
            }
        }
        limit.reset();
        QFile kept(target);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "old");
        EXPECT_EQ(QDir(folder).entryList({".video-export-*"}, QDir::Hidden | QDir::Files), QStringList());
    }
}

// The writer alone: a file it cannot create fails at the start with the Japanese text, and frees what it had
// made (the leak checkers of the sanitizer builds watch this).
TEST(ExportFailureTextsTest, aWriterThatCannotCreateItsFileFailsAtTheStart) {
    const QString folder = TestSupport::makeTemporaryFolder();
    for (const bool withSound : {false, true}) {
        SCOPED_TRACE(withSound ? "with sound" : "picture only");
        Mp4Output::VideoSettings video;
        video.size = QSize(320, 240);
        try {
            Mp4Output::Writer writer(folder + "/gone/out.mp4", video,
                                     withSound ? std::optional(Mp4Output::AudioSettings{}) : std::nullopt);
            ADD_FAILURE() << "no failure";
        } catch (const Mp4Output::WriteFailure& e) {
            EXPECT_EQ(e.step(), Mp4Output::Step::start);
            EXPECT_TRUE(e.localizedDescription().startsWith(
                QStringLiteral("動画の書き出しに失敗: 書き出しを開始できません（")))
                << e.localizedDescription().toStdString();
        }
        EXPECT_FALSE(QDir(folder + "/gone").exists());
    }
}

} // namespace

} // namespace export_failure_texts_test
