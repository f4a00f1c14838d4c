// Artwork: the loader's address rule and limits, the temporary copy of a chosen image, and the show
// information draft that a save sends.

#include "ScreensFixture.h"
#include "hosting/screens/ArtworkLoader.h"
#include "hosting/screens/ShowInfoDraft.h"
#include "hosting/screens/TemporaryArtworkCopy.h"
#include "platform/AppPaths.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

using TestSupport::spin;

namespace {

// Exercises three artwork pieces. ArtworkLoader is checked for which addresses it will fetch, for
// sharing one request between callers of the same address, and for keeping a decoded picture so a
// later load sends nothing. It is also checked for refusing replies over a byte cap, pictures over
// a side limit, and decodes over an allocation limit. TemporaryArtworkCopy is checked for copying
// a chosen file into the app's temporary folder and deleting it when its last shared holder lets
// go. ShowInfoDraft is checked for the save gate and for a patch that lists only changed fields.
QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Loads and waits; the image, null on failure.
QImage loadNow(ArtworkLoader& loader, const QString& address, int side = 128) {
    // The result is optional so that a callback that ran with a null image can be told apart from
    // a callback that never ran.
    QObject context;
    std::optional<QImage> result;
    loader.load(address, side, &context, [&](const QImage& image) { result = image; });
    // Spins the event loop in 10 ms steps for up to 10 seconds. On timeout the expectation below
    // fails and a null image is returned, so callers that check isNull still see a failure.
    QDeadlineTimer deadline(10'000);
    while (!result && !deadline.hasExpired()) {
        spin(10);
    }
    EXPECT_TRUE(result.has_value()) << "the callback ran";
    return result.value_or(QImage());
}

// The default limits refuse plain http even to loopback. Tests that fetch from the local fake
// server need this flag, which admits http only for loopback hosts, as the example.com case in the
// next test shows.
ArtworkLoader::Limits testLimits() {
    ArtworkLoader::Limits limits;
    limits.allowLoopbackHTTP = true;
    return limits;
}

} // namespace

TEST(ArtworkLoader, fetchesHttpsAddressesOnly) {
    ArtworkLoader shared(ArtworkLoader::Limits{});
    EXPECT_TRUE(shared.isAllowedAddress(QUrl("https://cdn.example.com/a.png")));
    EXPECT_FALSE(shared.isAllowedAddress(QUrl("http://cdn.example.com/a.png")));
    EXPECT_FALSE(shared.isAllowedAddress(QUrl("http://127.0.0.1:8080/a.png"))) << "not even loopback";
    EXPECT_FALSE(shared.isAllowedAddress(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(shared.isAllowedAddress(QUrl("data:image/png;base64,AAAA")));
    // Credentials embedded in the address are refused even over https.
    EXPECT_FALSE(shared.isAllowedAddress(QUrl("https://user:pw@cdn.example.com/a.png")));
    EXPECT_FALSE(shared.isAllowedAddress(QUrl("")));
    ArtworkLoader test(testLimits());
    EXPECT_TRUE(test.isAllowedAddress(QUrl("http://127.0.0.1:8080/a.png")));
    EXPECT_FALSE(test.isAllowedAddress(QUrl("http://example.com/a.png")));

    // A refused address still runs the callback with a null image, and the request counter stays
    // at zero.
    EXPECT_TRUE(loadNow(shared, "http://127.0.0.1:9/a.png").isNull());
    EXPECT_EQ(shared.requestCount(), 0) << "an address that is not allowed is never fetched";
}

using ArtworkLoaderTest = ScreensFixture;

// Two loads of the same address are issued before either answers. Both callbacks must run while
// the counter shows a single request. The 1400x1400 source comes back at 128x128, the side passed
// to load.
TEST_F(ArtworkLoaderTest, loadsScaledSharesOneRequestAndKeepsThePicture) {
    server.addFile("cover.png", png(1400, 1400));
    ArtworkLoader loader(testLimits());
    const QString address = server.baseURL() + "/files/cover.png";

    QObject context;
    int calls = 0;
    QImage first;
    loader.load(address, 128, &context, [&](const QImage& image) {
        ++calls;
        first = image;
    });
    loader.load(address, 128, &context, [&](const QImage&) { ++calls; });
    QDeadlineTimer deadline(10'000);
    while (calls < 2 && !deadline.hasExpired()) {
        spin(10);
    }
    ASSERT_EQ(calls, 2);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSize(128, 128)) << "decoded at the size shown";
    EXPECT_EQ(loader.requestCount(), 1);
    // This third load comes after the answer, so it is served from the kept picture and the
    // counter stays at 1.
    EXPECT_FALSE(loadNow(loader, address).isNull());
    EXPECT_EQ(loader.requestCount(), 1) << "kept";
}

TEST_F(ArtworkLoaderTest, aReplyOverTheByteCapOrAPictureOverTheLimitsFails) {
    ArtworkLoader::Limits limits = testLimits();
    limits.maximumBytes = 4096;
    limits.maximumSide = 3000;
    ArtworkLoader loader(limits);
    // A valid 400x400 PNG padded with 8192 zero bytes exceeds the 4096-byte cap, so the load fails
    // although the picture itself would decode.
    server.addFile("big.png", png(400, 400) + QByteArray(8192, '\0'));
    EXPECT_TRUE(loadNow(loader, server.baseURL() + "/files/big.png").isNull());

    // Small on the wire, huge when decoded: refused by its announced size before decoding.
    const QByteArray huge = png(5000, 10);
    // Guards the premise: a 5000x10 solid PNG compresses below the byte cap, so only the 3000 side
    // limit can refuse it.
    ASSERT_LT(huge.size(), 4096);
    server.addFile("wide.png", huge);
    EXPECT_TRUE(loadNow(loader, server.baseURL() + "/files/wide.png").isNull());
    // The static decode applies the same side check without any network, even for a small target
    // side of 64.
    EXPECT_TRUE(ArtworkLoader::decode(huge, 64, limits).isNull());

    // Undecodable bytes and a name the server was never given both end in a null image.
    server.addFile("junk.png", "not a picture");
    EXPECT_TRUE(loadNow(loader, server.baseURL() + "/files/junk.png").isNull());
    EXPECT_TRUE(loadNow(loader, server.baseURL() + "/files/missing.png").isNull());
    // A failure is not kept: the next view asks again.
    const int before = loader.requestCount();
    EXPECT_TRUE(loadNow(loader, server.baseURL() + "/files/missing.png").isNull());
    EXPECT_EQ(loader.requestCount(), before + 1);
}

// With a 1 MB allocation limit, a full-size decode (side 0) of 2000x2000 needs 2000*2000*4 bytes,
// about 16 MB, and fails. Asking for side 64 lets the pixels fit. maximumSide is raised so that
// only the allocation limit decides.
TEST(ArtworkLoader, decodingRunsUnderTheAllocationLimit) {
    ArtworkLoader::Limits limits;
    limits.allocationLimitMB = 1;
    limits.maximumSide = 100'000;
    EXPECT_TRUE(ArtworkLoader::decode(png(2000, 2000), 0, limits).isNull()) << "16 MB of pixels over 1 MB";
    EXPECT_FALSE(ArtworkLoader::decode(png(2000, 2000), 64, limits).isNull()) << "scaled down it fits";
}

TEST(TemporaryArtworkCopy, theCopyLivesInThePrivateTemporaryFolderUntilLetGo) {
    TestSupport::ScopedTestRoot root;
    // The source name has a space, a semicolon and an upper-case extension. The copy must keep
    // only the letters and digits of the extension, giving .PNG, under its own artwork- prefix.
    const QString source = root.path() + "/My Cover.P;NG";
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png(10, 10));
    file.close();

    auto copy = TemporaryArtworkCopy::make(source);
    ASSERT_TRUE(copy);
    const QString path = copy->path();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(AppPaths::temporaryFolder()).absolutePath());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("artwork-"));
    EXPECT_TRUE(path.endsWith(".PNG")) << "the extension reduced to letters and digits";
    // The copy is held through a shared pointer, so a second holder keeps the file on disk after
    // the first one is reset.
    auto held = copy; // a save in progress
    copy.reset();
    EXPECT_TRUE(QFile::exists(path));
    held.reset();
    EXPECT_FALSE(QFile::exists(path)) << "removed with its last holder";

