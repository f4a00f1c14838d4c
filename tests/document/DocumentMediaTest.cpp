/*
 * Checks how CorvaleDocument brings media into a package and keeps its files consistent with the
 * project and its undo history: audio and video imports with numbered names, audio staged in a
 * temporary folder before the first save, design, foreground and band images, and show templates.
 * Failure paths are covered too: a missing source, a failed first save or autosave, operations
 * that need a saved package, and stored names or symbolic links that lead out of the package. The
 * fixture writes source files into a temporary folder and gets documents that already have a
 * package path from DocumentTestSupport.
 */
#include "DocumentTestSupport.h"
#include "Fixtures.h"
#include "document/CorvaleDocument.h"
#include "document/DocumentErrors.h"
#include "document/PackageFiles.h"

#include <QImage>
#include <QSignalSpy>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace document_media_test {

using namespace DocumentTestSupport;

namespace {

class DocumentMediaTest : public ::testing::Test {
protected:
    TestSupport::ScopedTestRoot root;
    QString folder = TestSupport::makeTemporaryFolder("media");

    // The default name is "Show"; tests that need two documents pass distinct names.
    std::unique_ptr<CorvaleDocument> savedDocument(const QString& name = "Show") {
        return DocumentTestSupport::savedDocument(folder, name);
    }

    // EXPECT_TRUE rather than ASSERT_TRUE, because gtest's ASSERT macros only work in functions
    // returning void; a failed write is recorded and the path is returned anyway.
    QString wav(const QString& name, int channels = 2, int rate = 48000) {
        const QString path = folder + "/" + name;
        EXPECT_TRUE(Fixtures::sineWav(path, channels, 0.3, rate));
        return path;
    }

