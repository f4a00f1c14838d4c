/*
 * Tests the helpers that turn outside text into file names and write files without half-done
 * results. safeFileName turns any text into one entry name of at most 200 UTF-8 bytes, cut only
 * between characters. pathInside joins a name to a folder only when the name is already safe and
 * does not lead out of the folder through links. writeAtomically and copyAtomically either replace
 * a target whole or leave it as it was. uniqueName and writeUnderNewName pick a numbered name that
 * no existing entry holds. Each test works in its own temporary folder from TestSupport, and the
 * link tests make POSIX symbolic links.
 */
#include "platform/FileSafety.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

// Each expected name shows one rule. In "../../etc/passwd" each slash becomes "-", giving
// "..-..-etc-passwd", and then only the leading dots go, leaving "-..-etc-passwd". Tabs, newlines
// and a NUL each become a single space, and blanks and trailing dots are trimmed. A name left
// empty, as with "..", "" or only blanks, becomes "untitled". Non-Latin text and inner dots pass
// unchanged.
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

namespace {

// Joins `times` copies of `unit`; a count of zero or less gives an empty string.
QString repeated(const QString& unit, qsizetype times) {
    QString out;
    for (qsizetype i = 0; i < times; ++i) {
        out += unit;
    }
    return out;
}

// `unit` repeated to a mebibyte of text, as a name in a damaged or hostile project file may be.
QString mebibyteOf(const QString& unit) {
    // The count is in UTF-16 code units, so the text is 1 << 20 units long when the unit's size
    // divides that. "a" repeats 1,048,576 times, ". " 524,288 times, and the four-unit thumb with
    // its tone 262,144 times. The unit must not be empty, or this divides by zero.
    return repeated(unit, (qsizetype(1) << 20) / unit.size());
}

} // namespace

// The limit is 200 UTF-8 bytes, and a cut never splits a visible character. "あ", and e with its
// accent, are 3 bytes each, so 66 fit in 198 bytes and a 67th would make 201. The thumb with its
// tone and the flag are 8 bytes each, so "a" plus 24 of them is 193 bytes. When one character
// alone is longer than the limit, as "x" followed by a mebibyte of accents, the cut falls between
// code points: 1 + 99 × 2 = 199 bytes.
TEST(FileSafety, longNamesAreCutOnceAtACharacterBoundaryWithinTheLimit) {
    struct Case {
        const char* label;
        QString in;
        QString out;
    };
    const QString acute = QStringLiteral("e\u0301");  // "é" as a letter and a combining accent
    const QString thumb = QStringLiteral("👍🏽"); // a picture and its skin tone: one character
    const QString flag = QStringLiteral("🇯🇵");        // two regional indicators: one character
    const Case cases[] = {
        {"plain", mebibyteOf("a"), QString(200, 'a')},
        {"separators and dots first", "../../" + mebibyteOf("a"), "-..-" + QString(196, 'a')},
        {"only dots before the name", mebibyteOf(".") + "x", "x"},
        {"dots and blanks before the name", mebibyteOf(". ") + "x", "x"},
        {"control characters", mebibyteOf("\t") + "x" + mebibyteOf("\n"), "x"},
        {"three-byte characters", mebibyteOf(QStringLiteral("あ")), repeated(QStringLiteral("あ"), 66)},
        {"combining accents", mebibyteOf(acute), repeated(acute, 66)},
        {"one accent over the limit", repeated(acute, 67), repeated(acute, 66)},
        {"skin tones", "a" + mebibyteOf(thumb), "a" + repeated(thumb, 24)},
        {"flags", "a" + repeated(flag, 25), "a" + repeated(flag, 24)},
        {"a full stop before the cut", QString(198, 'a') + ". b", QString(198, 'a')},
        {"a character longer than the limit", "x" + mebibyteOf(QStringLiteral("\u0301")),
         "x" + repeated(QStringLiteral("\u0301"), 99)},
        {"halves of surrogate pairs", QString(QChar(0xD800)) + "x" + QChar(0xDC00), "x"},
    };
    for (const auto& c : cases) {
        const QString safe = FileSafety::safeFileName(c.in);
        EXPECT_EQ(safe.toStdString(), c.out.toStdString()) << c.label;
        EXPECT_LE(safe.toUtf8().size(), 200) << c.label;
        // What comes out is a name that is already safe, so a stored name opens again.
        EXPECT_EQ(FileSafety::safeFileName(safe), safe) << c.label;
        // Every output must also pass pathInside, which accepts only names that are already safe,
        // so the two functions agree.
        EXPECT_TRUE(FileSafety::pathInside("/pkg/Audio", safe).has_value()) << c.label;
    }
}

