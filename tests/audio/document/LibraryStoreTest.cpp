/*
 * Tests LibraryStore, which lists project packages in the library folder and creates, imports and
 * removes them, along with the summary cache that avoids rereading unchanged projects. Scans are
 * asynchronous: refresh starts one, and the fixture's scan and settled wait on scanned() before
 * reading items(). Packages are built on disk with makePackage and writeFile, and their
 * modification times are set with lutimes to fix the listing order. The later tests count project
 * reads through LibrarySummaryCache. They change, restore or damage files, including the summary
 * file stored between runs, to show which changes force a reread.
 */
#include "document/LibraryStore.h"

#include "audio/EngineAudioServices.h"
#include "document/CorvaleDocument.h"
#include "document/DocumentErrors.h"
#include "document/DocumentTestSupport.h"
#include "document/Fixtures.h"
#include "document/LibrarySummaries.h"
#include "document/MediaProbe.h"
#include "document/PackageFiles.h"

#include <gtest/gtest.h>
#include <sys/time.h>

using namespace DocumentTestSupport;

namespace {

class LibraryStoreTest : public ::testing::Test {
protected:
    TestSupport::ScopedTestRoot root;
    ScopedServices services{EngineAudioServices::make()};
    QString sources = TestSupport::makeTemporaryFolder("sources");
    LibraryStore store;

    // Resolved under the scoped test root, so each test starts with its own library folder.
    QString library() const { return AppPaths::libraryFolder(); }

    // Scans and waits until the list is published.
    void scan() {
        store.refresh();
        settled();
    }
    // Waits until no scan of the store is on its way.
    void settled() { ASSERT_TRUE(Fixtures::waitFor(store.scanned())); }

    // Sets both access and modification time to the same whole second; lutimes changes a symbolic
    // link itself rather than its target.
    static void setModified(const QString& path, qint64 secondsSinceEpoch) {
        struct timeval times[2] = {{secondsSinceEpoch, 0}, {secondsSinceEpoch, 0}};
        ASSERT_EQ(::lutimes(QFile::encodeName(path).constData(), times), 0);
    }

    QStringList names() const {
        QStringList out;
        for (const LibraryItem& item : store.items()) {
            out << item.name;
        }
        return out;
    }

    // Only the entries a user would see: no hidden leftovers of a creation.
    QStringList hiddenLeftovers() const {
        return QDir(library()).entryList({".~*"}, QDir::AllEntries | QDir::Hidden);
    }

    template <typename T> static T result(const QFuture<T>& future) {
        EXPECT_TRUE(Fixtures::waitFor(future));
        return QFuture<T>(future).result();
    }

    // Returns the DomainError carried by the future; when nothing is thrown it records a failure
    // and returns an empty error, so the caller's checks still run.
    template <typename T> static DomainError failure(const QFuture<T>& future) {
        EXPECT_TRUE(Fixtures::waitFor(future));
        try {
            QFuture<T>(future).waitForFinished();
        } catch (const DomainError& e) {
            return e;
        }
        ADD_FAILURE() << "no error";
        return DomainError({}, 0, {});
    }
};

} // namespace

TEST_F(LibraryStoreTest, aMissingLibraryScansEmptyAndExistsAfterwards) {
    // The library folder does not exist until the first scan creates it.
    EXPECT_FALSE(QFileInfo::exists(library()));
    scan();
    EXPECT_TRUE(store.items().isEmpty());
    EXPECT_TRUE(QFileInfo(library()).isDir());
    EXPECT_EQ(store.uneditedCount(), 0);
}

