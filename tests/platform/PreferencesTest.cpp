/*
 * Checks that Preferences keeps typed values in a JSON file and reloads them exactly. A getter
 * gives no value when a key holds another type, and setValue refuses values it cannot store. The
 * tests also cover valueChanged and writeFailed, keeping an unreadable file aside and the shared
 * instance following the test root. Each test works on its own fresh file.
 */
#include "platform/Preferences.h"

#include "platform/AppPaths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Every call makes a new temporary folder, so no two tests share a file; the Config subfolder
// below it is not made here.
QString freshFile() {
    return TestSupport::makeTemporaryFolder("prefs") + "/Config/preferences.json";
}

} // namespace

TEST(Preferences, everyTypeSurvivesAReload) {
    const QString path = freshFile();
    const QVariantMap nested{{"name", QStringLiteral("声")}, {"gain", 0.5}, {"on", true}};
    {
        Preferences prefs(path);
        prefs.setBool("flag", true);
        // A double would round this to 9007199254740992, so equality shows large integers are kept
        // as integers.
        prefs.setInteger("count", 9007199254740993LL); // beyond a double's exact range
        prefs.setDouble("level", -3.25);
        prefs.setString("name", QStringLiteral("収録 / 1"));
        prefs.setData("blob", QByteArray("\x00\x01\xff", 3));
        prefs.setValue("list", QVariantList{1, QStringLiteral("two"), QVariantList{false}});
        prefs.setValue("map", nested);
    }
    Preferences again(path);
    EXPECT_EQ(again.boolValue("flag"), true);
    EXPECT_EQ(again.integerValue("count"), 9007199254740993LL);
    EXPECT_EQ(again.doubleValue("level"), -3.25);
    EXPECT_EQ(again.stringValue("name"), QStringLiteral("収録 / 1"));
    EXPECT_EQ(again.dataValue("blob"), QByteArray("\x00\x01\xff", 3));
    const auto list = again.arrayValue("list");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3);
    // A whole number inside a list reloads as a 64-bit integer, not as a double.
    EXPECT_EQ((*list)[0].metaType().id(), QMetaType::LongLong);
    EXPECT_EQ((*list)[1].toString(), "two");
    EXPECT_EQ((*list)[2].toList().value(0).toBool(), false);
    EXPECT_EQ(again.dictionaryValue("map"), nested);
}

TEST(Preferences, aKeyReadAsAnotherTypeIsAbsent) {
    Preferences prefs(freshFile());
    prefs.setBool("flag", true);
    prefs.setString("text", "1");
    prefs.setDouble("half", 0.5);
    prefs.setDouble("whole", 3.0);
    prefs.setInteger("n", 4);

    struct Case {
        const char* what;
        bool present;
    };
    // Each case reads a key through a getter of another type and expects no value rather than a
    // conversion.
    const Case cases[] = {
        {"bool as integer", prefs.integerValue("flag").has_value()},
        {"bool as string", prefs.stringValue("flag").has_value()},
        {"string as integer", prefs.integerValue("text").has_value()},
        {"string as bool", prefs.boolValue("text").has_value()},
        {"fractional double as integer", prefs.integerValue("half").has_value()},
        {"integer as bool", prefs.boolValue("n").has_value()},
        {"integer as data", prefs.dataValue("n").has_value()},
        {"missing key", prefs.doubleValue("nothing").has_value()},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.present) << c.what;
    }
    // Whole-valued doubles and integers cross over both ways; only a fractional double is refused
    // as an integer.
    EXPECT_EQ(prefs.integerValue("whole"), 3);
    EXPECT_EQ(prefs.doubleValue("n"), 4.0);
}

TEST(Preferences, refusesValuesItCannotKeep) {
    const QString path = freshFile();
    Preferences prefs(path);
    // setValue returns false for NaN, for infinity even nested in a list, and for a type JSON
    // cannot hold, and stores none of them.
    EXPECT_FALSE(prefs.setValue("nan", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(prefs.setValue("inf", QVariantList{std::numeric_limits<double>::infinity()}));
    EXPECT_FALSE(prefs.setValue("date", QDate(2026, 1, 1)));
    EXPECT_FALSE(prefs.contains("nan"));
    EXPECT_FALSE(prefs.contains("inf"));
    EXPECT_FALSE(prefs.contains("date"));
}

TEST(Preferences, removeAndChangeSignals) {
    const QString path = freshFile();
    Preferences prefs(path);
    QSignalSpy spy(&prefs, &Preferences::valueChanged);
    prefs.setInteger("a", 1);
    prefs.remove("a");
    prefs.remove("a"); // nothing to remove: no signal
    // One signal for the set and one for the first remove.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toString(), "a");
    // A fresh instance on the same path shows the removal was written to the file.
    EXPECT_FALSE(Preferences(path).contains("a"));
}

TEST(Preferences, anUnreadableFileIsKeptAsideNotOverwritten) {
    const QString path = freshFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{ this is not json");
    }
    // The corrupt file reads as empty, and the first write leaves exactly one copy with its
    // original bytes under an "unreadable-" name.
    Preferences prefs(path);
    EXPECT_TRUE(prefs.keys().isEmpty());
    prefs.setBool("fresh", true);

    const QStringList aside = QDir(QFileInfo(path).absolutePath())
                                  .entryList({QStringLiteral("preferences.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(path).absolutePath() + "/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{ this is not json"));
    EXPECT_EQ(Preferences(path).boolValue("fresh"), true);
}

TEST(Preferences, aFailedWriteIsReported) {
    const QString folder = TestSupport::makeTemporaryFolder("prefs-blocked");
    // The config "folder" is a plain file, so nothing can be written below it.
    QFile blocker(folder + "/Config");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Preferences prefs(folder + "/Config/preferences.json");
    QSignalSpy spy(&prefs, &Preferences::writeFailed);
    prefs.setBool("x", true);
    // One failed write gives exactly one writeFailed, and lastWriteError holds a message.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(prefs.lastWriteError().isEmpty());
    EXPECT_EQ(prefs.boolValue("x"), true) << "the value stays for this run";
}

TEST(Preferences, sharedFollowsTheTestRoot) {
    // The scoped root redirects AppPaths, so the shared instance writes under it.
    TestSupport::ScopedTestRoot root;
    Preferences::shared().setString("k", "v");
    EXPECT_TRUE(QFile::exists(root.path() + "/Config/preferences.json"));
    EXPECT_EQ(Preferences::shared().filePath(), AppPaths::preferencesFile());
}
