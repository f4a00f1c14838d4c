/*
 * Widget-free text helpers for the hosting screens. They count and cut grapheme clusters, trim
 * blanks and check form input. They also format durations, byte counts and storage figures, order
 * episodes and hold fixed choice tables. The form checks build on the blank and grapheme helpers,
 * and the service texts read the configured base address each time they are called.
 */
#include "hosting/screens/HostingText.h"

#include "hosting/HostingAPI.h"
#include "platform/BuildInfo.h"
#include "platform/ServiceAddress.h"

#include <QTextBoundaryFinder>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <limits>

namespace HostingText {

int graphemeCount(const QString& text) {
    if (text.isEmpty()) {
        return 0;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // Each boundary after the start ends one cluster, so "e" plus a combining acute accent then
    // "x" counts 2.
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

QString graphemePrefix(const QString& text, int count) {
    if (count <= 0) {
        return {};
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype position = 0;
    // position stays on the last boundary reached and text.left cuts there, so a cluster is never
    // split.
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1) {
            return text;
        }
        position = next;
        ++seen;
    }
    return text.left(position);
}

bool isBlank(char32_t c) {
    // A line feed is neither tab nor Zs, so it is not a blank.
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

QString trimBlanks(const QString& text) {
    // Working on UCS-4 makes each index one code point, so isBlank sees whole characters.
    const QList<uint> codes = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = codes.size();
    while (begin < end && isBlank(codes[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(codes[end - 1])) {
        --end;
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codes.constData() + begin), end - begin);
}

QString normalizedSlug(const QString& typed) {
    return trimBlanks(typed).toLower();
}

bool isAcceptableSlug(const QString& normalized) {
    // Cheap checks come first: fewer than 3 UTF-16 units, or any character outside a-z, 0-9 and
    // "-", fails before HostingAPI::isValidSlug is asked.
    if (normalized.size() < 3) {
        return false;
    }
    for (const QChar c : normalized) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                             (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
        if (!allowed) {
            return false;
        }
    }
    return HostingAPI::isValidSlug(normalized);
}

QString normalizedFeedAddress(const QString& typed) {
    return trimBlanks(typed);
}

bool isImportAddress(const QString& typed) {
    // The test is on the text as typed, so an address with a leading blank fails even though it
    // would parse once trimmed.
    if (!typed.startsWith(QStringLiteral("http"))) {
        return false;
    }
    const QUrl url(normalizedFeedAddress(typed), QUrl::StrictMode);
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
           !url.host().isEmpty();
}

QString normalizedInviteCode(const QString& typed) {
    return trimBlanks(typed);
}

bool isInviteCode(const QString& typed) {
    // Counted in grapheme clusters after trimming, not in UTF-16 units.
    return graphemeCount(normalizedInviteCode(typed)) == 8;
}

bool isPublishableTitle(const QString& title) {
    const QList<uint> codes = title.toUcs4();
    // QChar::isSpace counts line breaks as space, unlike isBlank, so a title of only line breaks
    // is refused.
    return std::any_of(codes.cbegin(), codes.cend(), [](uint c) { return !QChar::isSpace(c); });
}

// ---- Times ----

QString formatDuration(double seconds) {
    // Beyond about 9.2e18 the cast to qint64 would leave its range. As an example, 3725.9 seconds
    // truncates to 3725 and shows "01:02:05".
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.2e18) {
        return QStringLiteral("--:--:--");
    }
    const qint64 whole = static_cast<qint64>(seconds); // truncates toward zero
    const qint64 h = whole / 3600;
    const qint64 m = (whole % 3600) / 60;
    const qint64 s = whole % 60;
    return QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
                             static_cast<long long>(s));
}

namespace {

QString hoursAndMinutes(double seconds) {
    // Rounded to whole minutes first: 3690 s is 61.5 minutes, rounds to 62 and reads "1時間2分". 7200
    // s reads "2時間", and with no hours the minutes show even when 0.
    const qint64 totalMinutes = std::llround(seconds / 60.0);
    const qint64 h = totalMinutes / 60;
    const qint64 m = totalMinutes % 60;
    QString text;
    if (h > 0) {
        text += QStringLiteral("%1時間").arg(h);
    }
    if (m > 0 || h == 0) {
        text += QStringLiteral("%1分").arg(m);
    }
    return text;
}

} // namespace

QString shortDuration(double seconds) {
    if (!std::isfinite(seconds)) {
        return QStringLiteral("1分");
    }
    // Clamped to at least a minute, so 10 s reads "1分", and to at most 1e15 so the rounding stays
    // in range.
    return hoursAndMinutes(std::min(std::max(seconds, 60.0), 1.0e15));
}

QString heroDuration(double seconds) {
    // Under one second gives "0"; 59.9 s floors to "59秒".
    if (!std::isfinite(seconds) || seconds < 1) {
        return QStringLiteral("0");
    }
    if (seconds < 60) {
        return QStringLiteral("%1秒").arg(static_cast<int>(std::floor(seconds)));
    }
    return hoursAndMinutes(std::min(seconds, 1.0e15));
}

// ---- Episodes and members ----

QList<RemoteEpisode> displayOrder(const QList<RemoteEpisode>& episodes) {
    struct Keyed {
        QList<uint> key;
        RemoteEpisode episode;
    };
    QList<Keyed> keyed;
    keyed.reserve(episodes.size());
    for (const auto& e : episodes) {
        keyed.append({e.pubDate.toUcs4(), e});
    }
    // Code points, not UTF-16 units: a character beyond the BMP sorts after every one inside it.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // Passing b before a makes the order descending.
        return std::lexicographical_compare(b.key.cbegin(), b.key.cend(), a.key.cbegin(), a.key.cend());
    });
    QList<RemoteEpisode> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) {
        out.append(std::move(k.episode));
    }
    return out;
}

