/*
 * Turns transcript blocks into titled topic groups through the language model. extract checks the
 * model and splits the usable blocks into chunks. Each chunk is sent as a numbered-line prompt
 * with a schema, and the returned index ranges are mapped back to block ids. The per-chunk lists
 * are then stitched into one, merging a topic that was split by a chunk border. Refusals are
 * TopicExtractorError values carrying a code and a user-facing message, while errors from the
 * model pass through unchanged.
 */
#include "assistants/TopicExtractor.h"

#include "assistants/AssistantText.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>

namespace {
// Supplies the message stored in the error for each code; a code not listed gets an empty message.
QString extractorText(TopicExtractorCode code) {
    switch (code) {
    case TopicExtractorCode::unsupported:
        return QStringLiteral(
            "トピック抽出には言語モデルのサーバーが必要です(設定でアドレスを指定してください)。");
    case TopicExtractorCode::noBlocks:
        return QStringLiteral("文字起こしブロックがありません。先に文字起こしを実行してください。");
    }
    return {};
}
} // namespace

TopicExtractorError::TopicExtractorError(TopicExtractorCode code)
    : DomainError(ErrorDomains::topicExtractor, static_cast<int>(code), extractorText(code)) {}

namespace TopicExtractor {

QString instructions() {
    return QStringLiteral(
        "あなたはポッドキャスト編集アシスタントです。番号付きの発言ブロックを読み、\n"
        "話題(トピック)の切れ目で区切って、各トピックに短い日本語の見出しを付けてください。\n"
        "各トピックは連続したブロック番号の範囲で、番号順・抜けなし・重複なしにしてください。");
}

GenerationSchema schema() {
    const GenerationSchema segment = GenerationSchema::object(
        QStringLiteral("TopicSegment"),
        {GenerationSchema::property(QStringLiteral("title"),
                                    QStringLiteral("トピックの短い日本語見出し(15文字以内)"),
                                    GenerationSchema::string()),
         GenerationSchema::property(QStringLiteral("startIndex"),
                                    QStringLiteral("このトピックの最初のブロック番号"),
                                    GenerationSchema::integer()),
         GenerationSchema::property(QStringLiteral("endIndex"),
                                    QStringLiteral("このトピックの最後のブロック番号"),
                                    GenerationSchema::integer())});
    return GenerationSchema::object(
        QStringLiteral("TopicSegmentList"),
        {GenerationSchema::property(
            QStringLiteral("topics"),
            QStringLiteral("会話をトピックごとに区切ったリスト。順番どおり、抜け・重複なし"),
            GenerationSchema::arrayOf(segment))});
}

// Indices are positions in the full list, so skipped blocks leave gaps in the numbering. The limit
// is checked after a block is added, so the block that crosses it stays in the chunk it closes.
// Example: blocks of 3000 and 1500 characters form one chunk of 4500, and the next block starts a
// new chunk.
QList<Chunk> chunks(const QList<TranscriptBlock>& blocks) {
    QList<Chunk> result;
    Chunk current;
    qsizetype count = 0;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const TranscriptBlock& block = blocks[i];
        // Non-speech and empty blocks are never sent, so no group can contain them.
        if (block.kind != BlockKind::speech || block.text.isEmpty()) {
            continue;
        }
        current.append(NumberedBlock{i, block});
        count += AssistantText::characterCount(block.text);
        if (count > chunkCharacterLimit) {
            result.append(current);
            current.clear();
            count = 0;
        }
    }
    if (!current.isEmpty()) {
        result.append(current);
    }
    return result;
}

QString prompt(const Chunk& chunk) {
    QStringList lines;
    lines.reserve(chunk.size());
    // Example: the block at position 7 becomes "[7] text". These are the numbers the model is
    // asked to return as startIndex and endIndex.
    for (const NumberedBlock& numbered : chunk) {
        lines.append(QLatin1Char('[') + QString::number(numbered.index) + QStringLiteral("] ") +
                     numbered.block.text);
    }
    return lines.join(QLatin1Char('\n'));
}