TEST_F(LibraryStoreTest, scanKeepsPackagesAndDerivesTheirFacts) {
    QDir().mkpath(library());
    // Neither a loose file nor a package with the upper-case extension "Upper.Corvale" is listed,
    // but a plain file ending in ".corvale" is, as the expected order shows.
    writeFile(library() + "/notes.txt", "x");
    makePackage(library() + "/Upper.Corvale", "{}");
    writeFile(library() + "/Plain.corvale", "a plain file");
    // Recorded names two tracks in its project but has no files in Audio, and it is still expected
    // to have audio.
    makePackage(
        library() + "/Recorded.corvale",
        R"({"tracks":[{"id":"6F1B1B1B-1B1B-4B1B-9B1B-1B1B1B1B1B1B","name":"a","fileName":"a.wav","kind":"mic","isMuted":false,"gain":1},{"id":"7F1B1B1B-1B1B-4B1B-9B1B-1B1B1B1B1B1B","name":"b","fileName":"b.wav","kind":"mic","isMuted":false,"gain":1}]})");
    makePackage(library() + "/Edited.corvale",
                R"({"blocks":[{"start":0,"end":1,"text":"a","words":[],"isDeleted":true,"kind":"speech"}]})",
                {"Audio/take.wav"});
    // An upper-case ".WAV" counts as audio and a text file in Audio does not; Broken's project is
    // not JSON, yet its m4a take gives it audio.
    makePackage(library() + "/Take.corvale", "{}", {"Audio/take.WAV"});
    makePackage(library() + "/Readme.corvale", "{}", {"Audio/readme.txt"});
    makePackage(library() + "/Broken.corvale", "not json", {"Audio/x.m4a"});
    // Each entry is a minute older than the one before, from Recorded (newest) to Plain (oldest),
    // and the list must come out newest first.
    const qint64 base = 1'700'000'000;
    const QStringList order{"Recorded", "Edited", "Take", "Readme", "Broken", "Plain"};
    for (int i = 0; i < order.size(); ++i) {
        setModified(library() + "/" + order[i] + ".corvale", base - i * 60);
    }

    scan();
    EXPECT_EQ(names(), order);
    struct Expected {
        int blocks;
        bool audio;
    };
    const QMap<QString, Expected> expected{{"Recorded", {0, true}}, {"Edited", {1, true}},
                                           {"Take", {0, true}},     {"Readme", {0, false}},
                                           {"Broken", {0, true}},   {"Plain", {0, false}}};
    for (const LibraryItem& item : store.items()) {
        EXPECT_EQ(item.blockCount, expected[item.name].blocks) << item.name.toStdString();
        EXPECT_EQ(item.hasAudio, expected[item.name].audio) << item.name.toStdString();
        EXPECT_EQ(item.id, library() + "/" + item.name + ".corvale");
    }
    // The three counted are the ones with audio and no blocks. Edited has a block, even though it
    // is a deleted one, and Readme and Plain have no audio.
    EXPECT_EQ(store.uneditedCount(), 3); // Recorded, Take, Broken
}

TEST_F(LibraryStoreTest, theScanFollowsNoLinkOutOfTheLibrary) {
    // The outside package has a take and a one-block project, so any row showing a block or audio
    // would mean a link was followed.
    const QString elsewhere = makePackage(sources + "/Elsewhere.corvale", "{}", {"Audio/take.wav"});
    writeFile(sources + "/edited.json",
              R"({"blocks":[{"start":0,"end":1,"text":"a","words":[],"isDeleted":false,"kind":"speech"}]})");
    QDir().mkpath(library());
    // A package elsewhere, linked into the library.
    ASSERT_TRUE(QFile::link(elsewhere, library() + "/Elsewhere.corvale"));
    // Packages of the library with a project file, an "Audio" folder or a take that lead out.
    makePackage(library() + "/LinkedProject.corvale", {}, {"Audio/readme.txt"});
    ASSERT_TRUE(QFile::link(sources + "/edited.json", library() + "/LinkedProject.corvale/project.json"));
    makePackage(library() + "/LinkedAudio.corvale", "{}");
    ASSERT_TRUE(QFile::link(elsewhere + "/Audio", library() + "/LinkedAudio.corvale/Audio"));
    makePackage(library() + "/LinkedTake.corvale", "{}", {"Audio/readme.txt"});
    ASSERT_TRUE(QFile::link(elsewhere + "/Audio/take.wav", library() + "/LinkedTake.corvale/Audio/take.wav"));

    // The linked package itself is not listed. The three real packages are listed with 0 blocks
    // and no audio, because their project, their Audio folder or their take is a link.
    scan();
    QStringList listed = names();
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"LinkedAudio", "LinkedProject", "LinkedTake"}));
    for (const LibraryItem& item : store.items()) {
        EXPECT_EQ(item.blockCount, 0) << item.name.toStdString();
        EXPECT_FALSE(item.hasAudio) << item.name.toStdString();
    }
}