QString episodeDate(const QString& pubDate) {
    return graphemePrefix(pubDate, 10);
}

QString memberLabel(const QString& sub) {
    // The ellipsis is added even when the identifier has 8 characters or fewer.
    return graphemePrefix(sub, 8) + QChar(0x2026);
}

// ---- Account ----

QString byteCount(qint64 bytes) {
    // Below 1000 in size, the exact count is shown.
    if (bytes < 1000 && bytes > -1000) {
        return QStringLiteral("%1 バイト").arg(bytes);
    }
    static const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes);
    int unit = -1;
    // Divides by 1000 per step, stopping at EB; 1234567 becomes 1.234567 with unit MB.
    while (std::fabs(value) >= 1000 && unit < 5) {
        value /= 1000;
        ++unit;
    }
    // KB gets no decimals, MB one and larger units two: 1.234567 MB prints "1.2 MB" and
    // 10737418240 bytes prints "10.74 GB".
    const int decimals = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
    QString number = QString::number(value, 'f', decimals);
    // Trailing zeros and a bare point are dropped, so "1.0" becomes "1".
    if (number.contains(QLatin1Char('.'))) {
        while (number.endsWith(QLatin1Char('0'))) {
            number.chop(1);
        }
        if (number.endsWith(QLatin1Char('.'))) {
            number.chop(1);
        }
    }
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

std::optional<int> storagePercent(qint64 used, qint64 limit) {
    if (limit < 1) {
        return std::nullopt;
    }
    // For example, 950 of 1000 gives 95.
    const double percent = static_cast<double>(used) / static_cast<double>(limit) * 100.0;
    // Values at or beyond int's range are capped there.
    if (percent >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(std::trunc(percent));
}

double storageFraction(qint64 used, qint64 limit) {
    if (limit < 1) {
        return 0;
    }
    return std::clamp(static_cast<double>(used) / static_cast<double>(limit), 0.0, 1.0);
}

bool storageNearlyFull(qint64 used, qint64 limit) {
    // Strictly above 90 %: 900 of 1000 is not nearly full, but 901 is.
    return limit >= 1 && static_cast<double>(used) / static_cast<double>(limit) > 0.9;
}

QString cloudChip(std::optional<int> remainingMinutes) {
    if (remainingMinutes) {
        return QStringLiteral("残 %1 分").arg(*remainingMinutes);
    }
    // Without a remaining figure the chip shows a fixed text.
    return QStringLiteral("月360分");
}

std::optional<QString> cloudNote(std::optional<int> usedMinutes, std::optional<int> limitMinutes) {
    if (!usedMinutes || !limitMinutes) {
        return std::nullopt;
    }
    return QStringLiteral("今月 %1 / %2 分 使用").arg(*usedMinutes).arg(*limitMinutes);
}

QString appVersion(const QString& version, const QString& build) {
    return (version.isEmpty() ? QStringLiteral("1.0") : version) + QStringLiteral(" (") +
           (build.isEmpty() ? QStringLiteral("-") : build) + QLatin1Char(')');
}

QString appVersion() {
    return appVersion(QString::fromUtf8(BuildInfo::version), QString::number(BuildInfo::buildNumber));
}

// ---- Service ----

QString serviceHost() {
    // Read from the configured address on every call, not kept.
    return QUrl(ServiceAddress::configuredBaseURL()).host();
}

QString feedLine(const QString& slug) {
    return serviceHost() + QStringLiteral("/feed/") + slug + QStringLiteral(".xml");
}

QString slugWarning() {
    return QStringLiteral("フィード ID は番組のアドレス(") + serviceHost() +
           QStringLiteral("/feed/ID.xml)になり、公開後は変更できません。慎重に決めてください。");
}

// ---- Show information ----

const QList<Choice>& languages() {
    static const QList<Choice> table{{"ja", "日本語"}, {"en", "英語"}, {"zh", "中国語"}, {"ko", "韓国語"}};
    return table;
}

const QList<Choice>& categories() {
    static const QList<Choice> table{
        {"Arts", "アート"},
        {"Business", "ビジネス"},
        {"Comedy", "コメディ"},
        {"Education", "教育"},
        {"Fiction", "フィクション"},
        {"Government", "政治・行政"},
        {"Health & Fitness", "健康・フィットネス"},
        {"History", "歴史"},
        {"Kids & Family", "キッズ・ファミリー"},
        {"Leisure", "レジャー"},
        {"Music", "音楽"},
        {"News", "ニュース"},
        {"Religion & Spirituality", "宗教・スピリチュアル"},
        {"Science", "科学"},
        {"Society & Culture", "社会・文化"},
        {"Sports", "スポーツ"},
        {"Technology", "テクノロジー"},
        {"True Crime", "トゥルークライム"},
        {"TV & Film", "テレビ・映画"},
    };
    return table;
}

QString knownCategoryOr(const QString& category) {
    for (const auto& c : categories()) {
        if (c.value == category) {
            return category;
        }
    }
    return QStringLiteral("Society & Culture");
}

QString artworkMimeType(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Only a dot after the last slash starts an extension, so "art.v2/cover" has none.
    const QString extension = dot > slash ? path.mid(dot + 1).toLower() : QString();
    // Any other extension, or none, maps to image/jpeg.
    return extension == QStringLiteral("png") ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
}

const QList<DirectorySite>& directorySites() {
    static const QList<DirectorySite> table{
        {QStringLiteral("Spotify に登録"), QStringLiteral("https://creators.spotify.com/")},
        {QStringLiteral("Apple Podcasts に登録"), QStringLiteral("https://podcastsconnect.apple.com/")},
    };
    return table;
}

} // namespace HostingText