QList<BlockGroup> process(const Chunk& chunk, LanguageModel& model) {
    LanguageModelRequest request;
    request.instructions = instructions();
    request.prompt = prompt(chunk);
    request.schema = schema();
    const QJsonObject reply = model.respond(request);

    // The chunk must not be empty; every chunk that chunks() produces holds at least one block.
    const qsizetype firstIndex = chunk.first().index;
    const qsizetype lastIndex = chunk.last().index;
    QList<BlockGroup> groups;
    for (const QJsonValue& value : reply.value(QStringLiteral("topics")).toArray()) {
        const QJsonObject segment = value.toObject();
        const double start = segment.value(QStringLiteral("startIndex")).toDouble();
        const double end = segment.value(QStringLiteral("endIndex")).toDouble();
        // The model's range is clipped to the chunk's own index span, so numbers outside it cannot
        // reach other chunks. Example: for a chunk spanning 10–20, a reply of 5–12 gives 10–12,
        // while a reply of 25–30 gives high 20 < low 25 and is skipped.
        const double low = std::max<double>(double(firstIndex), start);
        const double high = std::min<double>(double(lastIndex), end);
        if (high < low) {
            continue;
        }
        QList<QUuid> ids;
        for (const NumberedBlock& numbered : chunk) {
            // Only indices present in the chunk match, so a range across gaps collects just the
            // usable blocks. Overlapping ranges can put one block into several groups.
            if (double(numbered.index) >= low && double(numbered.index) <= high) {
                ids.append(numbered.block.id);
            }
        }
        if (ids.isEmpty()) {
            continue;
        }
        QString title = AssistantText::trimmed(segment.value(QStringLiteral("title")).toString());
        if (title.isEmpty()) {
            // The fallback number counts the groups kept so far, so these titles stay consecutive
            // when segments are skipped.
            title = QStringLiteral("トピック ") + QString::number(groups.size() + 1);
        }
        groups.append(BlockGroup{QUuid::createUuid(), title, ids});
    }
    return groups;
}

QList<BlockGroup> stitch(const QList<QList<BlockGroup>>& chunkResults, const QList<TranscriptBlock>& blocks) {
    QHash<QUuid, qsizetype> position;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        // For a repeated id, the first position wins.
        if (!position.contains(blocks[i].id)) {
            position.insert(blocks[i].id, i);
        }
    }
    const auto positionsOf = [&position](const BlockGroup& group) {
        QList<qsizetype> found;
        for (const QUuid& id : group.blockIDs) {
            const auto it = position.constFind(id);
            if (it != position.constEnd()) {
                found.append(*it);
            }
        }
        return found;
    };

    QList<BlockGroup> result;
    for (const QList<BlockGroup>& groups : chunkResults) {
        if (groups.isEmpty()) {
            continue;
        }
        if (result.isEmpty()) {
            result.append(groups);
            continue;
        }
        // Only the border between the last group collected so far and this chunk's first group is
        // examined. Ids not found among the blocks are ignored when computing positions.
        const QList<qsizetype> last = positionsOf(result.last());
        const QList<qsizetype> first = positionsOf(groups.first());
        if (last.isEmpty() || first.isEmpty()) {
            result.append(groups);
            continue;
        }
        const qsizetype lastHigh = *std::max_element(last.begin(), last.end());
        const qsizetype firstLow = *std::min_element(first.begin(), first.end());
        // Adjacency is measured in the full block list. Example: positions 9 and 11, with a
        // skipped non-speech block between them, stay separate. On a merge, the next group's id
        // and title are dropped and only its block ids are kept.
        if (firstLow == lastHigh + 1) {
            result.last().blockIDs.append(groups.first().blockIDs);
            result.append(groups.mid(1));
        } else {
            result.append(groups);
        }
    }
    return result;
}

QList<BlockGroup> extract(const QList<TranscriptBlock>& blocks, LanguageModel& model) {
    // The model is checked before the blocks, so an unavailable model gives unsupported even when
    // no block is usable.
    if (!model.isAvailable()) {
        throw TopicExtractorError::unsupported();
    }
    const QList<Chunk> all = chunks(blocks);
    if (all.isEmpty()) {
        throw TopicExtractorError::noBlocks();
    }
    QList<QList<BlockGroup>> results;
    // Requests run one after another. The first exception ends the extraction, and groups from
    // earlier chunks are discarded.
    for (const Chunk& chunk : all) {
        results.append(process(chunk, model));
    }
    return stitch(results, blocks);
}

QFuture<QList<BlockGroup>> extractGroups(const QList<TranscriptBlock>& blocks,
                                         std::shared_ptr<LanguageModel> model) {
    // The blocks are captured by value, and ownership of the model is shared with the task until
    // it finishes.
    return AssistantTasks::run<QList<BlockGroup>>([blocks, model] { return extract(blocks, *model); });
}

} // namespace TopicExtractor