TEST_F(LibraryStoreTest, equalDatesKeepListingOrder) {
    // Created in the order B, A, C with one shared modification time; expected listing A, B, C.
    for (const QString name : {"B", "A", "C"}) {
        makePackage(library() + "/" + name + ".corvale", "{}");
        setModified(library() + "/" + name + ".corvale", 1'700'000'000);
    }
    scan();
    EXPECT_EQ(names(), (QStringList{"A", "B", "C"}));
}

TEST_F(LibraryStoreTest, newProjectsInOneMinuteAreNumberedAndWrittenWhole) {
    const QDateTime now(QDate(2025, 3, 7), QTime(14, 5, 30));
    // A plain file of the first name pushes the first package along too.
    QDir().mkpath(library());
    // The third name is taken by a plain file. Creation skips that name even though it is no
    // package, and leaves the file untouched.
    writeFile(library() + "/収録 2025-03-07 14.05 (3).corvale", "in the way");
    QStringList created;
    for (int i = 0; i < 3; ++i) {
        // The same minute gives the bare name first, then " (2)", then " (4)" because " (3)" is
        // occupied.
        created << QFileInfo(store.createNewProject(now)).fileName();
    }
    EXPECT_EQ(created, (QStringList{"収録 2025-03-07 14.05.corvale", "収録 2025-03-07 14.05 (2).corvale",
                                    "収録 2025-03-07 14.05 (4).corvale"}));
    EXPECT_EQ(readFile(library() + "/収録 2025-03-07 14.05 (3).corvale"), "in the way");
    for (const QString& name : created) {
        const QString path = library() + "/" + name;
        // Each package holds exactly an empty Audio folder and a multi-line project.json whose
        // project is named after the date and minute, and it opens as a document.
        EXPECT_EQ(QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{"Audio", "project.json"}));
        EXPECT_TRUE(QDir(path + "/Audio").isEmpty());
        const QByteArray json = readFile(path + "/project.json");
        EXPECT_TRUE(json.contains('\n'));
        EXPECT_EQ(CorvaleProject::fromJsonData(json).name, "収録 2025-03-07 14.05");
        EXPECT_EQ(CorvaleDocument::open(path)->project().name, "収録 2025-03-07 14.05");
    }
    // No hidden ".~" entries from building the packages may remain.
    EXPECT_TRUE(hiddenLeftovers().isEmpty());
    settled();
    // Three packages plus the plain file in the way, which is listed like any other ".corvale"
    // entry.
    EXPECT_EQ(store.items().size(), 4);
}

TEST_F(LibraryStoreTest, deletingAnOpenPackageIsRefused) {
    const QString path = store.createNewProject();
    settled();
    const LibraryItem item = store.items().first();
    {
        auto document = CorvaleDocument::open(path);
        // While a document holds the package open, remove throws and the folder stays; once the
        // document is destroyed at the end of the block, the same item is removed.
        EXPECT_THROW(store.remove(item), DomainError);
        EXPECT_TRUE(QFileInfo(path).isDir());
    }
    store.remove(item);
    EXPECT_FALSE(QFileInfo::exists(path));
    settled();
    EXPECT_TRUE(store.items().isEmpty());
}

TEST_F(LibraryStoreTest, deletingNeverReachesOutsideTheLibrary) {
    const QString outside = sources + "/Elsewhere.corvale";
    makePackage(outside, "{}");
    LibraryItem item;
    item.id = outside;
    // An item whose id lies outside the library is ignored: remove returns without throwing, and
    // the folder survives.
    store.remove(item);
    EXPECT_TRUE(QFileInfo(outside).isDir());
}

