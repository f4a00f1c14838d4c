// An English show from start to end through the application, as a user takes it: a talk spoken by espeak-ng
// is imported into a new project, transcribed on this computer, one block is deleted and another split
// between two words, then the show leaves as M4A, as SRT captions and as a captioned video of a camera file.
// Each file is measured with ffprobe against the edited programme, and the captions keep the words apart.

#include "EditorFixture.h"
#include "VideoFixture.h"
#include "audio/AudioFileReader.h"
#include "audio/PlaybackEngine.h"
#include "document/CorvaleDocument.h"
#include "editor/EditorController.h"
#include "editor/blocks/views/BlockListView.h"
#include "model/EditedTimeline.h"
#include "model/VideoExportOptions.h"
#include "platform/AudioDevices.h"
#include "shell/views/AppHomeView.h"
#include "shell/views/CorvaleApp.h"
#include "support/SpokenSpeech.h"
#include "support/TestSupport.h"
#include "workspace/EditorVideoActions.h"
#include "workspace/views/EditorWindow.h"
#include "workspace/views/ProjectView.h"
#include "workspace/views/TransportBar.h"
#include "workspace/views/VideoExportOptionsSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace english_show_end_to_end_test {

namespace {

using VideoFixture::waitFor;

// The length of a media file as ffprobe reads its container.
double probedDuration(const QString& path) {
    QProcess ffprobe;
    ffprobe.start("ffprobe",
                  {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path});
    EXPECT_TRUE(ffprobe.waitForFinished(30000));
    bool ok = false;
    const double seconds = QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed().toDouble(&ok);
    EXPECT_TRUE(ok) << path.toStdString();
    return seconds;
}

// The end of the last cue of a subtitle file as ffprobe reads its packets (its start plus its length).
double lastCueEnd(const QString& path) {
    QProcess ffprobe;
    ffprobe.start("ffprobe",
                  {"-v", "error", "-show_entries", "packet=pts_time,duration_time", "-of", "csv=p=0", path});
    EXPECT_TRUE(ffprobe.waitForFinished(30000));
    double end = -1;
    for (const QString& line :
         QString::fromUtf8(ffprobe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(',');
        if (fields.size() == 2) {
            end = std::max(end, fields[0].toDouble() + fields[1].toDouble());
        }
    }
    return end;
}

// The words of the cue texts of an SRT file, in order (numbers and time lines left out).
QStringList srtWords(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList words;
    bool inText = false;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split('\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            inText = false;
        } else if (line.contains(QStringLiteral("-->"))) {
            inText = true;
        } else if (inText) {
            words.append(line.split(' ', Qt::SkipEmptyParts));
        }
    }
    return words;
}

// The first message box or dialog of this kind with this object name among the windows, or null.
template <class Dialog> Dialog* openDialog(const QString& objectName = {}) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (Dialog* d : top->findChildren<Dialog*>()) {
            if (d->isVisible() && (objectName.isEmpty() || d->objectName() == objectName)) {
                return d;
            }
        }
    }
    return nullptr;
}

QPushButton* buttonNamed(QWidget* box, const QString& name) {
    return box ? box->findChild<QPushButton*>(name) : nullptr;
}

class EnglishShowEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { AudioDevices::setBackend(AudioBackend::virtualDevices); }
    void TearDown() override { AudioDevices::resetBackend(); }

    // A new, empty project in the library (its language is the application's default).
    QString emptyProject(const QString& folder) {
        EditorFixture::installServices();
        CorvaleDocument document;
        document.setAutosaveDelay(0);
        document.saveAs(folder + "/Morning Talk.corvale");
        document.mutate(nullptr, [](CorvaleProject& p) { p.name = QStringLiteral("Morning Talk"); });
        document.save();
        const QString path = document.packagePath();
        document.close();
        return path;
    }

    TestSupport::ScopedTestRoot root;
};

