#include "transcription/SubtitleExporter.h"

#include "platform/AppPaths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

TranscriptBlock block(double start, double end, const QString& text, BlockKind kind = BlockKind::speech,
                      bool deleted = false) {
    TranscriptBlock b;
    b.start = start;
    b.end = end;
    b.text = text;
    b.kind = kind;
    b.isDeleted = deleted;
    return b;
}

QString readAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

TEST(SubtitleExporter, cuesFollowTheEditedTimeline) {
    struct Case {
        const char* name;
        QList<TranscriptBlock> blocks;
        QString srt;
    };
    const Case cases[] = {
        {"deleted blocks take no time, silence takes its length",
         {block(0, 2, "こんにちは"), block(2, 5, "消した", BlockKind::speech, true),
          block(5, 6, "", BlockKind::silence), block(6, 8, "  また明日  ")},
         "1\n00:00:00,000 --> 00:00:02,000\nこんにちは\n\n2\n00:00:03,000 --> 00:00:05,000\nまた明日\n"},
        {"blocks of 0.01 s or less move nothing; 0.02 s gets a cue",
         {block(10, 10.01, "tiny"), block(20, 20.02, "short")},
         "1\n00:00:00,000 --> 00:00:00,020\nshort\n"},
        {"a blank caption moves the time but gets no number",
         {block(0, 1.5, "   "), block(3, 4, "after"), block(4, 5, "sound", BlockKind::sound),
          block(7, 8, "last")},
         "1\n00:00:01,500 --> 00:00:02,500\nafter\n\n2\n00:00:03,500 --> 00:00:04,500\nlast\n"},
        {"times come from the block lengths, not their source times",
         {block(100, 3825.4996, "long")},
         "1\n00:00:00,000 --> 01:02:05,500\nlong\n"},
        {"a caption's own line breaks become spaces: an empty line would end its cue early",
         {block(0, 2, "一行目\n\n二行目"), block(2, 3, " 次 \r\n の\n")},
         "1\n00:00:00,000 --> 00:00:02,000\n一行目 二行目\n\n2\n00:00:02,000 --> 00:00:03,000\n次 の\n"},
        {"no speech gives an empty text", {block(0, 5, "", BlockKind::silence)}, ""},
        {"nothing gives an empty text", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SubtitleExporter::srt(c.blocks), c.srt);
    }
}

TEST(SubtitleExporter, stampsRoundToMillisecondsAndNeverGoBelowZero) {
    struct Case {
        double seconds;
        const char* stamp;
    };
    for (const Case& c :
         {Case{3725.4996, "01:02:05,500"}, Case{0.0004, "00:00:00,000"}, Case{-3, "00:00:00,000"},
          Case{360000, "100:00:00,000"}, Case{59.9995, "00:01:00,000"}, Case{0.0015, "00:00:00,002"},
          Case{NAN, "00:00:00,000"}}) {
        EXPECT_EQ(SubtitleExporter::stamp(ProgramTime(c.seconds)), c.stamp) << c.seconds;
    }
}

TEST(SubtitleExporter, longCaptionsBreakOnceAtAMarkFromTheSeventhCharacterOrInTheMiddle) {
    struct Case {
        QString text;
        QString wrapped;
    };
    const Case cases[] = {
        // 22 characters stay on one line, 23 are broken.
        {"あいうえおかきくけこさしすせそたちつてとなに", "あいうえおかきくけこさしすせそたちつてとなに"},
        {"あいうえおかきくけこさしすせそたちつてとなにぬ",
         "あいうえおかきくけこさ\nしすせそたちつてとなにぬ"},
        // A mark within the first six characters is not used; the first from the seventh on is.
        {"はい、そうですね。今日は本当に良い天気ですねえ",
         "はい、そうですね。\n今日は本当に良い天気ですねえ"},
        // Spaces (the ideographic one too) around the break are trimmed.
        {"それではみなさん!　次のコーナーに参りましょうかね",
         "それではみなさん!\n次のコーナーに参りましょうかね"},
        // The only mark at the very end: the tail would be empty, so the middle.
        {"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへ、",
         "あいうえおかきくけこさしすせそ\nたちつてとなにぬねのはひふへ、"},
        // ？ is not a mark.
        {"あいうえおかきくけこ？さしすせそたちつてとなにぬ",
         "あいうえおかきくけこ？さ\nしすせそたちつてとなにぬ"},
        // No mark: between two letters of a word if need be (23 → 11 + 12).
        {"abcdefghijklmnopqrstuvw", "abcdefghijk\nlmnopqrstuvw"},
        // Characters are what the user sees: a family emoji counts once and is never cut.
        {"👨‍👩‍👧あいうえおかきくけこさしすせそたちつてとなに",
         "👨‍👩‍👧あいうえおかきくけこ\nさしすせそたちつてとなに"},
        // A long caption gives two long lines, never three.
        {QString(60, QChar(u'あ')), QString(30, QChar(u'あ')) + "\n" + QString(30, QChar(u'あ'))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SubtitleExporter::wrap(c.text), c.wrapped) << c.text.toStdString();
    }
}