TEST_F(LibraryStoreTest, projectsFromAudioFiles) {
    const QString interview = sources + "/interview.final.wav";
    ASSERT_TRUE(Fixtures::sineWav(interview, 2, 0.3));
    // Only the last extension is dropped, so "interview.final.wav" gives "interview.final";
    // importing the same file again gives " (2)".
    const QString first = result(store.importMedia(interview));
    const QString second = result(store.importMedia(interview));
    EXPECT_EQ(QFileInfo(first).fileName(), "interview.final.corvale");
    EXPECT_EQ(QFileInfo(second).fileName(), "interview.final (2).corvale");
    for (const QString& path : {first, second}) {
        auto document = CorvaleDocument::open(path);
        const CorvaleProject& p = document->project();
        EXPECT_EQ(p.name, "interview.final");
        ASSERT_EQ(p.tracks.size(), 1);
        EXPECT_EQ(p.tracks[0].name, "interview.final");
        EXPECT_EQ(p.tracks[0].fileName, "interview.final.wav");
        EXPECT_EQ(p.tracks[0].kind, TrackKind::stereoMix);
        EXPECT_EQ(p.tracks[0].channelCount, 2);
        EXPECT_TRUE(p.videoTracks.isEmpty());
        // The take is a byte-for-byte copy, and the source stays where it was.
        EXPECT_EQ(readFile(path + "/Audio/interview.final.wav"), readFile(interview));
        EXPECT_FALSE(QFileInfo::exists(path + "/Video"));
    }
    EXPECT_TRUE(QFileInfo::exists(interview));

    // Twelve channels stay twelve; sound in a file with a movie's extension takes the audio path.
    const QString twelve = sources + "/desk.wav";
    // Twelve channels are kept as one stereoMix track with channelCount 12.
    ASSERT_TRUE(Fixtures::sineWav(twelve, 12, 0.2));
    const auto desk = CorvaleDocument::open(result(store.importMedia(twelve)));
    EXPECT_EQ(desk->project().tracks[0].channelCount, 12);
    EXPECT_EQ(desk->project().tracks[0].kind, TrackKind::stereoMix);
    const QString soundOnly = sources + "/voice.mov";
    ASSERT_TRUE(
        Fixtures::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:duration=0.2", "-c:a", "aac", soundOnly}));
    // An audio-only ".mov" is copied as the track file under its own name, with no video track.
    const auto voice = CorvaleDocument::open(result(store.importMedia(soundOnly)));
    EXPECT_EQ(voice->project().tracks[0].fileName, "voice.mov");
    EXPECT_TRUE(voice->project().videoTracks.isEmpty());
    // Four imports give four packages: the two interview imports, desk and voice.
    EXPECT_EQ(store.items().size(), 4);
}

TEST_F(LibraryStoreTest, projectFromAMovieHoldsItsSoundAndPicture) {
    const QString clip = sources + "/clip.mov";
    ASSERT_TRUE(Fixtures::movie(clip, 320, 180, true));
    // The sound is extracted to clip.m4a with one audio stream and no video stream. The movie is
    // copied whole into Video, and the video track takes its size from the picture, at offset 0.
    const QString path = result(store.importMedia(clip));
    EXPECT_EQ(QFileInfo(path).fileName(), "clip.corvale");
    auto document = CorvaleDocument::open(path);
    const CorvaleProject& p = document->project();
    ASSERT_EQ(p.tracks.size(), 1);
    EXPECT_EQ(p.tracks[0].fileName, "clip.m4a");
    EXPECT_EQ(p.tracks[0].channelCount, 2);
    ASSERT_EQ(p.videoTracks.size(), 1);
    EXPECT_EQ(p.videoTracks[0].fileName, "clip.mov");
    EXPECT_EQ(p.videoTracks[0].offset, 0.0);
    EXPECT_EQ(p.videoTracks[0].width, 320);
    EXPECT_EQ(p.videoTracks[0].height, 180);
    EXPECT_EQ(readFile(path + "/Video/clip.mov"), readFile(clip));
    const MediaProbeResult sound = MediaProbe::probe(path + "/Audio/clip.m4a");
    EXPECT_EQ(sound.audioStreams, 1);
    EXPECT_EQ(sound.videoStreams, 0);
    // The temporary "videoaudio-" files used for extraction are removed.
    EXPECT_TRUE(QDir(AppPaths::temporaryFolder()).entryList({"videoaudio-*"}, QDir::Files).isEmpty());
    EXPECT_EQ(store.items().size(), 1);
}

TEST_F(LibraryStoreTest, filesWithoutUsableStreamsLeaveNothingBehind) {
    const QString silent = sources + "/silent.mp4";
    ASSERT_TRUE(Fixtures::movie(silent, 160, 120, false));
    // Both files fail with code 30 in the corvale domain, with one message for a movie without
    // sound and another for a file with no audio or video stream.
    const DomainError noSound = failure(store.importMedia(silent));
    EXPECT_EQ(noSound.domain(), ErrorDomains::corvale);
    EXPECT_EQ(noSound.code(), 30);
    EXPECT_EQ(noSound.localizedDescription(), QStringLiteral("この映像には音声が含まれていません。"));

    writeFile(sources + "/notes.txt", "hello");
    const DomainError text = failure(store.importMedia(sources + "/notes.txt"));
    EXPECT_EQ(text.code(), 30);
    EXPECT_EQ(text.localizedDescription(),
              QStringLiteral("この形式には対応していません。音声・映像トラックが見つかりませんでした。"));

    // Neither failure leaves anything in the library or in the temporary folder.
    EXPECT_TRUE(QDir(library()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QDir(AppPaths::temporaryFolder()).entryList({"videoaudio-*"}, QDir::Files).isEmpty());
}

TEST_F(LibraryStoreTest, aFailedCreationLeavesNoPackage) {
    // The movie cannot be extracted when no audio service is installed: nothing appears in the library.
    ScopedServices none{DocumentServices::Audio()};
    const QString clip = sources + "/clip.mp4";
    ASSERT_TRUE(Fixtures::movie(clip, 160, 120, true));
    // With an empty audio service set the movie cannot be extracted, and the import fails with
    // code 31 before any package appears.
    const DomainError e = failure(store.importMedia(clip));
    EXPECT_EQ(e.code(), 31);
    EXPECT_TRUE(QDir(library()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    // A copy that fails after "project.json" and "Audio" were written removes the half-built package.
    const QString talk = sources + "/talk.wav";
    ASSERT_TRUE(Fixtures::sineWav(talk, 1, 0.2));
    // The hook runs just before a copied file is renamed into place. Throwing for the talk take
    // fails the copy after project.json and Audio exist, which exercises the removal of a
    // half-built package.
    PackageFiles::setBeforeRenameHookForTesting([](const QString& destination) {
        if (destination.endsWith("talk.wav")) {
            throw DocumentErrors::file(DocumentErrors::FileCode::copyFailed,
                                       QStringLiteral("コピーできませんでした。"));
        }
    });
    EXPECT_THROW(store.createProjectImportingAudio(talk), DomainError);
    // Cleared so that later creations in this test run without the hook.
    PackageFiles::setBeforeRenameHookForTesting({});
    // A missing source file also throws and leaves nothing behind.
    EXPECT_THROW(store.createProjectImportingAudio(sources + "/gone.wav"), DomainError);
    EXPECT_TRUE(QDir(library()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(LibraryStoreTest, overlappingMovieImportsOfOneNameGetTwoPackages) {
    const QString clip = sources + "/same.mp4";
    ASSERT_TRUE(Fixtures::movie(clip, 160, 120, true));
    // Both imports start before either is awaited, so they must reserve different names; the order
    // of the results is not fixed, hence the sort.
    auto a = store.importMedia(clip);
    auto b = store.importMedia(clip);
    const QStringList paths{result(a), result(b)};
    QStringList names{QFileInfo(paths[0]).fileName(), QFileInfo(paths[1]).fileName()};
    names.sort();
    EXPECT_EQ(names, (QStringList{"same (2).corvale", "same.corvale"}));
}

// --- Row summaries kept between scans ------------------------------------------------------------------

namespace {

// Builds pretty-printed JSON for a project with the given numbers of blocks (two words each) and
// tracks; thousands of blocks give files of megabytes.
QByteArray projectWith(int blocks, int tracks) {
    CorvaleProject project;
    for (int i = 0; i < blocks; ++i) {
        TranscriptBlock block;
        block.start = i;
        block.end = i + 0.5;
        block.text = QStringLiteral("発言 %1").arg(i);
        WordTimestamp word;
        word.text = QStringLiteral("発言");
        word.start = i;
        word.end = i + 0.2;
        block.words = {word, word};
        project.blocks.append(block);
    }
    for (int i = 0; i < tracks; ++i) {
        Track track;
        track.name = QStringLiteral("収録 %1").arg(i + 1);
        track.fileName = QStringLiteral("take-%1.wav").arg(i + 1);
        project.tracks.append(track);
    }
    return project.toJsonData(JsonFormatting::pretty);
}

} // namespace

TEST_F(LibraryStoreTest, theSummaryCountsWhatTheWholeProjectHolds) {
    // For each pair, up to 250 blocks and 3 tracks, the summary counts must equal the list sizes
    // from the full decoder.
    for (const auto& [blocks, tracks] : QList<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 2}, {250, 3}}) {
        const QByteArray json = projectWith(blocks, tracks);
        const CorvaleProject whole = CorvaleProject::fromJsonData(json);
        const ProjectSummary summary = ProjectSummaries::read(json);
        EXPECT_EQ(summary.blockCount, whole.blocks.size()) << blocks;
        EXPECT_EQ(summary.trackCount, whole.tracks.size()) << tracks;
    }
    // Keys the project leaves out or sets to null are empty lists, as they are for the decoder.
    EXPECT_EQ(ProjectSummaries::read(R"({"blocks":null,"name":"x"})").blockCount, 0);
    // Video tracks are counted even when they are empty objects.
    EXPECT_EQ(ProjectSummaries::read(R"({"videoTracks":[{},{}]})").videoTrackCount, 2);
}

TEST_F(LibraryStoreTest, aScanRunsOffTheCallerAndRereadsOnlyWhatChanged) {
    QDir().mkpath(library());
    const QString talk = makePackage(library() + "/Talk.corvale", projectWith(3, 1));
    const QString draft = makePackage(library() + "/Draft.corvale", projectWith(0, 0));
    const QString other = makePackage(library() + "/Other.corvale", projectWith(5, 1));
    LibrarySummaryCache& cache = LibrarySummaryCache::shared();
    const auto facts = [this](const QString& name) -> std::tuple<int, bool, QString> {
        for (const LibraryItem& item : store.items()) {
            if (item.name == name) {
                return {item.blockCount, item.hasAudio, item.problem};
            }
        }
        return {-1, false, QStringLiteral("not listed")};
    };

    // Fixing Other's time now lets the same time be put back exactly after its rewrite below.
    setModified(other + "/project.json", 1'700'000'000);
    store.refresh();
    // refresh returns while the scan is still running, and hasScanned turns true only once the
    // first listing is published.
    EXPECT_TRUE(store.isScanning()) << "the scan does not run on the caller's thread";
    EXPECT_FALSE(store.hasScanned());
    settled();
    EXPECT_TRUE(store.hasScanned());
    EXPECT_EQ(facts("Talk"), std::make_tuple(3, true, QString()));
    EXPECT_EQ(facts("Draft"), std::make_tuple(0, false, QString()));

    // Nothing changed: nothing is read again, and the rows stay as they were.
    const quint64 reads = cache.projectReads();
    // projectReads counts the project files the cache actually parsed; scanning an unchanged
    // library again parses none.
    scan();
    EXPECT_EQ(cache.projectReads(), reads);
    EXPECT_EQ(facts("Other"), std::make_tuple(5, true, QString()));

    // A save (written beside and renamed into place) is read again; so is a file rewritten in place with
    // its old size and modification time put back. The others are not.
    PackageFiles::writeReplacing(projectWith(4, 1), talk + "/project.json");
    // Talk is replaced through writeReplacing, which writes beside the file and renames into
    // place; Other is rewritten in place below.
    const QByteArray before = projectWith(5, 1);
    QByteArray sameSize = projectWith(2, 1);
    // Pads the shorter JSON with spaces to the old byte size. With the old time restored below,
    // size and modification time match the earlier file, yet the file must still be reread.
    sameSize.append(QByteArray(before.size() - sameSize.size(), ' '));
    writeFile(other + "/project.json", sameSize);
    ASSERT_EQ(QFileInfo(other + "/project.json").size(), before.size());
    setModified(other + "/project.json", 1'700'000'000);
    // A take that arrives in "Audio" of a project without tracks shows without reading the project.
    writeFile(draft + "/Audio/take.m4a", "data");
    // Draft gains audio from the new take without its project being parsed, so only Talk and Other
    // add to the count: reads + 2.
    scan();
    EXPECT_EQ(facts("Talk"), std::make_tuple(4, true, QString()));
    EXPECT_EQ(facts("Other"), std::make_tuple(2, true, QString()));
    EXPECT_EQ(facts("Draft"), std::make_tuple(0, true, QString()));
    EXPECT_EQ(cache.projectReads(), reads + 2);
}

// Projects of every size are read to their last byte: small ones and long ones (read into pages of their
// own), whole, cut short by one byte, or with a damaged end.
TEST_F(LibraryStoreTest, projectsOfEverySizeAreReadToTheirEnd) {
    QDir().mkpath(library());
    struct Case {
        const char* name;
        int blocks;
        int cut; // bytes taken off the end
        bool damagedEnd = false;
    };
    const QList<Case> cases{
        {"Short", 10, 0},     {"Long", 2000, 0},         {"VeryLong", 8000, 0},
        {"LongCut", 2000, 1}, {"VeryLongCut", 8000, 40}, {"LongDamaged", 2000, 0, true},
    };
    qint64 longest = 0;
    for (const Case& c : cases) {
        // chop removes the given number of bytes from the end, and the damaged case writes a comma
        // into the second-to-last byte. Whole projects give their full block count and no problem;
        // the others give 0 blocks and a problem text.
        QByteArray json = projectWith(c.blocks, 1);
        json.chop(c.cut);
        if (c.damagedEnd) {
            json[json.size() - 2] = ',';
        }
        longest = std::max(longest, qint64(json.size()));
        makePackage(library() + "/" + c.name + ".corvale", json);
    }
    // Confirms that the 8000-block projects exceed 2 MiB, so the path for long files is reached.
    ASSERT_GT(longest, 2 * 1024 * 1024) << "a project of megabytes is among them";
    scan();
    ASSERT_EQ(store.items().size(), cases.size());
    for (const LibraryItem& item : store.items()) {
        const auto c =
            std::find_if(cases.begin(), cases.end(), [&](const Case& k) { return item.name == k.name; });
        ASSERT_NE(c, cases.end());
        const bool whole = c->cut == 0 && !c->damagedEnd;
        EXPECT_EQ(item.blockCount, whole ? c->blocks : 0) << c->name;
        EXPECT_EQ(item.problem.isEmpty(), whole) << c->name << ": " << item.problem.toStdString();
    }
}

TEST_F(LibraryStoreTest, aProjectThatCannotBeReadIsListedWithWhy) {
    QDir().mkpath(library());
    struct Case {
        const char* name;
        QByteArray json; // empty: no "project.json" at all
        QString problemStart;
    };
    const QString undecodable = QStringLiteral("データを読み込めませんでした。");
    const QString unreadable = QStringLiteral("プロジェクトを開けませんでした。");
    // The cases cover text that is not JSON, JSON cut after 40 bytes, a top-level list, and blocks
    // or tracks of the wrong type, all expecting the decode message; a missing project.json
    // expects the open message.
    const QList<Case> cases{
        {"NotJson", "not json", undecodable},
        {"Cut", projectWith(3, 1).left(40), undecodable},
        {"List", "[]", undecodable},
        {"BlocksNoList", R"({"blocks":{"start":0}})", undecodable},
        {"BlockNoObject", R"({"blocks":[1,2]})", undecodable},
        {"TracksNoList", R"({"tracks":"take.wav"})", undecodable},
        {"NoProject", {}, unreadable},
    };
    for (const Case& c : cases) {
        makePackage(library() + "/" + c.name + ".corvale", c.json, {"Audio/take.wav"});
    }
    writeFile(library() + "/Plain.corvale", "a plain file");
    scan();
    ASSERT_EQ(store.items().size(), cases.size() + 1);
    for (const LibraryItem& item : store.items()) {
        const auto c =
            std::find_if(cases.begin(), cases.end(), [&](const Case& k) { return item.name == k.name; });
        // Plain has no case of its own and takes the open message.
        const QString expected = c == cases.end() ? unreadable : c->problemStart;
        EXPECT_TRUE(item.problem.startsWith(expected))
            << item.name.toStdString() << ": " << item.problem.toStdString();
        EXPECT_EQ(item.blockCount, 0) << item.name.toStdString();
        // The "Audio" folder alone decides, as for any project that is not known.
        EXPECT_EQ(item.hasAudio, item.name != "Plain") << item.name.toStdString();
    }

    // Mended, the project is read again and its row is whole.
    PackageFiles::writeReplacing(projectWith(2, 0), library() + "/NotJson.corvale/project.json");
    // Once project.json is replaced with a valid project, the next scan reads it again, and the
    // row shows 2 blocks and no problem.
    scan();
    const auto mended = std::find_if(store.items().begin(), store.items().end(),
                                     [](const LibraryItem& i) { return i.name == "NotJson"; });
    ASSERT_NE(mended, store.items().end());
    EXPECT_EQ(mended->problem, QString());
    EXPECT_EQ(mended->blockCount, 2);
}

TEST_F(LibraryStoreTest, renamedDeletedAndReplacedPackagesAreListedAsTheyAreNow) {
    QDir().mkpath(library());
    makePackage(library() + "/A.corvale", projectWith(1, 1));
    makePackage(library() + "/B.corvale", projectWith(2, 1));
    scan();
    ASSERT_EQ(store.items().size(), 2);

    // A renamed to C; B deleted; a new A with other content in A's old place.
    ASSERT_TRUE(QDir().rename(library() + "/A.corvale", library() + "/C.corvale"));
    PackageFiles::removeTree(library() + "/B.corvale");
    makePackage(library() + "/A.corvale", projectWith(7, 0));
    // Rows follow the content now on disk: the new A shows 7 blocks and no audio because it has no
    // tracks, C shows A's old block and audio, and B is gone.
    scan();
    QMap<QString, std::pair<int, bool>> rows;
    for (const LibraryItem& item : store.items()) {
        rows.insert(item.name, {item.blockCount, item.hasAudio});
    }
    const QMap<QString, std::pair<int, bool>> expected{{"A", {7, false}}, {"C", {1, true}}};
    EXPECT_EQ(rows, expected);

    // Two packages that swap names swap rows.
    ASSERT_TRUE(QDir().rename(library() + "/A.corvale", library() + "/T.corvale"));
    // The two names are swapped through the temporary name T; the rows must follow the content,
    // not the names.
    ASSERT_TRUE(QDir().rename(library() + "/C.corvale", library() + "/A.corvale"));
    ASSERT_TRUE(QDir().rename(library() + "/T.corvale", library() + "/C.corvale"));
    scan();
    rows.clear();
    for (const LibraryItem& item : store.items()) {
        rows.insert(item.name, {item.blockCount, item.hasAudio});
    }
    const QMap<QString, std::pair<int, bool>> swapped{{"A", {1, true}}, {"C", {7, false}}};
    EXPECT_EQ(rows, swapped);
}

TEST_F(LibraryStoreTest, overlappingScansEndWithTheLatestListing) {
    QDir().mkpath(library());
    makePackage(library() + "/First.corvale", projectWith(1, 1));
    // The second refresh is issued while the first scan may still be running, after Second was
    // added; the published list must hold both.
    store.refresh();
    makePackage(library() + "/Second.corvale", projectWith(1, 1));
    store.refresh();
    settled();
    EXPECT_EQ(store.items().size(), 2);
    EXPECT_FALSE(store.isScanning());
}

TEST_F(LibraryStoreTest, theNextRunTrustsTheStoredSummariesOnlyWhileTheFilesAreUnchanged) {
    QDir().mkpath(library());
    makePackage(library() + "/Kept.corvale", projectWith(3, 1));
    const QString changed = makePackage(library() + "/Changed.corvale", projectWith(1, 1));
    LibrarySummaryCache& cache = LibrarySummaryCache::shared();
    scan();
    // The summaries are stored in the application support folder by any scan that parsed projects.
    const QString stored = AppPaths::applicationSupportFolder() + "/LibrarySummaries.bin";
    ASSERT_TRUE(QFileInfo(stored).isFile()) << "a scan that read projects keeps what it read";

    // A new run: nothing in memory. The unchanged project is not read; the changed one is.
    cache.clear();
    // clear empties memory as a new run would. Stored summaries are used only for files that are
    // unchanged, so only Changed is parsed, and its row shows 6 blocks and no audio.
    PackageFiles::writeReplacing(projectWith(6, 0), changed + "/project.json");
    const quint64 reads = cache.projectReads();
    scan();
    EXPECT_EQ(cache.projectReads(), reads + 1);
    QMap<QString, std::pair<int, bool>> rows;
    for (const LibraryItem& item : store.items()) {
        rows.insert(item.name, {item.blockCount, item.hasAudio});
    }
    EXPECT_EQ(rows, (QMap<QString, std::pair<int, bool>>{{"Kept", {3, true}}, {"Changed", {6, false}}}));

    // A stored file that is torn or not ours is not trusted at all: everything is read again.
    for (const QByteArray& damage : {readFile(stored).left(40), QByteArray("not a summary file")}) {
        // A stored file cut to 40 bytes, or one holding foreign text, is discarded entirely: both
        // projects are parsed again (before + 2), and the list still holds two rows.
        writeFile(stored, damage);
        cache.clear();
        const quint64 before = cache.projectReads();
        scan();
        EXPECT_EQ(cache.projectReads(), before + 2);
        EXPECT_EQ(store.items().size(), 2);
    }
}
