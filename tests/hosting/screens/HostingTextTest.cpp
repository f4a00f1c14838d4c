/*
 * Pins down the text rules the hosting screens share: counting and cutting by user-visible
 * characters, trimming only horizontal blanks, checking feed ids, import addresses and invite
 * codes, and formatting durations, dates, byte counts, storage percentages and usage notes.
 * Table-driven cases pass each input through the normaliser and then the checker, so every case
 * shows the combined rule. The ordering test checks that dates compare by code point rather than
 * by UTF-16 unit, and that equal dates keep their input order.
 */
#include "hosting/screens/HostingText.h"

#include <gtest/gtest.h>

using namespace HostingText;

namespace {

// One input and the expected answer of a yes/no check; a failing case prints its input.
struct TextCase {
    QString input;
    bool expected;
};

} // namespace

TEST(HostingText, charactersAreCountedAsTheUserSeesThem) {
    EXPECT_EQ(graphemeCount(""), 0);
    EXPECT_EQ(graphemeCount("ABCD2345"), 8);
    EXPECT_EQ(graphemeCount(QString::fromUtf8("が")), 1);
    EXPECT_EQ(graphemeCount(QString::fromUtf8("か\u3099")), 1) << "a base letter with a combining mark";
    EXPECT_EQ(graphemeCount(QString::fromUtf8("👨‍👩‍👧")), 1) << "one family emoji";
    // Cutting to two graphemes keeps the thumbs-up and its skin-tone modifier as one, followed by
    // a.
    EXPECT_EQ(graphemePrefix(QString::fromUtf8("👍🏽abc"), 2), QString::fromUtf8("👍🏽a"));
}

TEST(HostingText, blanksAreSpaceSeparatorsAndTabsButNotLineBreaks) {
    // Tab, ideographic space, no-break space and em space are all removed from both ends.
    EXPECT_EQ(trimBlanks(QString::fromUtf8("\t\u3000 my-show \u00a0\u2003")), "my-show");
    EXPECT_EQ(trimBlanks("\nabc\n"), "\nabc\n") << "line breaks are kept";
    EXPECT_EQ(trimBlanks(" a b "), "a b");
    EXPECT_EQ(trimBlanks("   "), "");
}

TEST(HostingText, feedIdsAreCheckedAfterTrimmingAndLowerCasing) {
    EXPECT_EQ(normalizedSlug(" My-Show\t"), "my-show");
    // Going by these cases, a feed id allows lower-case letters, digits and hyphens, with 3 to 63
    // characters and no hyphen at either end. Full-width letters are refused even after
    // lower-casing.
    const TextCase cases[] = {
        {"abc", true},
        {"my-show-2", true},
        {"ab", false},
        {"  ab  ", false},
        {"my show", false},
        {"my_show", false},
        {"-abc", false},
        {"abc-", false},
        {"ショー番組", false},
        {"abc/def", false},
        {"ａｂｃ", false},
        {QString(64, 'a'), false},
        {QString(63, 'a'), true},
        {" RADIO-Velmar ", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isAcceptableSlug(normalizedSlug(c.input)), c.expected) << c.input.toStdString();
    }
}

TEST(HostingText, anImportAddressMustBeHttpOrHttpsWithAHost) {
    // Leading blanks fail because the scheme is checked as typed, yet a trailing ideographic space
    // passes. The scheme must be lower case, and a host must follow it.
    const TextCase cases[] = {
        {"https://example.com/feed.xml", true},
        {"http://example.com/rss", true},
        {" https://example.com/rss ", false}, // must begin with "http" as typed
        {"https://example.com/rss\u3000", true},
        {"HTTPS://example.com/rss", false},
        {"https://", false},
        {"http:/example.com", false},
        {"https:///path", false},
        {"httpx://example.com", false},
        {"http", false},
        {"https://exa mple.com/rss", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isImportAddress(c.input), c.expected) << c.input.toStdString();
    }
    // Normalising only trims; the case of the host and path is kept.
    EXPECT_EQ(normalizedFeedAddress("https://Example.com/RSS\t"), "https://Example.com/RSS");
}

