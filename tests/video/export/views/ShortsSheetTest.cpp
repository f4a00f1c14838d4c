// The shorts sheet on the offscreen platform: its texts as tables, the kind picker with and without
// camera video, the empty state, and an export through a scripted exporter (progress overlay, rows off,
// the move panel, failures).

#include "video/export/views/ShortsSheet.h"

#include "VideoFixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSemaphore>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace VideoFixture;

namespace {

TEST(ShortsSheetTextTest, timecodesAndProgressLines) {
    // Timecodes are minutes and seconds, with the fraction cut off rather than rounded: 59.9 gives
    // 00:59. Hours are dropped, so 3930 s (65 min 30 s) reads 05:30. Negative times clamp to
    // 00:00.
    const QList<std::pair<double, QString>> times{{59.9, "00:59"}, {3930, "05:30"}, {205, "03:25"},
                                                  {0, "00:00"},    {-3, "00:00"},   {3599.99, "59:59"}};
    for (const auto& [seconds, text] : times) {
        EXPECT_EQ(ShortsSheet::timecode(seconds), text) << seconds;
    }
    // Below 0.02 the line says the audio is still being prepared. From 0.02 on, the percentage is
    // truncated: 0.29 is 28.999… in binary floating point and shows 28%, and 0.999 shows 99%.
    const QList<std::pair<double, QString>> progress{{0, "音声を準備中…"},
                                                     {0.019, "音声を準備中…"},
                                                     {0.02, "ショート動画を書き出し中… 2%"},
                                                     {0.29, "ショート動画を書き出し中… 28%"},
                                                     {0.5, "ショート動画を書き出し中… 50%"},
                                                     {0.999, "ショート動画を書き出し中… 99%"},
                                                     {1.0, "ショート動画を書き出し中… 100%"}};
    for (const auto& [value, text] : progress) {
        EXPECT_EQ(ShortsSheet::progressText(value), text) << value;
    }
}

class ShortsSheetTest : public ::testing::Test {
protected:
    // A saved package whose blocks make two stretches of about 40 seconds; with a camera when asked.
    void makeDocument(bool withVideo, bool saved = true) {
        // Each call makes a fresh folder and a fresh document, so every pass of a per-case loop
        // starts clean.
        folder = TestSupport::makeTemporaryFolder("shorts");
        document = std::make_unique<CorvaleDocument>();
        // An unsaved document has no package path, and the sheet then reports no video even when a
        // track is listed.
        if (saved) {
            document->saveAs(folder + "/番組.corvale");
        }
        document->mutate(nullptr, [&](CorvaleProject& p) {
            // Sixteen speech blocks of 5 s each, back to back from 0 to 80 s.
            for (int i = 0; i < 16; ++i) {
                p.blocks.append(EditorFixture::speech(i * 5.0, i * 5.0 + 5.0,
                                                      QStringLiteral("話の続き その%1 です。").arg(i + 1)));
            }
            // Only the track entry is added to the project; no camera file is written.
            if (withVideo) {
                VideoTrack t;
                t.name = "camera";
                t.fileName = "camera.mp4";
                p.videoTracks = {t};
            }
        });
    }
    std::unique_ptr<ShortsSheet> open(std::optional<QString> audio = QStringLiteral("/package/Audio/a.wav")) {
        // Every message the sheet reports is appended to errors in order, so the tests compare
        // them as a list.
        auto sheet = std::make_unique<ShortsSheet>(document.get(), audio,
                                                   [this](const QString& m) { errors.append(m); });
        // The mover records each file it is given and returns an empty string. The tests treat
        // that as a move that went through, and they check the moved list.
        sheet->setFileMover([this](const QString& file) {
            moved.append(file);
            return QString();
        });
        sheet->show();
        // Lets the show and layout events run before the tests inspect visibility.
        QTest::qWait(20);
        return sheet;
    }

