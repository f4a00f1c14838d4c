/*
 * Builds show notes from transcript blocks and topic groups. Chapters come from where each group's
 * first block starts on the edited timeline. Titles and a summary come from one structured
 * language-model request on the kept speech text. When the model is unavailable, the text is empty
 * or the request throws, the result falls back to the transcript and chapter titles.
 * Result::markdown renders whichever fields are filled, and generate runs the blocking path on the
 * thread pool.
 */
#include "assistants/ShowNotesGenerator.h"

#include "assistants/AssistantText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace ShowNotesGenerator {

QHash<QUuid, ProgramTime> programStarts(const QList<TranscriptBlock>& blocks, bool withDeleted) {
    QHash<QUuid, ProgramTime> starts;
    QSet<QUuid> kept;
    // The cursor advances only by the lengths of kept blocks. Example: kept blocks of 10 s and 5
    // s, then a deleted one, start at 0 and 10; with withDeleted, the deleted one gets 15.
    ProgramTime cursor;
    for (const TranscriptBlock& block : blocks) {
        if (block.isDeleted) {
            // A deleted block never overwrites an id already placed by a kept block. A kept block
            // with the same id that comes later does overwrite it.
            if (withDeleted && !kept.contains(block.id)) {
                starts.insert(block.id, cursor);
            }
            continue;
        }
        starts.insert(block.id, cursor);
        kept.insert(block.id);
        const double length = block.end - block.start;
        // A block whose end is before its start, or whose bounds are not finite, adds nothing, so
        // later starts never move back.
        cursor += std::isfinite(length) && length > 0 ? length : 0.0;
    }
    return starts;
}

QList<Chapter> chapters(const QList<TranscriptBlock>& blocks, const QList<BlockGroup>& groups) {
    const QHash<QUuid, ProgramTime> starts = programStarts(blocks);
    QList<Chapter> result;
    for (const BlockGroup& group : groups) {
        if (group.blockIDs.isEmpty()) {
            continue;
        }
        // Only the group's first id is looked up. If that id names a deleted or unknown block, the
        // group gets no chapter, even when its later blocks are kept.
        const auto it = starts.constFind(group.blockIDs.first());
        if (it != starts.constEnd()) {
            result.append(Chapter{*it, group.title});
        }
    }
    // The sort is stable, so groups that start at the same time keep their stored order.
    std::stable_sort(result.begin(), result.end(),
                     [](const Chapter& a, const Chapter& b) { return a.time < b.time; });
    return result;
}

QString transcriptText(const QList<TranscriptBlock>& blocks) {
    QStringList texts;
    for (const TranscriptBlock& block : blocks) {
        if (!block.isDeleted && block.kind == BlockKind::speech) {
            texts.append(block.text);
        }
    }
    return AssistantText::trimmed(texts.join(QLatin1Char('\n')));
}

QString formatTimestamp(double seconds) {
    // Example: 3725.9 truncates to 3725, which prints as 01:02:05. NaN or infinity prints
    // 00:00:00. Hours do not wrap, so 360000 seconds prints 100:00:00.
    const long long t = std::isfinite(seconds) ? static_cast<long long>(std::trunc(seconds)) : 0;
    return QString::asprintf("%02lld:%02lld:%02lld", t / 3600, (t % 3600) / 60, t % 60);
}

GenerationSchema schema() {
    using GS = GenerationSchema;
    return GS::object(
        QStringLiteral("ShowNotesAI"),
        {GS::property(QStringLiteral("titles"),
                      QStringLiteral("SNS で目を引く日本語のエピソードタイトル案。3つ"),
                      GS::arrayOf(GS::string())),
         GS::property(QStringLiteral("summary"),
                      QStringLiteral("エピソードの概要(日本語・200〜300字・です/ます調)"), GS::string())});
}

QString instructions(const QString& showName) {
    return QStringLiteral("あなたはポッドキャストの編集者です。文字起こしを読み、番組「") + showName +
           QStringLiteral("」のエピソードの\nタイトル案(3つ)と概要(200〜300字)を日本語で作ってください。"
                          "誇張せず内容に忠実に。");
}

Result generateBlocking(const QList<TranscriptBlock>& blocks, const QList<BlockGroup>& groups,
                        const QString& showName, LanguageModel& model) {
    Result result;
    result.chapters = chapters(blocks, groups);
    const QString text = transcriptText(blocks);
    if (model.isAvailable() && !text.isEmpty()) {
        try {
            LanguageModelRequest request;
            request.instructions = instructions(showName);
            // The prompt holds only the start of the transcript, at most 6000 characters.
            request.prompt = AssistantText::firstCharacters(text, 6000);
            request.schema = schema();
            const QJsonObject reply = model.respond(request);
            // A missing or non-array titles field yields no titles, and a non-string entry yields
            // an empty title. The reply is returned as is, without the fallback, even when both
            // fields come back empty.
            for (const QJsonValue& title : reply.value(QStringLiteral("titles")).toArray()) {
                result.titles.append(title.toString());
            }
            result.summary = reply.value(QStringLiteral("summary")).toString();
            return result;
        } catch (const std::exception&) {
            // The fallback below stands in for any failure of the model.
        }
    }
    // This is reached when the model is unavailable, the text is empty, or respond threw a
    // std::exception. The chapters are already filled in every case.
    result.summary = AssistantText::firstCharacters(text, 280);
    // Chapters with empty titles are skipped but still count among the first three, so this can
    // produce fewer than three titles.
    for (const Chapter& chapter : result.chapters.mid(0, 3)) {
        if (!chapter.title.isEmpty()) {
            result.titles.append(chapter.title);
        }
    }
    // When no chapter title is usable, the show name becomes the only title, even if the show name
    // is empty.
    if (result.titles.isEmpty()) {
        result.titles.append(showName);
    }
    return result;
}

QFuture<Result> generate(const QList<TranscriptBlock>& blocks, const QList<BlockGroup>& groups,
                         const QString& showName, std::shared_ptr<LanguageModel> model) {
    // The lambda holds copies of the lists and the shared_ptr, so the inputs and the model outlive
    // the caller's call.
    return AssistantTasks::run<Result>(
        [blocks, groups, showName, model] { return generateBlocking(blocks, groups, showName, *model); });
}

QString Result::markdown(const QString& showName) const {
    // The heading with the show name is always written; each section with nothing in it is left
    // out.
    QString text = QStringLiteral("# ") + showName + QStringLiteral("\n\n");
    if (!titles.isEmpty()) {
        text += QStringLiteral("## タイトル案\n");
        for (const QString& title : titles) {
            text += QStringLiteral("- ") + title + QLatin1Char('\n');
        }
        text += QLatin1Char('\n');
    }
    if (!summary.isEmpty()) {
        text += QStringLiteral("## 概要\n") + summary + QStringLiteral("\n\n");
    }
    if (!chapters.isEmpty()) {
        text += QStringLiteral("## チャプター\n");
        for (const Chapter& chapter : chapters) {
            text += QStringLiteral("- ") + formatTimestamp(chapter.time.seconds()) + QLatin1Char(' ') +
                    chapter.title + QLatin1Char('\n');
        }
    }
    return text;
}

} // namespace ShowNotesGenerator