TEST(HostingText, anInviteCodeHasEightCharactersAfterTrimming) {
    // Eight user-visible characters after trimming blanks. Inner spaces count and any script
    // passes, but a trailing line break is not trimmed and makes nine.
    const TextCase cases[] = {
        {"ABCD234", false},    {"ABCD2345", true},
        {"ABCD23456", false},  {"  ABCD2345\t", true},
        {"ABC 2345", true},    {"abcd2345", true},
        {"ABCD2345\n", false}, {QString::fromUtf8("あいうえおかきく"), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isInviteCode(c.input), c.expected) << c.input.toStdString();
    }
    EXPECT_EQ(normalizedInviteCode(" abcd 234 "), "abcd 234");
}

TEST(HostingText, aBlankTitleIsNotPublishable) {
    EXPECT_FALSE(isPublishableTitle(""));
    EXPECT_FALSE(isPublishableTitle(" "));
    // Unlike trimBlanks, the title check counts a line break as blank.
    EXPECT_FALSE(isPublishableTitle(QString::fromUtf8("\u3000\t\n")));
    EXPECT_TRUE(isPublishableTitle(" 第1回 "));
}

TEST(HostingText, durationsAreHoursMinutesAndSecondsTruncated) {
    // Seconds are truncated, not rounded, so 3723.9 gives 01:02:03. Hours do not wrap at 24 and
    // can run past two digits. NaN and 1e300 give the placeholder, while -61 carries a sign into
    // each part.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00:00"},       {59.9, "00:00:59"}, {3723.9, "01:02:03"},       {86400, "24:00:00"},
        {360000, "100:00:00"}, {-61, "00:-1:-1"},  {std::nan(""), "--:--:--"}, {1e300, "--:--:--"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(formatDuration(seconds), QString::fromUtf8(text)) << seconds;
    }
}