// Each emoji is four UTF-8 bytes and two UTF-16 units, so 100 of them make 400 bytes. A byte count
// divisible by 4 shows no character was split, and no trailing high surrogate shows no UTF-16 pair
// was broken.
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

// A safe name comes back joined to the folder with a slash. A separator, a leading dot, a parent
// reference, an absolute path or empty text gives no path.
TEST(FileSafety, pathInsideAcceptsOnlyNamesThatAreAlreadySafe) {
    EXPECT_EQ(FileSafety::pathInside("/pkg/Audio", "take.m4a"), QString("/pkg/Audio/take.m4a"));
    for (const char* bad : {"../project.json", "sub/take.m4a", "..", "", ".take", "/abs"}) {
        EXPECT_FALSE(FileSafety::pathInside("/pkg/Audio", bad).has_value()) << bad;
    }
}

// Relative link targets resolve against the folder. "back-in.wav" leaves the folder and comes back
// in, so it stays inside, while "relative-out.wav" ends in the sibling folder and is refused. A
// link to a link that leads out, a link to the folder itself and a dangling link are all refused.
// A plain name with no entry yet is allowed. leadsOut and pathInside must give opposite answers
// for every entry.
TEST(FileSafety, entriesThatLinkOutOfTheirFolderAreRefused) {
    const QString base = TestSupport::makeTemporaryFolder("links");
    const QString folder = base + "/Show.corvale";
    const QString outside = base + "/outside";
    QDir().mkpath(folder + "/Audio");
    QDir().mkpath(outside);
    for (const QString& file : {folder + "/take.wav", outside + "/take.wav"}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Case {
        const char* name;
        QString target; // what the entry links to; empty: the entry is no link
        bool inside;
    };
    const Case cases[] = {
        {"take.wav", {}, true},
        {"not-yet.wav", {}, true},
        {"Audio", {}, true},
        {"inside.wav", "take.wav", true},
        {"back-in.wav", "../Show.corvale/take.wav", true},
        {"inside-folder", "Audio", true},
        {"out.wav", outside + "/take.wav", false},
        {"relative-out.wav", "../outside/take.wav", false},
        {"out-folder", outside, false},
        {"chain.wav", "out.wav", false},
        {"itself", ".", false},
        {"nowhere.wav", "missing.wav", false},
    };
    // Every link is made before any is judged, so "chain.wav" finds "out.wav" already in place.
    for (const Case& c : cases) {
        if (!c.target.isEmpty()) {
            ASSERT_EQ(::symlink(QFile::encodeName(c.target).constData(),
                                QFile::encodeName(folder + "/" + c.name).constData()),
                      0);
        }
    }
    for (const Case& c : cases) {
        EXPECT_EQ(FileSafety::leadsOut(folder, c.name), !c.inside) << c.name;
        EXPECT_EQ(FileSafety::pathInside(folder, c.name).has_value(), c.inside) << c.name;
    }
    // The folder may itself be reached through a link: its entries are judged against where it is.
    ASSERT_TRUE(QFile::link(folder, base + "/alias.corvale"));
    EXPECT_TRUE(FileSafety::pathInside(base + "/alias.corvale", "inside.wav").has_value());
    EXPECT_FALSE(FileSafety::pathInside(base + "/alias.corvale", "out.wav").has_value());
    QDir(base).removeRecursively();
}

// A second write replaces the first in full. A write into a folder that does not exist fails,
// fills the error text, and leaves no temporary file beside the existing one.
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

// Collisions are numbered from 2, with a space before the number. With "take.wav" and "take 2.wav"
// taken, the next free name is "take 3.wav".
TEST(FileSafety, uniqueNameNumbersCollisions) {
    const QString folder = TestSupport::makeTemporaryFolder("unique");
    EXPECT_EQ(FileSafety::uniqueName(folder, "take", ".wav"), "take.wav");
    QFile(folder + "/take.wav").open(QIODevice::WriteOnly);
    QFile(folder + "/take 2.wav").open(QIODevice::WriteOnly);
    EXPECT_EQ(FileSafety::uniqueName(folder, "take", ".wav"), "take 3.wav");
}

// Every existing entry counts as taken. "note.txt" is a link to a file outside, "note 2.txt" is a
// dangling link whose target must not be created through it, "note 3.txt" is a file and "note
// 4.txt" is a folder, so the first write lands on "note 5.txt". Empty content still makes a file,
// and an empty extension leaves the bare base name. The six file entries at the end are the two
// links, "note 3.txt", "note 5.txt", "note 6.txt" and "other".
TEST(FileSafety, aNewNameIsNeverAnEntryThatIsThere) {
    const QString folder = TestSupport::makeTemporaryFolder("newname");
    const QString beside = TestSupport::makeTemporaryFolder("beside");
    QFile kept(beside + "/kept.txt");
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("kept");
    kept.close();
    // A link to a file outside, a dangling link out of the folder, a file, a folder.
    ASSERT_TRUE(QFile::link(beside + "/kept.txt", folder + "/note.txt"));
    ASSERT_TRUE(QFile::link(beside + "/made.txt", folder + "/note 2.txt"));
    QFile third(folder + "/note 3.txt");
    ASSERT_TRUE(third.open(QIODevice::WriteOnly));
    third.write("third");
    third.close();
    ASSERT_TRUE(QDir(folder).mkdir("note 4.txt"));

    EXPECT_EQ(FileSafety::writeUnderNewName(folder, "note", ".txt", "new"), QString("note 5.txt"));
    EXPECT_EQ(FileSafety::writeUnderNewName(folder, "note", ".txt", ""), QString("note 6.txt"));
    EXPECT_EQ(FileSafety::writeUnderNewName(folder, "other", "", "x"), QString("other"));
    const auto text = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    };
    EXPECT_EQ(text(folder + "/note 5.txt"), "new");
    EXPECT_EQ(text(folder + "/note 6.txt"), "");
    EXPECT_EQ(text(beside + "/kept.txt"), "kept");
    EXPECT_FALSE(QFile::exists(beside + "/made.txt"));
    EXPECT_EQ(text(folder + "/note 3.txt"), "third");
    EXPECT_EQ(QDir(beside).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.txt"});
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 6)
        << "no temporary left behind";

    // A folder that does not exist gives no name.
    EXPECT_FALSE(FileSafety::writeUnderNewName(folder + "/missing", "note", ".txt", "x"));
}