// Without a mark, a long caption breaks at the place nearest the middle where a line may break: a space, or
// where a phrase starts (never inside an English word); one long word alone is still broken in the middle.
TEST(SubtitleExporter, longCaptionsBreakAtSpacesAndPhrasesNeverInsideWords) {
    struct Case {
        const char* name;
        QString text;
        QStringList phrases; // what the segmenter gives; none: no segmenter
        QString wrapped;
    };
    const Case cases[] = {
        {"English at the space in the middle",
         "We are recording the first episode today",
         {},
         "We are recording the\nfirst episode today"},
        {"English around a long word", "a supercalifragilistic word", {}, "a supercalifragilistic\nword"},
        {"English with a mark",
         "Hello there everyone! Welcome back to the show",
         {},
         "Hello there everyone!\nWelcome back to the show"},
        {"Japanese between phrases",
         "今日はとてもいい天気なので散歩に出かけましたね",
         {"今日は", "とても", "いい", "天気なので", "散歩に", "出かけましたね"},
         "今日はとてもいい天気なので\n散歩に出かけましたね"},
        {"Japanese without phrases: the middle",
         "今日はとてもいい天気なので散歩に出かけましたね",
         {},
         "今日はとてもいい天気な\nので散歩に出かけましたね"},
        {"mixed: a phrase start inside an English word is not used",
         "新機能の紹介はZephil Studioのエディタから",
         {"新機能の", "紹介は", "Zep", "hil Studioの", "エディタから"},
         "新機能の紹介はZephil\nStudioのエディタから"},
        {"mixed: phrases around an English word",
         "今日はZephilの新しい編集画面を紹介します",
         {"今日は", "Zephilの", "新しい", "編集画面を", "紹介します"},
         "今日はZephilの\n新しい編集画面を紹介します"},
    };
    for (const Case& c : cases) {
        const QStringList phrases = c.phrases;
        const SubtitleExporter::PhraseSegmenter segmenter =
            phrases.isEmpty() ? SubtitleExporter::PhraseSegmenter()
                              : [phrases](const QString&) { return phrases; };
        EXPECT_EQ(SubtitleExporter::wrap(c.text, SubtitleExporter::maxPerLine, segmenter), c.wrapped)
            << c.name;
    }

    const QString cues = SubtitleExporter::srt({block(0, 2, "  We are recording the first episode today ")});
    EXPECT_EQ(cues, "1\n00:00:00,000 --> 00:00:02,000\nWe are recording the\nfirst episode today\n");
}

TEST(SubtitleExporter, theFileIsOneSafeNameInThePrivateTemporaryFolder) {
    TestSupport::ScopedTestRoot root;
    const QString folder = QDir(AppPaths::temporaryFolder()).canonicalPath();
    const QList<TranscriptBlock> blocks{block(0, 1, "字幕")};
    struct Case {
        QString baseName;
        QString fileName;
    };
    for (const Case& c : {Case{"New Project", "ZephilStudio.srt"}, Case{"", "ZephilStudio.srt"},
                          Case{"第1回 ゲスト回", "第1回 ゲスト回.srt"}}) {
        const QString path = SubtitleExporter::writeSRT(blocks, c.baseName);
        EXPECT_EQ(QFileInfo(path).fileName(), c.fileName);
        EXPECT_EQ(QFileInfo(path).canonicalPath(), folder);
        EXPECT_EQ(readAll(path), "1\n00:00:00,000 --> 00:00:01,000\n字幕\n");
    }
    // Names with separators or "..": still one file directly in the folder, nothing written elsewhere.
    for (const QString& name : {QStringLiteral("../../escape"), QStringLiteral("a/b\\c"),
                                QStringLiteral(".."), QStringLiteral("/etc/passwd")}) {
        const QString path = SubtitleExporter::writeSRT(blocks, name);
        EXPECT_EQ(QFileInfo(path).canonicalPath(), folder) << name.toStdString();
        EXPECT_TRUE(path.endsWith(".srt"));
        EXPECT_FALSE(QFileInfo(path).fileName().contains('/'));
    }
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/escape.srt"));

    // A second export of the same name replaces the first; the file is UTF-8 without a byte-order mark.
    const QString again = SubtitleExporter::writeSRT({block(0, 2, "二回目")}, "New Project");
    QFile file(again);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(QString::fromUtf8(bytes), "1\n00:00:00,000 --> 00:00:02,000\n二回目\n");
}

TEST(SubtitleExporter, aFileThatCannotBeWrittenIsASubtitleError) {
    TestSupport::ScopedTestRoot root;
    // A folder where the file would go.
    ASSERT_TRUE(QDir().mkpath(AppPaths::temporaryFolder() + "/blocked.srt/inner"));
    try {
        SubtitleExporter::writeSRT({block(0, 1, "x")}, "blocked");
        FAIL() << "written over a folder";
    } catch (const DomainError& error) {
        EXPECT_EQ(error.domain(), ErrorDomains::subtitle);
        EXPECT_EQ(error.code(), 2);
        EXPECT_EQ(error.localizedDescription(), "字幕ファイルを書き出せませんでした");
    }
}