    // An 8 by 8 image of one colour, so a later check can read pixel (0, 0) to tell which stored
    // file it is.
    QString png(const QString& name, QColor colour = Qt::red) {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(colour);
        const QString path = folder + "/" + name;
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // A void static helper so that ASSERT_TRUE may be used; it fails the test when
    // Fixtures::waitFor returns false.
    template <typename T> static void await(const QFuture<T>& future) {
        ASSERT_TRUE(Fixtures::waitFor(future));
    }
};

} // namespace

TEST_F(DocumentMediaTest, importedAudioGetsNumberedNamesAndKeepsItsFileAfterUndo) {
    auto document = savedDocument();
    QUndoStack stack;
    const QString talk = wav("talk.wav", 2);
    // Three imports of the same file: the first keeps its name and later ones get -2, -3 before
    // the extension.
    for (int i = 0; i < 3; ++i) {
        document->importAudio(talk, TrackKind::mic, "声", &stack);
    }
    QStringList names;
    for (const Track& t : document->project().tracks) {
        names << t.fileName;
        EXPECT_EQ(t.channelCount, 2);
        EXPECT_EQ(t.name, "声");
    }
    EXPECT_EQ(names, (QStringList{"talk.wav", "talk-2.wav", "talk-3.wav"}));

    // Undo removes the last track but not its copied file, so the next import skips talk-3.wav on
    // disk and takes talk-4.wav.
    stack.undo();
    EXPECT_EQ(document->project().tracks.size(), 2);
    EXPECT_TRUE(QFile::exists(document->packagePath() + "/Audio/talk-3.wav"));
    document->importAudio(talk, TrackKind::mic, "声", &stack);
    EXPECT_EQ(document->project().tracks.last().fileName, "talk-4.wav");

    // A name without extension is numbered without a trailing full stop; a file that is no audio has no
    // channel count and is imported all the same.
    writeFile(folder + "/take", "not audio");
    document->importAudio(folder + "/take", TrackKind::mic, "t", nullptr);
    document->importAudio(folder + "/take", TrackKind::mic, "t", nullptr);
    EXPECT_EQ(document->project().tracks.last().fileName, "take-2");
    EXPECT_FALSE(document->project().tracks.last().channelCount.has_value());
    // The contents are copied unchanged, as the read-back of take-2 shows.
    EXPECT_EQ(readFile(document->packagePath() + "/Audio/take-2"), "not audio");
}

TEST_F(DocumentMediaTest, audioAddedBeforeTheFirstSaveIsStagedAndMovesInAtTheSave) {
    CorvaleDocument document;
    const QString talk = wav("talk.wav", 1);
    document.importAudio(talk, TrackKind::mic, "talk", nullptr);
    document.importAudio(talk, TrackKind::mic, "talk", nullptr);
    // Listed in string order: "-" sorts before ".", so talk-2.wav comes before talk.wav.
    EXPECT_EQ(document.audioFiles(), (QStringList{"talk-2.wav", "talk.wav"}));
    const auto staged = document.audioFilePath("talk.wav");
    ASSERT_TRUE(staged.has_value());
    // Before any save the copies live under AppPaths::temporaryFolder(), and audioFilePath points
    // there.
    EXPECT_TRUE(staged->startsWith(AppPaths::temporaryFolder()));

    document.saveAs(folder + "/Later.corvale");
    EXPECT_EQ(QDir(folder + "/Later.corvale/Audio").entryList(QDir::Files),
              (QStringList{"talk-2.wav", "talk.wav"}));
    // After saveAs the staged files sit in the package's Audio folder, the staging folder itself
    // is gone, and audioFilePath now resolves into the package.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(*staged).absolutePath()));
    EXPECT_EQ(document.audioFilePath("talk.wav"), folder + "/Later.corvale/Audio/talk.wav");
    auto reopened = CorvaleDocument::open(folder + "/Later.corvale");
    EXPECT_EQ(reopened->project().tracks.size(), 2);
}

TEST_F(DocumentMediaTest, aFirstSaveThatFailsKeepsTheStagedAudio) {
    CorvaleDocument document;
    document.setAutosaveDelay(0);
    const QString talk = wav("talk.wav", 1);
    document.importAudio(talk, TrackKind::mic, "talk", nullptr);
    document.importAudio(talk, TrackKind::mic, "talk", nullptr);
    // The second staged file fails to move in (it stands for a full disk).
    PackageFiles::setBeforeRenameHookForTesting([](const QString& destination) {
        if (destination.endsWith("talk-2.wav")) {
            throw DocumentErrors::file(DocumentErrors::FileCode::copyFailed,
                                       QStringLiteral("コピーできませんでした。"));
        }
    });
    EXPECT_THROW(
        {
            try {
                document.saveAs(folder + "/Later.corvale");
            } catch (...) {
                // The hook is cleared before rethrowing so a failure leaves no hook behind; it is
                // cleared again below for the case where nothing was thrown.
                PackageFiles::setBeforeRenameHookForTesting({});
                throw;
            }
        },
        DomainError);
    PackageFiles::setBeforeRenameHookForTesting({});
    // The failed first save leaves the document without a path, and both names still resolve to
    // existing files, so a retry can move them in.
    EXPECT_TRUE(document.packagePath().isEmpty());
    for (const QString& name : {QStringLiteral("talk.wav"), QStringLiteral("talk-2.wav")}) {
        const auto path = document.audioFilePath(name);
        ASSERT_TRUE(path.has_value());
        EXPECT_TRUE(QFileInfo(*path).isFile()) << name.toStdString();
    }
    document.saveAs(folder + "/Later.corvale");
    EXPECT_EQ(QDir(folder + "/Later.corvale/Audio").entryList(QDir::Files),
              (QStringList{"talk-2.wav", "talk.wav"}));
}

TEST_F(DocumentMediaTest, aFailedAutosaveIsReportedAndTheDocumentStaysChanged) {
    auto document = savedDocument("Auto");
    document->setAutosaveDelay(20);
    QSignalSpy failed(document.get(), &CorvaleDocument::autosaveFailed);
    // The package was replaced by a plain file behind the document's back.
    PackageFiles::removeTree(document->packagePath());
    writeFile(document->packagePath(), "in the way");
    document->mutate(nullptr, [](CorvaleProject& p) { p.showTheme = "x"; });
    // autosaveFailed carries a message as its first argument; the document stays modified and the
    // blocking file keeps its contents.
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_FALSE(failed.first().first().toString().isEmpty());
    EXPECT_TRUE(document->isModified());
    EXPECT_EQ(readFile(document->packagePath()), "in the way");
}

TEST_F(DocumentMediaTest, failedImportLeavesProjectAndFolderUntouched) {
    auto document = savedDocument();
    const DomainError error =
        errorOf([&] { document->importAudio(folder + "/missing.wav", TrackKind::mic, "x", nullptr); });
    EXPECT_EQ(error.domain(), DocumentErrors::fileDomain);
    EXPECT_TRUE(document->project().tracks.isEmpty());
    EXPECT_TRUE(QDir(document->packagePath() + "/Audio").entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(DocumentMediaTest, videoImportNumbersNamesReadsThePictureSizeAndReplacesOrAppends) {
    auto document = savedDocument();
    QUndoStack stack;
    const QString clip = folder + "/clip.mp4";
    ASSERT_TRUE(Fixtures::movie(clip, 320, 240, true));

    // Both started at once: they run one after the other and never share a name.
    auto first = document->importVideo(clip, 1.5, std::nullopt, true, &stack);
    auto second = document->importVideo(clip, 0, QStringLiteral("サブ"), true, &stack);
    await(first);
    await(second);
    EXPECT_EQ(first.result().fileName, "clip.mp4");
    EXPECT_EQ(first.result().name, "clip");
    EXPECT_EQ(first.result().offset, 1.5);
    // Width and height come from the movie itself, 320 by 240 as written by Fixtures::movie.
    EXPECT_EQ(first.result().width, 320);
    EXPECT_EQ(first.result().height, 240);
    EXPECT_EQ(second.result().fileName, "clip-2.mp4");
    EXPECT_EQ(document->project().videoTracks.size(), 2);
    EXPECT_EQ(document->videoFiles(), (QStringList{"clip-2.mp4", "clip.mp4"}));

    // An audio-only file is added with no size; append false leaves only the new track.
    const QString sound = wav("sound.wav");
    auto third = document->importVideo(sound, 0, std::nullopt, false, &stack);
    await(third);
    ASSERT_EQ(document->project().videoTracks.size(), 1);
    EXPECT_EQ(document->project().videoTracks.first().width, 0);
    EXPECT_EQ(document->project().videoTracks.first().height, 0);

    // Undo takes the reference away; the file stays and still blocks its name.
    stack.undo();
    // Undo of the replacing import brings back the two tracks it replaced.
    EXPECT_EQ(document->project().videoTracks.size(), 2);
    EXPECT_TRUE(QFile::exists(document->packagePath() + "/Video/sound.wav"));
}

TEST_F(DocumentMediaTest, operationsThatNeedASavedPackageRefuseWithTheirCodes) {
    CorvaleDocument document;
    const QString image = png("photo.png");
    struct Case {
        int code;
        std::function<void()> run;
    };
    // Each listed operation refuses on an unsaved document with domain corvale, its own code from
    // 20 to 24 and one shared message, and the project stays the default.
    const Case cases[] = {
        {20, [&] { document.importVideo(image, 0, std::nullopt, true, nullptr); }},
        {21,
         [&] { document.importDesignImage(image, CorvaleDocument::DesignImageRole::background, nullptr); }},
        {22,
         [&] {
             document.writeDesignImageData("png", CorvaleDocument::DesignImageRole::foreground, nullptr);
         }},
        {23, [&] { document.addForegroundItem(image, nullptr); }},
        {24, [&] { document.importTelopBandImage(image, CorvaleDocument::BandStyle::captions, nullptr); }},
    };
    for (const auto& c : cases) {
        const DomainError e = errorOf(c.run);
        EXPECT_EQ(e.domain(), ErrorDomains::corvale);
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ(e.localizedDescription(), QStringLiteral("先にプロジェクトを保存してください"));
    }
    EXPECT_EQ(document.project(), CorvaleProject());
}

TEST_F(DocumentMediaTest, replacingADesignImageKeepsFilesTheUndoHistoryStillNeeds) {
    auto document = savedDocument();
    const QString design = document->packagePath() + "/Design";
    using Role = CorvaleDocument::DesignImageRole;

    // Without undo history an older file of the role goes.
    EXPECT_EQ(document->importDesignImage(png("photo.JPG"), Role::background, nullptr), "bg.jpg");
    EXPECT_EQ(document->importDesignImage(png("pic.png"), Role::background, nullptr), "bg.png");
    EXPECT_EQ(QDir(design).entryList(QDir::Files), QStringList{"bg.png"});
    EXPECT_EQ(document->project().videoDesign.backgroundImageName, "bg.png");

    // With undo history the replaced file stays, so that undo finds its image again.
    QUndoStack stack;
    const QString next = document->importDesignImage(png("blue.png", Qt::blue), Role::background, &stack);
    // bg.png must stay for the undo step, so the new file takes the next free name, bg-2.png.
    EXPECT_EQ(next, "bg-2.png");
    EXPECT_EQ(QDir(design).entryList(QDir::Files), (QStringList{"bg-2.png", "bg.png"}));
    stack.undo();
    EXPECT_EQ(document->project().videoDesign.backgroundImageName, "bg.png");
    // The red pixel proves undo points at the original file, not the blue one.
    EXPECT_TRUE(QImage(design + "/bg.png").pixelColor(0, 0) == QColor(Qt::red));

    // A failed copy leaves the reference and its file in place.
    EXPECT_THROW(document->importDesignImage(folder + "/missing.png", Role::background, &stack), DomainError);
    EXPECT_EQ(document->project().videoDesign.backgroundImageName, "bg.png");
    EXPECT_TRUE(QFile::exists(design + "/bg.png"));
    // Hidden files are listed too, so the failed copy left no temporary file behind.
    EXPECT_EQ(QDir(design).entryList(QDir::Files | QDir::Hidden), (QStringList{"bg-2.png", "bg.png"}));

    // Writing frame data, then removing it with undo: the file stays until nothing refers to it.
    EXPECT_EQ(document->writeDesignImageData("PNGDATA", Role::foreground, &stack), "frame.png");
    document->removeDesignImage(Role::foreground, &stack);
    EXPECT_FALSE(document->project().videoDesign.frameImageName.has_value());
    EXPECT_TRUE(QFile::exists(design + "/frame.png"));
    stack.undo();
    EXPECT_EQ(document->project().videoDesign.frameImageName, "frame.png");
    // Once the stack is cleared no step refers to frame.png, and removal without a stack deletes
    // it.
    stack.clear();
    document->removeDesignImage(Role::foreground, nullptr);
    EXPECT_FALSE(QFile::exists(design + "/frame.png"));

    // Removing when nothing is set still makes a step and touches no file.
    const int before = stack.count();
    document->removeDesignImage(Role::foreground, &stack);
    EXPECT_EQ(stack.count(), before + 1);
}

TEST_F(DocumentMediaTest, foregroundItemsAndBandImages) {
    auto document = savedDocument();
    QUndoStack stack;
    // logo.PNG gives a generated item- name ending in lowercase .png.
    const OverlayItem item = document->addForegroundItem(png("logo.PNG"), &stack);
    EXPECT_TRUE(item.imageName.startsWith("item-"));
    EXPECT_TRUE(item.imageName.endsWith(".png"));
    // The default placement is centred: 0.34 + 0.32 = 0.66, leaving 0.34 on each side, with full
    // crop, contain fit, full opacity and no rotation.
    EXPECT_EQ(item.placement.dest, (NormRect{0.34, 0.34, 0.32, 0.32}));
    EXPECT_EQ(item.placement.crop, NormRect::full());
    EXPECT_TRUE(item.placement.contain);
    EXPECT_EQ(item.opacity, 1.0);
    EXPECT_EQ(item.rotation, 0.0);
    const QString file = document->packagePath() + "/Design/" + item.imageName;
    document->removeForegroundItem(item.id, &stack);
    EXPECT_TRUE(document->project().videoDesign.foregroundItems.isEmpty());
    // The removal's undo step still refers to the file, so it stays for the undo.
    EXPECT_TRUE(QFile::exists(file));
    stack.undo();
    ASSERT_EQ(document->project().videoDesign.foregroundItems.size(), 1);
    // Without a step nothing refers to it any more.
    document->removeForegroundItem(item.id, nullptr);
    // The removal just above leaves the file, since the stack's steps still name it; after
    // clear(), the repeated removal deletes it even though the item is already gone.
    stack.clear();
    document->removeForegroundItem(item.id, nullptr);
    EXPECT_FALSE(QFile::exists(file));

    const QString band =
        document->importTelopBandImage(png("band"), CorvaleDocument::BandStyle::topicTitle, nullptr);
    EXPECT_TRUE(band.startsWith("band-"));
    EXPECT_TRUE(band.endsWith(".png"));
    EXPECT_EQ(document->project().videoDesign.topicTitle.style.bandImageName, band);
    document->removeTelopBandImage(CorvaleDocument::BandStyle::topicTitle, nullptr);
    EXPECT_FALSE(QFile::exists(document->packagePath() + "/Design/" + band));
}

TEST_F(DocumentMediaTest, storedDesignNamesOutsideTheFolderAreNeverFollowed) {
    auto document = savedDocument();
    const QString victim = folder + "/victim.png";
    writeFile(victim, "keep me");
    // A stored name climbing out with ../ is never resolved: designImagePath gives no path,
    // removal leaves the outside file alone, and the captured look has no background image.
    document->mutate(nullptr,
                     [](CorvaleProject& p) { p.videoDesign.backgroundImageName = "../../victim.png"; });
    EXPECT_FALSE(document->designImagePath(document->project().videoDesign.backgroundImageName).has_value());
    document->removeDesignImage(CorvaleDocument::DesignImageRole::background, nullptr);
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_FALSE(document->captureShowTemplate().backgroundImage.has_value());
}

TEST_F(DocumentMediaTest, mediaThatLinkOutOfThePackageAreNeitherListedNorReadNorWrittenThrough) {
    const QString outside = folder + "/outside";
    writeFile(outside + "/audio/take.wav", "someone else's take");
    writeFile(outside + "/video/cam.mov", "someone else's film");
    writeFile(outside + "/secret.png", "someone else's picture");
    const QString path = makePackage(folder + "/Linked.corvale", "{}", {"Design/own.png"});
    // "Audio" and "Video" lead out whole; in "Design", one file does.
    ASSERT_TRUE(QFile::link(outside + "/audio", path + "/Audio"));
    ASSERT_TRUE(QFile::link(outside + "/video", path + "/Video"));
    ASSERT_TRUE(QFile::link(outside + "/secret.png", path + "/Design/bg.png"));

    // Listing skips the linked Audio and Video folders and the linked bg.png, while the real
    // own.png in Design is still listed.
    auto document = CorvaleDocument::open(path);
    EXPECT_TRUE(document->audioFiles().isEmpty());
    EXPECT_TRUE(document->videoFiles().isEmpty());
    EXPECT_FALSE(document->hasVideoFolder());
    EXPECT_EQ(document->designFiles(), QStringList{"own.png"});

    // The project is made to name the linked files, so the checks below show those names resolve
    // to no path.
    document->mutate(nullptr, [](CorvaleProject& p) {
        Track track;
        track.fileName = "take.wav";
        p.tracks.append(track);
        p.videoDesign.backgroundImageName = "bg.png";
    });
    EXPECT_FALSE(document->audioFilePath("take.wav").has_value());
    EXPECT_FALSE(document->designImagePath(QStringLiteral("bg.png")).has_value());
    EXPECT_FALSE(document->captureShowTemplate().backgroundImage.has_value());
    // Reading the recording is refused with the operations' own errors.
    const DomainError flatten = errorOf([&] { document->flattenChannels(nullptr); });
    EXPECT_EQ(flatten.code(), 41);
    EXPECT_EQ(flatten.localizedDescription(), QStringLiteral("先にプロジェクトを保存してください(Ctrl+S)。"));
    // Each refusal carries its operation's code: 41 for flattening and 31 for denoising.
    EXPECT_EQ(errorOf([&] { document->applyDenoise(0.5, std::nullopt, std::nullopt, nullptr); }).code(), 31);

    // Nothing is written through a link either: not by an import, not by a save.
    EXPECT_THROW(document->importAudio(wav("talk.wav"), TrackKind::mic, "talk", nullptr), DomainError);
    EXPECT_THROW(document->importVideo(wav("clip.wav"), 0, std::nullopt, true, nullptr), DomainError);
    // The failed imports add no track; the one track is the one set by mutate above.
    EXPECT_EQ(document->project().tracks.size(), 1);
    // After the save the outside folders and file hold exactly what they held before.
    document->save();
    EXPECT_EQ(QDir(outside + "/audio").entryList(QDir::Files), QStringList{"take.wav"});
    EXPECT_EQ(QDir(outside + "/video").entryList(QDir::Files), QStringList{"cam.mov"});
    EXPECT_EQ(readFile(outside + "/secret.png"), "someone else's picture");

    // A copy elsewhere takes along only what is inside the package.
    document->saveAs(folder + "/Copy.corvale");
    // saveAs copies only real package content: an empty Audio folder, no Video folder and only
    // own.png in Design.
    EXPECT_TRUE(QDir(folder + "/Copy.corvale/Audio").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder + "/Copy.corvale/Video"));
    EXPECT_EQ(QDir(folder + "/Copy.corvale/Design").entryList(QDir::Files), QStringList{"own.png"});
}

TEST_F(DocumentMediaTest, templatesCarryTheLookAndLeaveTheRestOfTheProject) {
    auto source = savedDocument("Source");
    source->importDesignImage(png("bg.png", Qt::green), CorvaleDocument::DesignImageRole::background,
                              nullptr);
    source->mutate(nullptr, [](CorvaleProject& p) {
        p.videoDesign.emphasisScale = 1.8;
        p.videoExport.captions = false;
    });
    // The captured look carries design and export settings plus the background image; no frame
    // image was set, so none is captured.
    const CorvaleDocument::ShowLook look = source->captureShowTemplate();
    ASSERT_TRUE(look.backgroundImage.has_value());
    EXPECT_FALSE(look.frameImage.has_value());

    // A look without images applies to a document that was never saved.
    CorvaleDocument unsaved;
    CorvaleDocument::ShowLook plain = look;
    plain.backgroundImage.reset();
    unsaved.applyShowTemplate(plain, nullptr);
    EXPECT_EQ(unsaved.project().videoDesign.emphasisScale, 1.8);
    EXPECT_FALSE(unsaved.project().videoDesign.backgroundImageName.has_value());

    auto target = savedDocument("Target");
    target->importAudio(wav("talk.wav"), TrackKind::mic, "talk", nullptr);
    target->writeDesignImageData("old frame", CorvaleDocument::DesignImageRole::foreground, nullptr);
    const auto tracks = target->project().tracks;
    // Applying keeps the target's tracks, copies the design and export settings and the background
    // image, and clears the frame the look lacks, deleting its file since no stack holds it, so
    // Design ends with bg.png only.
    target->applyShowTemplate(look, nullptr);
    EXPECT_EQ(target->project().tracks, tracks);
    EXPECT_EQ(target->project().videoDesign.emphasisScale, 1.8);
    EXPECT_FALSE(target->project().videoExport.captions);
    EXPECT_EQ(target->project().videoDesign.backgroundImageName, "bg.png");
    EXPECT_FALSE(target->project().videoDesign.frameImageName.has_value());
    EXPECT_EQ(QDir(target->packagePath() + "/Design").entryList(QDir::Files), QStringList{"bg.png"});
}

} // namespace document_media_test
