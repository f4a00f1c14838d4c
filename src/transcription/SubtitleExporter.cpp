/*
 * Turns a block list into SubRip text and writes it to a file. srt walks the spans of an
 * EditedTimeline built from the blocks, flattens each speech caption to one paragraph, stamps its
 * program start and end with stamp, and breaks it with wrap. writeSRT picks a safe path in the
 * temporary folder, checks that the text survives UTF-8 encoding, and writes it in one atomic
 * step. wrap counts grapheme clusters from graphemes, so lengths match what the user sees, and
 * trims both halves of a break with trimSpaces.
 */
#include "transcription/SubtitleExporter.h"

#include "model/EditedTimeline.h"
#include "model/TranscriptText.h"
#include "platform/AppPaths.h"
#include "platform/FileSafety.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace SubtitleExporter {

namespace {

// Walks the grapheme boundaries and cuts the text between successive ones; the to > from check
// skips empty pieces, and an empty text gives an empty list.
QStringList graphemes(const QString& text) {
    QStringList parts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype to = finder.position();
        if (to > from) {
            parts.append(text.mid(from, to - from));
        }
        from = to;
    }
    return parts;
}

// Tab and Unicode space separators count as blanks, but newlines and line or paragraph separators
// do not.
bool isSpaceNotBreak(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Strips blanks in the isSpaceNotBreak sense from both ends. An all-blank text gives an empty
// string, and wrap uses that to reject a break.
QString trimSpaces(const QString& text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isSpaceNotBreak(text.at(from))) {
        ++from;
    }
    while (to > from && isSpaceNotBreak(text.at(to - 1))) {
        --to;
    }
    return text.mid(from, to - from);
}

} // namespace

