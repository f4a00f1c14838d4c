#include "platform/FileSafety.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(FileSafety, outsideTextBecomesOneSafeName) {
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {"収録 2026-01-01 10.00", "収録 2026-01-01 10.00"},
        {"../../etc/passwd", "-..-etc-passwd"},
        {"..", "untitled"},
        {".hidden", "hidden"},
        {"a/b\\c", "a-b-c"},
        {QStringLiteral("tab\there\nnew"), "tab here new"},
        {QString("nul") + QChar(0) + "x", "nul x"},
        {"  trailing dots...  ", "trailing dots"},
        {"", "untitled"},
        {"   ", "untitled"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileSafety::safeFileName(c.in), c.out) << c.in.toStdString();
    }
}

TEST(FileSafety, longNamesAreCutWithinTheLimitWithoutSplittingCharacters) {
    const QString emoji = QString::fromUtf8("🎙");
    QString longName;
    for (int i = 0; i < 100; ++i) {
        longName += emoji;
    }
    const QString safe = FileSafety::safeFileName(longName);
    EXPECT_LE(safe.toUtf8().size(), 200);
    EXPECT_FALSE(safe.back().isHighSurrogate());
    EXPECT_EQ(safe.toUtf8().size() % 4, 0);
}

TEST(FileSafety, pathInsideAcceptsOnlyNamesThatAreAlreadySafe) {
    EXPECT_EQ(FileSafety::pathInside("/pkg/Audio", "take.m4a"), QString("/pkg/Audio/take.m4a"));
    for (const char* bad : {"../project.json", "sub/take.m4a", "..", "", ".take", "/abs"}) {
        EXPECT_FALSE(FileSafety::pathInside("/pkg/Audio", bad).has_value()) << bad;
    }
}

TEST(FileSafety, atomicWriteReplacesWholeOrLeavesTheOldFile) {
    const QString folder = TestSupport::makeTemporaryFolder("atomic");
    const QString path = folder + "/project.json";
    ASSERT_TRUE(FileSafety::writeAtomically(path, "first"));
    ASSERT_TRUE(FileSafety::writeAtomically(path, "second"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "second");
    f.close();

    QString error;
    EXPECT_FALSE(FileSafety::writeAtomically(folder + "/missing/inner.json", "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"project.json"}) << "no temporary left behind";
}

TEST(FileSafety, uniqueNameNumbersCollisions) {
    const QString folder = TestSupport::makeTemporaryFolder("unique");
    EXPECT_EQ(FileSafety::uniqueName(folder, "take", ".wav"), "take.wav");
    QFile(folder + "/take.wav").open(QIODevice::WriteOnly);
    QFile(folder + "/take 2.wav").open(QIODevice::WriteOnly);
    EXPECT_EQ(FileSafety::uniqueName(folder, "take", ".wav"), "take 3.wav");
}
