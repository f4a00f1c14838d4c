// The save dialog: the filter of each kind of file, where it starts (the folder of the last save of that
// kind while it exists, else the caller's folder, else Documents) and what a save remembers.

#include "app/views/SaveDialog.h"

#include "platform/AppPaths.h"
#include "platform/Preferences.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace save_dialog_test {

namespace {

class SaveDialogTest : public ::testing::Test {
protected:
    // Answers the next dialog that opens with `chosen` (a path), as a user typing it would.
    static void answerWith(const QString& chosen) {
        QTimer::singleShot(0, [chosen] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr) << "the save dialog is open";
            dialog->setDirectory(QFileInfo(chosen).absolutePath());
            dialog->selectFile(QFileInfo(chosen).fileName());
            static_cast<QDialog*>(dialog)->accept();
        });
    }

    void SetUp() override { QDir().mkpath(AppPaths::documentsFolder()); }

    TestSupport::ScopedTestRoot root;
};

} // namespace

TEST_F(SaveDialogTest, eachKindIsFilteredByItsOwnType) {
    const std::pair<const char*, const char*> cases[] = {
        {"番組.m4a", "AAC 音声 (*.m4a)"},
        {"字幕.SRT", "SRT 字幕 (*.srt)"},
        {"字幕.vtt", "WebVTT 字幕 (*.vtt)"},
        {"ショート.mp4", "MP4 動画 (*.mp4)"},
        {"/home/a/Library/第3回.corvale", "Zephil Studio プロジェクト (*.corvale)"},
        {"素材.flac", "FLAC ファイル (*.flac)"},
        {"名前だけ", "すべてのファイル (*)"},
    };
    for (const auto& [name, filter] : cases) {
        EXPECT_EQ(SaveDialog::filterFor(QString::fromUtf8(name)), QString::fromUtf8(filter)) << name;
    }
}

TEST_F(SaveDialogTest, theDialogStartsWhereTheLastSaveOfItsKindWent) {
    const QString documents = AppPaths::documentsFolder();
    const QString exports = QDir(root.path()).filePath("書き出し");
    const QString subtitles = QDir(root.path()).filePath("字幕");
    ASSERT_TRUE(QDir().mkpath(exports) && QDir().mkpath(subtitles));

    // Nothing saved yet: Documents, or the folder the caller suggests.
    EXPECT_EQ(SaveDialog::startPath("番組.m4a"), QDir(documents).filePath("番組.m4a"));
    EXPECT_EQ(SaveDialog::startPath(subtitles + "/回.srt"), subtitles + "/回.srt");

    QWidget window;
    window.show();
    answerWith(exports + "/第1回");
    const QString saved = SaveDialog::ask(&window, "保存", "番組.m4a");
    EXPECT_EQ(saved, exports + "/第1回.m4a") << "the kind's suffix is added to a bare name";

    // The next save of that kind starts there, with the kind's filter; other kinds are not moved.
    QFileDialog* next = SaveDialog::make(&window, "保存", "第2回.m4a");
    EXPECT_EQ(QDir(next->directory()).absolutePath(), QDir(exports).absolutePath());
    EXPECT_EQ(next->nameFilters(), QStringList{"AAC 音声 (*.m4a)"});
    EXPECT_EQ(next->acceptMode(), QFileDialog::AcceptSave);
    delete next;
    EXPECT_EQ(SaveDialog::startPath("回.srt"), QDir(documents).filePath("回.srt"));
    EXPECT_EQ(SaveDialog::startPath(subtitles + "/回.m4a"), exports + "/回.m4a")
        << "the last save of the kind comes before the caller's suggestion";

    // A cancelled dialog remembers nothing.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_TRUE(SaveDialog::ask(&window, "保存", "x.srt").isEmpty());
    EXPECT_FALSE(Preferences::shared().stringValue(SaveDialog::folderKeyPrefix + "srt").has_value());

    // The folder has gone since: the dialog starts in Documents again.
    ASSERT_TRUE(QDir(exports).removeRecursively());
    EXPECT_EQ(SaveDialog::startPath("第3回.m4a"), QDir(documents).filePath("第3回.m4a"));
    // Without a Documents folder, the home folder.
    ASSERT_TRUE(QDir(documents).removeRecursively());
    EXPECT_EQ(SaveDialog::startPath("第3回.m4a"), QDir::home().filePath("第3回.m4a"));
}

// A folder that several files of a kind go into (the episode notes): asked for where the last ones went.
TEST_F(SaveDialogTest, theFolderOfAKindIsAskedForWhereItsLastFilesWent) {
    const QString notes = QDir(root.path()).filePath("ノート");
    ASSERT_TRUE(QDir().mkpath(notes));
    QWidget window;
    window.show();
    QString startedIn;
    auto answerFolder = [&startedIn](const QString& folder) {
        QTimer::singleShot(0, [&startedIn, folder] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr) << "the folder dialog is open";
            startedIn = QDir(dialog->directory()).absolutePath();
            dialog->selectFile(folder);
            static_cast<QDialog*>(dialog)->accept();
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the folder was not taken";
                dialog->reject();
            }
        });
    };
    answerFolder(notes);
    EXPECT_EQ(QDir(SaveDialog::askFolder(&window, "保存先", "md")).absolutePath(),
              QDir(notes).absolutePath());
    EXPECT_EQ(startedIn, QDir(AppPaths::documentsFolder()).absolutePath()) << "nothing saved yet: Documents";
    answerFolder(notes);
    SaveDialog::askFolder(&window, "保存先", "md");
    EXPECT_EQ(startedIn, QDir(notes).absolutePath());
    EXPECT_EQ(SaveDialog::startPath("第1回 エピソードノート.md"), notes + "/第1回 エピソードノート.md")
        << "one kind, one remembered folder, whichever dialog saved there";
}

} // namespace save_dialog_test