QString stamp(ProgramTime time) {
    const double seconds = time.seconds();
    // srt() only stamps finite times; anything else counts as 0.
    long long ms = std::isfinite(seconds) ? std::llround(seconds * 1000.0) : 0;
    // Negative times are clamped before the divisions, so no field can come out negative.
    ms = std::max(ms, 0LL);
    const long long hours = ms / 3'600'000;
    const long long minutes = (ms % 3'600'000) / 60'000;
    const long long secs = (ms % 60'000) / 1000;
    const long long millis = ms % 1000;
    return QString::asprintf("%02lld:%02lld:%02lld,%03lld", hours, minutes, secs, millis);
}

namespace {
// Line breaks with the blanks around them.
const QRegularExpression& lineBreaks() {
    // Also swallows blanks around each run of breaks. With srt's replace, "a \r\n b" becomes "a b"
    // with a single space.
    static const QRegularExpression re(QStringLiteral("\\s*[\\r\\n\\x{2028}\\x{2029}]+\\s*"));
    return re;
}
} // namespace

QString wrap(const QString& text, int maxPerLine, const PhraseSegmenter& phrases) {
    const QStringList chars = graphemes(text);
    // The count is in grapheme clusters, so a 22-cluster caption with combining marks still stays
    // on one line.
    if (chars.size() <= maxPerLine) {
        return text;
    }
    static const QStringList marks{QStringLiteral("、"), QStringLiteral("。"), QStringLiteral("!"),
                                   QStringLiteral("?"), QStringLiteral("！")};
    // The search starts at index 6, the seventh cluster, so an early mark cannot leave a tiny
    // first line. Only the first mark found is tried: if either side trims to empty, the loop
    // stops and the midpoint search takes over.
    for (qsizetype i = 6; i < chars.size(); ++i) {
        if (marks.contains(chars.at(i))) {
            const QString head = trimSpaces(chars.mid(0, i + 1).join(QString()));
            const QString tail = trimSpaces(chars.mid(i + 1).join(QString()));
            if (!head.isEmpty() && !tail.isEmpty()) {
                return head + QLatin1Char('\n') + tail;
            }
            break;
        }
    }

    // Where a line may break: at a space, and elsewhere between two characters that are not both part of a
    // spaced-script word; with phrases given, only where a phrase starts.
    const qsizetype n = chars.size();
    // One flag per cluster, set where a phrase begins. Phrase lengths are in UTF-16 units, so the
    // running offset is matched against the summed unit sizes of clusters, and a phrase end inside
    // a cluster flags nothing. Example: with phrases "今日は" and "晴れ", the offset reaches 3 when
    // index reaches 3, so cluster 3 is flagged.
    std::vector<char> phraseStart;
    if (phrases) {
        phraseStart.assign(size_t(n), 0);
        qsizetype offset = 0;
        qsizetype index = 0;
        qsizetype unitsBefore = 0;
        for (const QString& phrase : phrases(text)) {
            offset += phrase.size();
            while (index < n && unitsBefore < offset) {
                unitsBefore += chars.at(index).size();
                ++index;
            }
            if (unitsBefore == offset && index < n) {
                phraseStart[size_t(index)] = 1;
            }
        }
    }
    // A cluster counts as blank by its first code unit.
    auto blank = [&](qsizetype i) { return isSpaceNotBreak(chars.at(i).front()); };
    qsizetype best = -1;
    qsizetype bestDistance = 0;
    // p marks a break before cluster p. At a blank, only the first blank of a run qualifies.
    // Between two non-blanks, the pair must not be inside a spaced-script word and, when phrases
    // were given, p must start a phrase. |2p − n| is the distance from the middle, and the strict
    // < keeps the earlier of two equal places. Example: with n = 25, p = 12 and p = 13 both give
    // 1, so 12 wins.
    for (qsizetype p = 1; p < n; ++p) {
        bool allowed = false;
        if (blank(p)) {
            allowed = !blank(p - 1);
        } else if (!blank(p - 1) && !TranscriptText::insideWord(chars.at(p - 1), chars.at(p))) {
            allowed = phraseStart.empty() || phraseStart[size_t(p)];
        }
        const qsizetype distance = std::abs(2 * p - n);
        if (allowed && (best < 0 || distance < bestDistance)) {
            best = p;
            bestDistance = distance;
        }
    }
    // p starts at 1, so best is never 0; this only checks that some place was found.
    if (best > 0) {
        const QString head = trimSpaces(chars.mid(0, best).join(QString()));
        const QString tail = trimSpaces(chars.mid(best).join(QString()));
        if (!head.isEmpty() && !tail.isEmpty()) {
            return head + QLatin1Char('\n') + tail;
        }
    }
    // One long word (or no place to break at all): the middle.
    const qsizetype half = n / 2;
    // Splits by cluster count without trimming; for example, 30 clusters give 15 and 15.
    return chars.mid(0, half).join(QString()) + QLatin1Char('\n') + chars.mid(half).join(QString());
}

QString srt(const QList<TranscriptBlock>& blocks, const PhraseSegmenter& phrases) {
    // Cues are on the edited timeline: every played block advances it, speech blocks with text get a cue.
    const EditedTimeline timeline(blocks);
    // Cue numbers count only emitted cues, so a skipped block leaves no gap in the numbering.
    int n = 1;
    QStringList cues;
    for (const EditedTimeline::Span& span : timeline.spans()) {
        const TranscriptBlock& block = blocks[span.blockIndex];
        // A cue's text is one paragraph: a line break of the caption's own would add lines, and an empty
        // line would end the cue early and turn the rest into a broken cue.
        QString caption = block.text;
        caption.replace(lineBreaks(), QStringLiteral(" "));
        caption = caption.trimmed();
        // Non-speech blocks and blank captions still advance the timeline through their span; they
        // just produce no cue.
        if (block.kind == BlockKind::speech && !caption.isEmpty()) {
            cues.append(QString::number(n) + QLatin1Char('\n') + stamp(span.programStart) +
                        QStringLiteral(" --> ") + stamp(span.programEnd()) + QLatin1Char('\n') +
                        wrap(caption, maxPerLine, phrases) + QLatin1Char('\n'));
            ++n;
        }
    }
    // Each cue already ends in "\n", and the join adds one more. This gives exactly one empty line
    // between cues and none after the last.
    return cues.join(QLatin1Char('\n'));
}

QString writeSRT(const QList<TranscriptBlock>& blocks, const QString& baseName,
                 const PhraseSegmenter& phrases) {
    // Serves both as the name for empty or default project names and as the last-resort file name.
    static const QString fallback = QStringLiteral("ZephilStudio");
    const QString name =
        baseName.isEmpty() || baseName == QStringLiteral("New Project") ? fallback : baseName;
    const QString folder = AppPaths::temporaryFolder();
    std::optional<QString> path =
        FileSafety::pathInside(folder, FileSafety::safeFileName(name, fallback) + ".srt");
    // When the safe name still cannot be placed inside the folder, the fixed fallback name is used
    // directly.
    if (!path) {
        path = folder + QLatin1Char('/') + fallback + QStringLiteral(".srt");
    }
    // An earlier file of that name is removed before the new text is even built.
    QFile::remove(*path);

    const QString text = srt(blocks, phrases);
    const QByteArray bytes = text.toUtf8();
    // Code 1 is thrown here, before anything is written to disk.
    if (QString::fromUtf8(bytes) != text) { // lone surrogates cannot be written as UTF-8
        throw DomainError(ErrorDomains::subtitle, 1, QStringLiteral("字幕データを作れませんでした"));
    }
    QString reason;
    // On failure, writeAtomically fills reason, and it travels with the path in the user info of a
    // code 2 error.
    if (!FileSafety::writeAtomically(*path, bytes, &reason)) {
        throw DomainError(ErrorDomains::subtitle, 2, QStringLiteral("字幕ファイルを書き出せませんでした"),
                          {{QStringLiteral("path"), *path}, {QStringLiteral("reason"), reason}});
    }
    return *path;
}

} // namespace SubtitleExporter