    // make returns an empty pointer both for a missing file and for a folder.
    EXPECT_FALSE(TemporaryArtworkCopy::make(root.path() + "/missing.png"));
    EXPECT_FALSE(TemporaryArtworkCopy::make(root.path()));
}

TEST(ShowInfoDraft, nothingCanBeSavedBeforeTheDetailsHaveLoaded) {
    // canSave takes whether a new image was picked. Before load has run, neither answer allows a
    // save, and the patch is empty even though a field was edited.
    ShowInfoDraft draft;
    draft.fields.title = "番組";
    EXPECT_FALSE(draft.canSave(false));
    EXPECT_FALSE(draft.canSave(true)) << "not even a new image: the fields would overwrite the show";
    EXPECT_TRUE(draft.patch().isEmpty());
}

TEST(ShowInfoDraft, aSaveSendsOnlyWhatTheUserChanged) {
    ShowInfoDraft draft;
    RemoteShowDetail detail{"talk", "番組", "説明", "わたし",         "Technology",
                            "fr",   false,  {},     QString("a@b.jp")};
    // Loading records these values as what the service holds; the patch compares later edits
    // against them.
    draft.load(detail);
    EXPECT_EQ(draft.fields.language, "fr") << "an unknown language is kept";
    EXPECT_TRUE(draft.patch().isEmpty());
    EXPECT_FALSE(draft.canSave(false)) << "nothing changed";
    EXPECT_TRUE(draft.canSave(true)) << "a new image alone is worth a save";

    draft.fields.author = "あなた";
    draft.fields.explicitContent = true;
    EXPECT_EQ(draft.patch(), (QJsonObject{{"author", "あなた"}, {"explicit", true}}));

    // Clearing the description drops it from the patch, while clearing ownerEmail sends an empty
    // string, so the two fields follow different rules for empty values.
    draft.fields.description.clear();
    draft.fields.ownerEmail.clear();
    EXPECT_EQ(draft.patch(), (QJsonObject{{"author", "あなた"}, {"explicit", true}, {"ownerEmail", ""}}))
        << "an emptied description is not sent, an emptied address is";
    // saved takes these fields as the service's new state. Because the emptied description was not
    // sent, its recorded value stays the loaded text, so typing that text back produces no patch.
    draft.saved(draft.fields);
    EXPECT_TRUE(draft.patch().isEmpty());
    draft.fields.description = "説明";
    EXPECT_TRUE(draft.patch().isEmpty()) << "the service still holds the old description";

    // A cleared title blocks the save even when a new image was picked.
    draft.fields.title.clear();
    EXPECT_FALSE(draft.canSave(true));
}

TEST(ShowInfoDraft, anUnknownCategoryIsShownAsSocietyAndSentOnSave) {
    ShowInfoDraft draft;
    // Podcasting is not in the category table, so load shows the fallback. The patch sends the
    // fallback because it differs from what the service holds.
    draft.load(RemoteShowDetail{"talk", "番組", "", "", "Podcasting", "ja", false, {}, {}});
    EXPECT_EQ(draft.fields.category, "Society & Culture");
    EXPECT_EQ(draft.patch(), (QJsonObject{{"category", "Society & Culture"}}));
}