TEST_F(EnglishShowEndToEnd, anImportedEnglishTalkIsTranscribedEditedAndLeavesAtTheEditedLength) {
    const QString folder = TestSupport::makeTemporaryFolder("english-show");
    const QString out = TestSupport::makeTemporaryFolder("saved");
    const QString talk = TestSupport::makeSpeech(
        folder, "talk",
        {"good morning everyone", "today we talk about the weather and the sea", "thank you for listening"},
        1.0, 1.0, 48000, 1);

    CorvaleApp app({false, 0});
    EditorWindow* window = app.openDocument(emptyProject(folder));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->document()->project().transcriptionLanguage, "ja");
    EditorController* controller = window->controller();
    TransportBar* bar = window->projectView()->transportBar();
    QStringList errors;
    QObject::connect(controller, &EditorController::errorOccurred,
                     [&](const QString& m) { errors.append(m); });
    QObject::connect(controller, &EditorController::appErrorRaised,
                     [&](const AppError& e) { errors.append(e.title + ": " + e.cause); });
    // The save panel's part: each offered file is moved into `out`.
    QStringList saved;
    const auto moveToOut = [&](const QString& file) {
        const QString target = QDir(out).filePath(QFileInfo(file).fileName());
        EXPECT_TRUE(QFile::rename(file, target)) << file.toStdString();
        saved.append(target);
        return target;
    };
    bar->setFileMover(moveToOut);

    // Import through the window's own import, then transcribe on this computer.
    window->setImportFileChooser([&] { return talk; });
    emit bar->importRequested();
    ASSERT_EQ(window->document()->project().tracks.size(), 1) << errors.join('\n').toStdString();
    if (!controller->isPipelineRunning()) {
        QMessageBox* choice = bar->showTranscribeChoice();
        QPushButton* onDevice = buttonNamed(choice, "transcribeOnDevice");
        ASSERT_NE(onDevice, nullptr) << "no on-device recogniser offered for this project";
        onDevice->click();
    }
    ASSERT_TRUE(waitFor([&] { return !controller->isPipelineRunning(); }, 180000));
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    const auto speechBlocks = [&] {
        QList<TranscriptBlock> found;
        for (const TranscriptBlock& b : window->document()->project().blocks) {
            if (b.kind == BlockKind::speech && !b.isDeleted) {
                found.append(b);
            }
        }
        return found;
    };
    QList<TranscriptBlock> speech = speechBlocks();
    ASSERT_GE(speech.size(), 2) << "three phrases a second apart";
    for (const TranscriptBlock& b : speech) {
        // Recognised English keeps a space between its words.
        EXPECT_EQ(b.text.split(' ', Qt::SkipEmptyParts).size(), b.words.size()) << b.text.toStdString();
    }

    // Split the block with the most words between its two middle words, where the playhead stops.
    const auto longest = std::max_element(speech.begin(), speech.end(), [](const auto& a, const auto& b) {
        return a.words.size() < b.words.size();
    });
    const TranscriptBlock whole = *longest;
    ASSERT_GE(whole.words.size(), 3) << whole.text.toStdString();
    const qsizetype k = whole.words.size() / 2;
    const SourceTime between((whole.words[k - 1].start + whole.words[k].start) / 2);
    controller->seek(between);
    controller->player()->pause();
    // The clock stands where the user left it, not where playback ran on to.
    controller->player()->seek(
        *EditedTimeline(window->document()->project().blocks).toProgram(whole.id, between));
    controller->splitAtPlayhead();
    const QList<TranscriptBlock>& afterSplit = window->document()->project().blocks;
    const auto first = std::find_if(afterSplit.begin(), afterSplit.end(),
                                    [&](const TranscriptBlock& b) { return b.id == whole.id; });
    ASSERT_NE(first, afterSplit.end());
    ASSERT_NE(first + 1, afterSplit.end());
    const TranscriptBlock left = *first;
    const TranscriptBlock right = *(first + 1);
    EXPECT_DOUBLE_EQ(left.end, whole.words[k].start);
    EXPECT_DOUBLE_EQ(right.start, whole.words[k].start);
    EXPECT_EQ(left.words, whole.words.mid(0, k));
    EXPECT_EQ(right.words, whole.words.mid(k));
    // The halves keep their own words apart and part at the space between them.
    EXPECT_EQ(left.text + " " + right.text, whole.text);
    EXPECT_EQ(left.text.split(' ', Qt::SkipEmptyParts).size(), k) << left.text.toStdString();

    // Delete another speech block as the Delete key does: select it, delete the selection.
    speech = speechBlocks();
    const auto victim = std::find_if(speech.begin(), speech.end(), [&](const TranscriptBlock& b) {
        return b.id != left.id && b.id != right.id;
    });
    ASSERT_NE(victim, speech.end());
    const QUuid deletedID = victim->id;
    window->blockList()->setSelectedID(deletedID);
    window->blockList()->deleteSelected();
    const QList<TranscriptBlock> blocks = window->document()->project().blocks;
    ASSERT_TRUE(std::any_of(blocks.begin(), blocks.end(),
                            [&](const TranscriptBlock& b) { return b.id == deletedID && b.isDeleted; }));

    const EditedTimeline timeline(blocks);
    const double programme = timeline.duration();
    ASSERT_LT(programme, AudioFileReader(talk).duration() - 0.5) << "the deleted block is cut out";
    QStringList keptWords;
    double lastSpeechEnd = 0;
    for (const EditedTimeline::Span& span : timeline.spans()) {
        const TranscriptBlock& b = blocks[span.blockIndex];
        if (b.kind == BlockKind::speech) {
            keptWords.append(b.text.split(' ', Qt::SkipEmptyParts));
            lastSpeechEnd = span.programEnd().seconds();
        }
    }

    // M4A through the export dialog and the finished dialog's "save to file".
    QSignalSpy audioDone(controller, &EditorController::jobFinished);
    QPushButton* m4a = buttonNamed(bar->showExportFormatDialog(), "format-m4a");
    ASSERT_NE(m4a, nullptr);
    m4a->click();
    ASSERT_TRUE(
        waitFor([&] { return !controller->isExporting() && openDialog<QMessageBox>("exportFinished"); }));
    buttonNamed(openDialog<QMessageBox>("exportFinished"), "saveButton")->click();
    ASSERT_EQ(saved.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(saved[0].endsWith(".m4a"));
    EXPECT_NEAR(probedDuration(saved[0]), programme, 0.05);

    // SRT from the tools menu: the cues end where the last kept speech ends, and the words stand apart.
    bar->rebuildToolsMenu();
    bar->menuAction("srtItem")->trigger();
    ASSERT_EQ(saved.size(), 2) << errors.join('\n').toStdString();
    EXPECT_TRUE(saved[1].endsWith(".srt"));
    EXPECT_NEAR(lastCueEnd(saved[1]), lastSpeechEnd, 0.002);
    EXPECT_EQ(srtWords(saved[1]), keptWords);

    // A camera as long as the talk, through the video menu, then the captioned video through its sheet.
    const QString camera = VideoFixture::makeCamera(folder + "/camera.mp4", AudioFileReader(talk).duration());
    bar->setVideoFileChooser([&] { return camera; });
    bar->rebuildToolsMenu();
    QSignalSpy videoJobs(window->videoActions(), &EditorVideoActions::jobFinished);
    bar->menuAction("videoImport")->trigger();
    ASSERT_TRUE(waitFor([&] { return !videoJobs.isEmpty(); }));
    ASSERT_TRUE(videoJobs[0][1].toBool()) << errors.join('\n').toStdString();
    videoJobs.clear();
    bar->rebuildToolsMenu();
    QAction* exportVideo = bar->menuAction("videoExport");
    ASSERT_NE(exportVideo, nullptr);
    ASSERT_TRUE(exportVideo->isEnabled());
    exportVideo->trigger();
    auto* sheet = openDialog<VideoExportOptionsSheet>();
    ASSERT_NE(sheet, nullptr);
    sheet->segment("resolution", int(VideoExportOptions::Resolution::p720))->click();
    ASSERT_TRUE(sheet->captionsToggle()->isChecked());
    sheet->exportButton()->click();
    ASSERT_TRUE(waitFor([&] { return !videoJobs.isEmpty(); }, 180000));
    ASSERT_TRUE(videoJobs[0][1].toBool()) << errors.join('\n').toStdString();
    ASSERT_EQ(saved.size(), 3) << errors.join('\n').toStdString();
    const QString info = VideoFixture::probe(saved[2]);
    EXPECT_TRUE(info.contains("codec_type=video")) << info.toStdString();
    EXPECT_TRUE(info.contains("codec_type=audio")) << info.toStdString();
    // Within a frame at 30 per second and an AAC frame.
    EXPECT_NEAR(probedDuration(saved[2]), programme, 1.0 / 30 + 1024.0 / 48000);

    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    window->document()->save();
    window->close();
}

} // namespace

} // namespace english_show_end_to_end_test