    TestSupport::ScopedTestRoot root;
    QString folder;
    std::unique_ptr<CorvaleDocument> document;
    QStringList errors;
    QStringList moved;
};

TEST_F(ShortsSheetTest, withoutCameraVideoThereIsNoPickerAndEveryRowExportsAnAudiogram) {
    struct Case {
        const char* name;
        bool video;
        bool saved;
    };
    // An unsaved document with a video track behaves exactly like no video at all: audiogram only,
    // and the picker hidden.
    for (const Case& c :
         QList<Case>{{"no video track", false, true}, {"a video but no package", true, false}}) {
        SCOPED_TRACE(c.name);
        makeDocument(c.video, c.saved);
        auto sheet = open();
        EXPECT_FALSE(sheet->hasVideo());
        EXPECT_EQ(sheet->kind(), ShortsSheet::ShortKind::audiogram);
        EXPECT_FALSE(sheet->kindPicker()->isVisible());
        ASSERT_FALSE(sheet->candidates().isEmpty());
        // The sheet lists at most six candidates, with one row button per candidate.
        EXPECT_LE(sheet->candidates().size(), 6);
        EXPECT_EQ(sheet->rowButtons().size(), sheet->candidates().size());
        EXPECT_EQ(sheet->rowSymbol(), "square.and.arrow.up.circle.fill");
    }
}

TEST_F(ShortsSheetTest, withCameraVideoThePickerStartsOnVideoAndSwitchesTheTextAndIcons) {
    makeDocument(true);
    auto sheet = open();
    EXPECT_TRUE(sheet->kindPicker()->isVisible());
    EXPECT_EQ(sheet->kind(), ShortsSheet::ShortKind::video);
    EXPECT_EQ(sheet->kindDescription()->text(),
              "収録した映像を 9:16 に切り出します(フォーカス枠・カメラ切替・テロップも反映)");
    EXPECT_EQ(sheet->rowSymbol(), "video.badge.checkmark");
    // Clicking the audiogram button switches the kind, its description and the row icon together.
    sheet->findChild<QAbstractButton*>("kindAudiogram")->click();
    EXPECT_EQ(sheet->kind(), ShortsSheet::ShortKind::audiogram);
    EXPECT_EQ(sheet->kindDescription()->text(), "音声波形のビジュアライザ(字幕付き)で書き出します");
    EXPECT_EQ(sheet->rowSymbol(), "square.and.arrow.up.circle.fill");
    // The video taken out while the sheet is open: the picker goes.
    document->mutate(nullptr, [](CorvaleProject& p) { p.videoTracks.clear(); });
    // The sheet follows document changes: removing the tracks hides the picker without reopening
    // the sheet.
    EXPECT_FALSE(sheet->kindPicker()->isVisible());
}

TEST_F(ShortsSheetTest, nothingFoundShowsTheEmptyTextsAndNoPicker) {
    makeDocument(true);
    // Two blocks leave 10 s of speech, shorter than the 20 s minimum the empty text names, so the
    // list is empty.
    document->mutate(nullptr, [](CorvaleProject& p) { p.blocks.resize(2); });
    auto sheet = open();
    EXPECT_TRUE(sheet->candidates().isEmpty());
    EXPECT_TRUE(sheet->findChild<QLabel*>("emptyText")->isVisible());
    EXPECT_EQ(sheet->findChild<QLabel*>("emptyText")->text(),
              "盛り上がりそうな 20〜60 秒の候補が見つかりませんでした。");
    EXPECT_EQ(sheet->findChild<QLabel*>("emptyHint")->text(), "キーワード強調を設定すると精度が上がります。");
    EXPECT_FALSE(sheet->kindPicker()->isVisible());
}

TEST_F(ShortsSheetTest, aClickOnARowExportsItWithTheOverlayThenOffersTheFile) {
    makeDocument(true);
    auto sheet = open();
    ASSERT_FALSE(sheet->rowButtons().isEmpty());
    QSemaphore release;
    std::optional<ShortsSheet::ExportRequest> seen;
    const QString output = folder + "/short.mp4";
    // The scripted exporter records its request, reports 0.37 and then blocks on the semaphore.
    // The test thread keeps running meanwhile, so the exporter runs off the GUI thread and the
    // test decides when it ends.
    sheet->setExporter([&](const ShortsSheet::ExportRequest& request,
                           const std::function<void(double)>& progress, const std::atomic<bool>*) {
        seen = request;
        progress(0.37);
        release.acquire();
        QFile(output).open(QIODevice::WriteOnly);
        return output;
    });
    QSignalSpy finished(sheet.get(), &ShortsSheet::exportFinished);
    sheet->rowButtons()[0]->click();
    EXPECT_TRUE(sheet->isExporting());
    EXPECT_TRUE(sheet->overlay()->isVisible());
    EXPECT_FALSE(sheet->rowButtons()[0]->isEnabled());
    EXPECT_FALSE(sheet->kindPicker()->isEnabled());
    // Progress reaches the sheet asynchronously, so the test polls for it instead of reading it
    // straight away.
    ASSERT_TRUE(waitFor([&] { return sheet->progress() == 0.37; }));
    EXPECT_EQ(sheet->overlayText()->text(), "ショート動画を書き出し中… 37%");
    sheet->rowButtons()[1]->click(); // ignored while one runs
    // Closing stays possible while an export runs.
    EXPECT_TRUE(sheet->closeButton()->isEnabled());
    // Lets the exporter create the output file and return its path.
    release.release();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished[0][0].toString(), output);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->candidate.id, sheet->candidates()[0].id);
    EXPECT_EQ(seen->kind, ShortsSheet::ShortKind::video);
    EXPECT_EQ(seen->packagePath, document->packagePath());
    // The finished path is handed to the file mover exactly once.
    EXPECT_EQ(moved, QStringList{output});
    EXPECT_FALSE(sheet->overlay()->isVisible());
    EXPECT_TRUE(sheet->rowButtons()[0]->isEnabled());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ShortsSheetTest, failuresAreToldWithTheirPrefixAndTheListStaysUsable) {
    makeDocument(false);
    {
        // With no audio path the click is refused at once with the save-first message, and no
        // export starts. This scoped sheet is destroyed before the next one opens.
        auto unsaved = open(std::nullopt);
        unsaved->rowButtons()[0]->click();
        EXPECT_EQ(errors, QStringList{"先にプロジェクトを保存してください"});
        EXPECT_FALSE(unsaved->isExporting());
    }
    errors.clear();
    auto sheet = open();
    QSignalSpy finished(sheet.get(), &ShortsSheet::exportFinished);
    // The sheet runs the short clip engine unless told otherwise: a recording that is not there fails.
    sheet->rowButtons()[0]->click();
    // A failed export still ends with exportFinished, so waiting on that signal works for both
    // outcomes.
    ASSERT_TRUE(finished.wait(20000));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(ShortsSheet::exportFailedPrefix)) << errors[0].toStdString();
    EXPECT_TRUE(moved.isEmpty());
    errors.clear();
    // A thrown DomainError is reported as the short-export prefix followed by the error's own
    // message. The overlay then goes and the rows are enabled again.
    sheet->setExporter([](const ShortsSheet::ExportRequest&, const std::function<void(double)>&,
                          const std::atomic<bool>*) -> QString {
        throw DomainError(ErrorDomains::corvale, 3, QStringLiteral("音声を読めません"));
    });
    sheet->rowButtons()[0]->click();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(errors, QStringList{"ショートの書き出しに失敗: 音声を読めません"});
    EXPECT_FALSE(sheet->overlay()->isVisible());
    EXPECT_TRUE(sheet->rowButtons()[0]->isEnabled());
    EXPECT_TRUE(moved.isEmpty());

    // A finished short whose move fails: the message says where the file still is.
    errors.clear();
    const QString output = folder + "/short.mp4";
    sheet->setExporter([&](const ShortsSheet::ExportRequest&, const std::function<void(double)>&,
                           const std::atomic<bool>*) { return output; });
    // The error names the mover's failure first, then a line break, then the path where the
    // finished file was left.
    sheet->setFileMover([](const QString&) -> QString {
        throw DomainError(ErrorDomains::corvale, 1, QStringLiteral("書き込めません"));
    });
    sheet->rowButtons()[0]->click();
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("保存に失敗: 書き込めません\n")) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(output));
}

TEST_F(ShortsSheetTest, aRowShowsTheTitleOrHighlightAndTheStartAndLength) {
    makeDocument(false);
    auto sheet = open();
    ASSERT_FALSE(sheet->candidates().isEmpty());
    const ShortCandidate& first = sheet->candidates()[0];
    const QString time = sheet->rowButtons()[0]->findChild<QLabel*>("shortTime")->text();
    // The time label is the candidate's start within the output as a timecode, a separator, and
    // the duration rounded to whole seconds. A candidate without a title shows the fallback word
    // instead.
    EXPECT_EQ(time, ShortsSheet::timecode(first.outputStart) + " ・ " +
                        QString::asprintf("%.0f", first.duration) + "秒");
    const QString title = sheet->rowButtons()[0]->findChild<QLabel*>("shortTitle")->text();
    EXPECT_EQ(title, first.title.isEmpty() ? QStringLiteral("ハイライト") : first.title);
}

} // namespace