TEST(HostingText, episodeLengthsShowHoursAndMinutesAtLeastOneMinute) {
    // Minutes round to the nearest value with a floor of one: 89 s is 1.48 minutes and shows 1, 91
    // s is 1.52 and shows 2. Whole hours drop the minutes part.
    const std::pair<double, const char*> cases[] = {
        {0, "1分"}, {30, "1分"}, {60, "1分"}, {89, "1分"}, {91, "2分"}, {3725, "1時間2分"}, {7200, "2時間"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(shortDuration(seconds), QString::fromUtf8(text)) << seconds;
    }
    // heroDuration gives a bare 0 below one second, seconds alone below a minute, and otherwise
    // hours and minutes with zero parts left out.
    EXPECT_EQ(heroDuration(0.5), "0");
    EXPECT_EQ(heroDuration(59), QString::fromUtf8("59秒"));
    EXPECT_EQ(heroDuration(60), QString::fromUtf8("1分"));
    EXPECT_EQ(heroDuration(3600), QString::fromUtf8("1時間"));
    EXPECT_EQ(heroDuration(3660), QString::fromUtf8("1時間1分"));
}

TEST(HostingText, episodesAreNewestFirstByCodePointAndStable) {
    auto ep = [](const char* id, const QString& date) { return RemoteEpisode{id, id, date, 0, 0, {}}; };
    const QList<RemoteEpisode> list{
        ep("old", "2026-01-01T00:00:00Z"), ep("new", "2026-03-01T00:00:00Z"),
        ep("mid-a", "2026-02-01T00:00:00Z"), ep("mid-b", "2026-02-01T00:00:00Z"), ep("empty", ""),
        // Beyond the BMP: after every BMP character by code point, though its
        // first UTF-16 unit (a surrogate) is below U+FF01.
        ep("astral", QString::fromUtf8("\U0001F600")), ep("fullwidth", QString::fromUtf8("\uFF01"))};
    QStringList order;
    for (const auto& e : displayOrder(list)) {
        order << e.id;
    }
    // Newest first by comparing date strings by code point, so the astral character sorts first
    // and the empty date last. The two equal dates keep their input order.
    EXPECT_EQ(order, (QStringList{"astral", "fullwidth", "new", "mid-a", "mid-b", "old", "empty"}));
    // episodeDate keeps the date part, and a string shorter than that passes unchanged.
    EXPECT_EQ(episodeDate("2026-03-01T00:00:00Z"), "2026-03-01");
    EXPECT_EQ(episodeDate("2026"), "2026");
    // The label keeps at most eight characters and appends an ellipsis even to a short id.
    EXPECT_EQ(memberLabel("apple-sub-000123"), QString::fromUtf8("apple-su…"));
    EXPECT_EQ(memberLabel("abc"), QString::fromUtf8("abc…"));
}

TEST(HostingText, storageFiguresAndGauge) {
    // Units step by 1000, so 532,000 bytes gives 532 KB and 10,000,000,000 gives 10 GB.
    EXPECT_EQ(byteCount(0), QString::fromUtf8("0 バイト"));
    EXPECT_EQ(byteCount(532'000), "532 KB");
    EXPECT_EQ(byteCount(1'230'000), "1.2 MB");
    EXPECT_EQ(byteCount(10'000'000'000), "10 GB");
    EXPECT_EQ(byteCount(10'740'000'000), "10.74 GB");
    EXPECT_EQ(storagePercent(0, 10'000'000'000), 0);
    // Percentages are truncated, so 2 of 3 is 66. 905 of 1000 is 90, yet it counts as nearly full
    // because that check is strictly above 90 %. Over quota gives 120 while the gauge fraction is
    // capped at 1.0, and a zero total gives no percentage.
    EXPECT_EQ(storagePercent(1, 3), 33);
    EXPECT_EQ(storagePercent(2, 3), 66);
    EXPECT_EQ(storagePercent(12, 10), 120);
    EXPECT_EQ(storagePercent(5, 0), std::nullopt);
    EXPECT_DOUBLE_EQ(storageFraction(12, 10), 1.0);
    EXPECT_FALSE(storageNearlyFull(900, 1000)) << "exactly 90 % keeps the calm colours";
    EXPECT_TRUE(storageNearlyFull(905, 1000));
    EXPECT_EQ(storagePercent(905, 1000), 90);
}

TEST(HostingText, cloudUsageTexts) {
    // With no remaining figure the chip shows a fixed monthly text; otherwise it shows the
    // remaining minutes.
    EXPECT_EQ(cloudChip(std::nullopt), QString::fromUtf8("月360分"));
    EXPECT_EQ(cloudChip(42), QString::fromUtf8("残 42 分"));
    EXPECT_EQ(cloudNote(18, 360), QString::fromUtf8("今月 18 / 360 分 使用"));
    EXPECT_EQ(cloudNote(1234, 5000), QString::fromUtf8("今月 1234 / 5000 分 使用")) << "no digit grouping";
    EXPECT_EQ(cloudNote(std::nullopt, 360), std::nullopt);
    EXPECT_EQ(appVersion("1.4", "72"), "1.4 (72)");
    // Empty version parts fall back to 1.0 and a dash.
    EXPECT_EQ(appVersion("", ""), "1.0 (-)");
}

TEST(HostingText, showInformationTables) {
    // The tables have fixed sizes, and the category fallback is case sensitive.
    EXPECT_EQ(categories().size(), 19);
    EXPECT_EQ(languages().size(), 4);
    EXPECT_EQ(knownCategoryOr("Technology"), "Technology");
    EXPECT_EQ(knownCategoryOr("technology"), "Society & Culture");
    EXPECT_EQ(knownCategoryOr(""), "Society & Culture");
    // The MIME type goes by the extension of the last path part, ignoring case. A name without an
    // extension falls back to image/jpeg, and a dot in a folder name does not count.
    EXPECT_EQ(artworkMimeType("/a/b/cover.PNG"), "image/png");
    EXPECT_EQ(artworkMimeType("/a/b/cover.jpeg"), "image/jpeg");
    EXPECT_EQ(artworkMimeType("/a/b.png/cover"), "image/jpeg");
}
