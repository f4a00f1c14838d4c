#pragma once

// Topic chaptering: divides a transcript into titled topic groups with the language model.
//
// The usable blocks (speech with non-empty text) are numbered by their position in the caller's list and
// sent in chunks that close once their texts reach more than 4000 characters; every chunk is one request
// of its own, one after another. The model answers with ranges of block numbers and a title per range;
// each range becomes a group of the chunk's blocks in it, and a topic cut at a chunk border is joined
// again when the next chunk's first topic starts right after the previous topic's last position.
// Nothing is changed: the caller decides what to do with the groups.

#include "model/BlockGroup.h"
#include "model/TranscriptBlock.h"
#include "platform/DomainError.h"
#include "platform/LanguageModel.h"

#include <QFuture>
#include <QList>

namespace ErrorDomains {
// The assistants' refusals. code: a TopicExtractorCode.
inline const QString topicExtractor = QStringLiteral("TopicExtractorError");
} // namespace ErrorDomains

enum class TopicExtractorCode { unsupported = 1, noBlocks = 2 };

class TopicExtractorError : public DomainError {
public:
    explicit TopicExtractorError(TopicExtractorCode code);
    TopicExtractorCode extractorCode() const { return static_cast<TopicExtractorCode>(code()); }

    // "トピック抽出には言語モデルのサーバーが必要です(設定でアドレスを指定してください)。"
    static TopicExtractorError unsupported() { return TopicExtractorError(TopicExtractorCode::unsupported); }
    // "文字起こしブロックがありません。先に文字起こしを実行してください。"
    static TopicExtractorError noBlocks() { return TopicExtractorError(TopicExtractorCode::noBlocks); }
};

namespace TopicExtractor {

// A block and its position in the caller's list.
struct NumberedBlock {
    qsizetype index = 0;
    TranscriptBlock block;
};
using Chunk = QList<NumberedBlock>;

// Characters a chunk may reach before the block that crosses it closes it.
inline constexpr qsizetype chunkCharacterLimit = 4000;

// The session instructions (three lines).
QString instructions();
// TopicSegmentList { topics: [TopicSegment { title, startIndex, endIndex }] } with its guides.
GenerationSchema schema();

// The usable blocks of `blocks` in chunks.
QList<Chunk> chunks(const QList<TranscriptBlock>& blocks);
// One "[index] text" line per block of the chunk.
QString prompt(const Chunk& chunk);
// One request for one chunk and its groups, in the order of the reply. Blocks; throws the model's error.
QList<BlockGroup> process(const Chunk& chunk, LanguageModel& model);
// The chunks' groups joined across chunk borders.
QList<BlockGroup> stitch(const QList<QList<BlockGroup>>& chunkResults, const QList<TranscriptBlock>& blocks);

// The whole extraction, blocking: unsupported when the model is unavailable (first, even for no blocks),
// noBlocks when no block is usable, else the groups (possibly none). A failed request fails the whole.
QList<BlockGroup> extract(const QList<TranscriptBlock>& blocks, LanguageModel& model);
// The same on the thread pool.
QFuture<QList<BlockGroup>> extractGroups(const QList<TranscriptBlock>& blocks,
                                         std::shared_ptr<LanguageModel> model = LanguageModels::current());

} // namespace TopicExtractor
