// Show templates in their folder: the file form, the list (order, unreadable and foreign files), save
// replacing whole, deleting by the stored id, and image names from elsewhere held to safe file names.

#include "video/export/ShowTemplate.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

class ShowTemplateTest : public ::testing::Test {
protected:
    TestSupport::ScopedTestRoot root;

    // Times are built in UTC from milliseconds, so the equality checks cover createdAt down to the
    // millisecond.
    static ShowTemplate make(const QString& name, qint64 createdMSecs) {
        ShowTemplate t;
        t.name = name;
        t.createdAt = QDateTime::fromMSecsSinceEpoch(createdMSecs, QTimeZone::utc());
        return t;
    }
    // Writes raw bytes straight into the store's folder without going through save, so the test
    // can plant files the store did not write. An ASSERT inside this void helper ends only the
    // helper, not the test.
    static void write(const QString& name, const QByteArray& bytes) {
        QFile f(QDir(TemplateStore::directory()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QStringList names(const QList<ShowTemplate>& list) {
        QStringList out;
        for (const ShowTemplate& t : list)
            out.append(t.name);
        return out;
    }
    // Hidden entries are included so that a leftover dot-named temporary file would show up in the
    // count.
    static QStringList files() {
        return QDir(TemplateStore::directory()).entryList(QDir::Files | QDir::Hidden);
    }
};

TEST_F(ShowTemplateTest, savedTemplatesListBackWholeNewestFirst) {
    EXPECT_EQ(TemplateStore::list(), QList<ShowTemplate>()); // first use makes the folder
    EXPECT_TRUE(QFileInfo(TemplateStore::directory()).isDir());

    ShowTemplate full = make(QStringLiteral("朝の番組"), 1'700'000'000'123);
    full.videoExport.aspect = VideoExportOptions::Aspect::square;
    full.videoDesign.backgroundImageName = QStringLiteral("bg.png");
    full.videoDesign.telop.fontScale = 0.06;
    // The length 14 is given explicitly because the bytes include a NUL and 0xff. This lets the
    // check below confirm the bytes survive the base64 round trip unchanged.
    full.backgroundImage = QByteArray("\x89PNG\0\xff binary", 14);
    // The frame image is present but empty, and the whole-template equality with listed[0] checks
    // that it reads back that way.
    full.frameImage = QByteArray();
    const ShowTemplate older = make(QStringLiteral("古い"), 1'600'000'000'000);
    const ShowTemplate sameTimeA = make(QStringLiteral("同時A"), 1'650'000'000'000);
    const ShowTemplate sameTimeB = make(QStringLiteral("同時B"), 1'650'000'000'000);
    for (const ShowTemplate& t : {older, full, sameTimeA, sameTimeB})
        ASSERT_TRUE(TemplateStore::save(t));

    const QList<ShowTemplate> listed = TemplateStore::list();
    ASSERT_EQ(listed.size(), 4);
    EXPECT_EQ(listed[0], full); // the date to the millisecond, the image bytes unchanged
    EXPECT_EQ(listed[3], older);
    // The two templates share one creation time, so only their positions as a pair are checked,
    // not the order between them.
    EXPECT_EQ(QSet<QString>({listed[1].name, listed[2].name}), QSet<QString>({"同時A", "同時B"}));

    // The file: named by the id in upper case; keys in the stored order; no image keys when there are none.
    const QString fileName = full.id.toString(QUuid::WithoutBraces).toUpper() + ".zstemplate";
    EXPECT_TRUE(files().contains(fileName));
    QFile file(QDir(TemplateStore::directory()).filePath(fileName));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Because is_sorted and first() >= 0 both hold, every key must be present. A missing later key
    // would give -1 after a positive index and break the ordering.
    const QList<qsizetype> order{text.indexOf("\"id\""), text.indexOf("\"name\""),
                                 text.indexOf("\"createdAt\""), text.indexOf("\"videoExport\""),
                                 text.indexOf("\"videoDesign\"")};
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()) && order.first() >= 0);
    EXPECT_TRUE(text.contains('\n')); // pretty-printed
    const QJsonObject json = QJsonDocument::fromJson(text).object();
    // The stored value is in seconds and keeps the millisecond as a fraction: 1 700 000 000.123 −
    // 978 307 200 = 721 692 800.123.
    EXPECT_NEAR(json["createdAt"].toDouble(), 1'700'000'000.123 - 978'307'200, 1e-6);
    EXPECT_EQ(QByteArray::fromBase64(json["backgroundImage"].toString().toLatin1()), *full.backgroundImage);
    // This is checked on the serialized form of a template that has no images, rather than by
    // reading back a saved file.
    const QJsonObject plain = QJsonDocument::fromJson(older.toJson()).object();
    EXPECT_FALSE(plain.contains("backgroundImage"));
    EXPECT_FALSE(plain.contains("frameImage"));
}

TEST_F(ShowTemplateTest, unreadableAndForeignFilesAreLeftOut) {
    const ShowTemplate good = make(QStringLiteral("良い"), 1'700'000'000'000);
    ASSERT_TRUE(TemplateStore::save(good));
    // Every case starts from a copy of this valid object and changes one thing. Several files
    // therefore share the same id, and the unsaved template named "x" never appears in the list.
    QJsonObject base =
        QJsonDocument::fromJson(make(QStringLiteral("x"), 1'700'000'000'000).toJson()).object();
    struct Case {
        const char* file;
        std::function<void(QJsonObject&)> change;
        bool listed;
    };
    // A file is skipped if it lacks a name or a design, has a non-numeric date or a non-base64
    // image, or has any extension other than lower-case ".zstemplate". A null image is accepted
    // and means no image.
    const QList<Case> cases{
        {"no-name.zstemplate", [](QJsonObject& o) { o.remove("name"); }, false},
        {"no-design.zstemplate", [](QJsonObject& o) { o.remove("videoDesign"); }, false},
        {"bad-date.zstemplate", [](QJsonObject& o) { o["createdAt"] = "yesterday"; }, false},
        {"bad-image.zstemplate", [](QJsonObject& o) { o["frameImage"] = "not base64!"; }, false},
        {"other.json", [](QJsonObject&) {}, false},
        {"upper.ZSTEMPLATE", [](QJsonObject&) {}, false},
        {"null-images.zstemplate",
         [](QJsonObject& o) {
             o["backgroundImage"] = QJsonValue::Null;
             o["name"] = "画像なし";
             // A fresh id in lower case is used, and this file is still expected to be listed.
             o["id"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
         },
         true},
    };
    for (const Case& c : cases) {
        QJsonObject o = base;
        c.change(o);
        write(c.file, QJsonDocument(o).toJson());
    }
    // Text that is not JSON at all is skipped as well.
    write("broken.zstemplate", "{ not json");
    const QList<ShowTemplate> listed = TemplateStore::list();
    const QStringList listedNames = names(listed);
    // The names are compared as a set, so the listing order does not matter here.
    EXPECT_EQ(QSet<QString>(listedNames.begin(), listedNames.end()), QSet<QString>({"良い", "画像なし"}));
    for (const ShowTemplate& t : listed) {
        EXPECT_FALSE(t.backgroundImage);
        EXPECT_FALSE(t.frameImage);
    }
}

TEST_F(ShowTemplateTest, savingAgainReplacesAndDeletingGoesByTheStoredId) {
    ShowTemplate t = make(QStringLiteral("一つ目"), 1'700'000'000'000);
    ASSERT_TRUE(TemplateStore::save(t));
    t.name = QStringLiteral("二つ目");
    // Saving with the same id overwrites the one file rather than adding a second one.
    ASSERT_TRUE(TemplateStore::save(t));
    EXPECT_EQ(names(TemplateStore::list()), QStringList{"二つ目"});
    // This count includes hidden files, so any leftover temporary file would fail the check.
    EXPECT_EQ(files().size(), 1); // no temporary file left either

    // A copy under another file name (brought in by hand) is listed under its stored id and deleted by it.
    const ShowTemplate copied = make(QStringLiteral("手で置いた"), 1'600'000'000'000);
    // The file name is not the id, yet it is listed under the id stored inside the file and
    // removed by that id.
    write("copied by hand.zstemplate", copied.toJson());
    EXPECT_EQ(TemplateStore::list().size(), 2);
    TemplateStore::remove(copied.id);
    EXPECT_EQ(names(TemplateStore::list()), QStringList{"二つ目"});
    TemplateStore::remove(t.id);
    // Removing an id that has no file neither throws nor changes anything.
    TemplateStore::remove(QUuid::createUuid()); // nothing there: no error
    EXPECT_EQ(TemplateStore::list(), QList<ShowTemplate>());
    EXPECT_EQ(files(), QStringList());
}

// The template goes through toJson and is written directly, so the names are checked on reading,
// not on saving.
TEST_F(ShowTemplateTest, imageNamesFromElsewhereAreSingleSafeNames) {
    ShowTemplate t = make(QStringLiteral("外から"), 1'700'000'000'000);
    t.videoDesign.backgroundImageName = QStringLiteral("../../.ssh/id_rsa");
    t.videoDesign.frameImageName = QStringLiteral("frame.png");
    t.videoDesign.telop.bandImageName = QStringLiteral("/etc/passwd");
    t.videoDesign.topicTitle.style.bandImageName = QStringLiteral(".hidden");
    OverlayItem safe;
    safe.imageName = QStringLiteral("ロゴ.png");
    OverlayItem unsafe;
    unsafe.imageName = QStringLiteral("a/b.png");
    t.videoDesign.foregroundItems = {unsafe, safe};
    write("import.zstemplate", t.toJson());

    const auto read = TemplateStore::readFile(QDir(TemplateStore::directory()).filePath("import.zstemplate"));
    ASSERT_TRUE(read);
    // A name containing a path separator, or one that starts with a dot, is dropped to nothing.
    // Plain names such as "frame.png" are kept.
    EXPECT_FALSE(read->videoDesign.backgroundImageName);
    EXPECT_EQ(read->videoDesign.frameImageName, QStringLiteral("frame.png"));
    EXPECT_FALSE(read->videoDesign.telop.bandImageName);
    EXPECT_FALSE(read->videoDesign.topicTitle.style.bandImageName);
    // An overlay item with an unsafe name is removed entirely, so only the safe item remains.
    ASSERT_EQ(read->videoDesign.foregroundItems.size(), 1);
    EXPECT_EQ(read->videoDesign.foregroundItems[0].imageName, QStringLiteral("ロゴ.png"));
    // A missing file reads as an empty result, not as an error.
    EXPECT_FALSE(TemplateStore::readFile(QDir(TemplateStore::directory()).filePath("missing.zstemplate")));
}

TEST_F(ShowTemplateTest, aSharedFileIsNamedFromTheTemplateAsOneSafeName) {
    struct Case {
        const char* name;
        const char* file;
    };
    // Names containing "/" or "../" yield some other name that is checked only against the three
    // general rules. An empty name and ".." both fall back to "テンプレート.zstemplate".
    for (const Case& c : {Case{"朝の番組", "朝の番組.zstemplate"}, Case{"../../.bashrc", ""}, Case{"a/b", ""},
                          Case{"", "テンプレート.zstemplate"}, Case{"..", "テンプレート.zstemplate"}}) {
        SCOPED_TRACE(c.name);
        const QString file = TemplateStore::sharedFileName(make(QString::fromUtf8(c.name), 0));
        EXPECT_FALSE(file.contains(u'/'));
        EXPECT_FALSE(file.startsWith(u'.'));
        EXPECT_TRUE(file.endsWith(QStringLiteral(".zstemplate")));
        // An empty expected file name means only the general rules are checked for that case.
        if (*c.file) {
            EXPECT_EQ(file, QString::fromUtf8(c.file));
        }
    }
    const ShowTemplate t = make(QStringLiteral("共有"), 1'700'000'000'000);
    const QString path = TestSupport::makeTemporaryFolder() + "/" + TemplateStore::sharedFileName(t);
    ASSERT_TRUE(TemplateStore::writeFile(t, path));
    EXPECT_EQ(TemplateStore::readFile(path), t);
    // Writing into a folder that does not exist returns false instead of creating it.
    EXPECT_FALSE(TemplateStore::writeFile(t, path + ".missing-folder/x.zstemplate"));
}

} // namespace