TEST(FileSafety, anAtomicCopyReplacesTheTargetWholeOrLeavesItAsItWas) {
    const QString folder = TestSupport::makeTemporaryFolder("copy");
    const auto write = [](const QString& path, const QByteArray& data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    const auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // 3 << 20 is 3,145,728 bytes. Each byte is (i × 7919) & 0xff, so a chunk written to the wrong
    // place or written twice changes what the final comparison sees.
    QByteArray large(3 << 20, Qt::Uninitialized); // more than one chunk of the copy
    for (qsizetype i = 0; i < large.size(); ++i) {
        large[i] = char((i * 7919) & 0xff);
    }
    write(folder + "/export.wav", large);
    write(folder + "/番組.wav", "an older file");
    ASSERT_TRUE(FileSafety::copyAtomically(folder + "/export.wav", folder + "/番組.wav"));
    EXPECT_EQ(read(folder + "/番組.wav"), large);
    EXPECT_EQ(read(folder + "/export.wav"), large) << "the original stays";

    struct Case {
        const char* what;
        QString from;
        QString to;
    } failures[] = {
        {"no such source", folder + "/none.wav", folder + "/番組.wav"},
        {"no such folder at the target", folder + "/export.wav", folder + "/missing/番組.wav"},
        {"the source is a folder", folder, folder + "/番組.wav"},
    };
    // The target is reset to "kept" so each failing case can check it was left untouched. The
    // listing includes hidden entries, so a dot-named temporary would show.
    write(folder + "/番組.wav", "kept");
    for (const Case& c : failures) {
        SCOPED_TRACE(c.what);
        QString error;
        EXPECT_FALSE(FileSafety::copyAtomically(c.from, c.to, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(read(folder + "/番組.wav"), "kept");
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList{"export.wav", "番組.wav"}))
            << "nothing left beside the target";
    }
}
