/*
 * Implements the stored consent flags through the shared preferences and the cloud topic request
 * rules: choosing which blocks to send, by index, and mapping a reply's indexes back to block ids.
 */
#include "editor/TopicSources.h"

#include "platform/Preferences.h"
#include "transcription/CloudTranscriber.h"

OnDeviceTopicDrafter::~OnDeviceTopicDrafter() = default;
CloudTopicEndpoint::~CloudTopicEndpoint() = default;

namespace CloudUploadConsent {

std::optional<bool> storedConsent() {
    return Preferences::shared().boolValue(consentKey);
}

void storeConsent(bool allowed) {
    Preferences::shared().setBool(consentKey, allowed);
}

} // namespace CloudUploadConsent

namespace CloudTopics {

DomainError notSignedInError() {
    return DomainError(ErrorDomains::corvale, notSignedInCode,
                       QStringLiteral("この端末はオンデバイス抽出に非対応です。クラウド抽出には、") +
                           CloudTranscriber::signInPlace + QStringLiteral("でのサインインが必要です。"));
}

QList<IndexedTopicText> request(const QList<TranscriptBlock>& blocks) {
    QList<IndexedTopicText> sent;
    // Indexes are positions in the full list, not in the sent one, so skipped blocks leave gaps;
    // for example, a silence at 0 and speech at 1 sends index 1.
    for (qsizetype i = 0; i < blocks.size() && sent.size() < maxBlocks; ++i) {
        const TranscriptBlock& b = blocks[i];
        if (b.kind == BlockKind::speech && !b.isDeleted && !b.text.isEmpty()) {
            sent.append(IndexedTopicText{i, b.text});
        }
    }
    return sent;
}

QList<BlockGroup> groupsFromReply(const QList<TranscriptBlock>& blocks,
                                  const QList<IndexedTopicGroup>& reply) {
    QList<BlockGroup> groups;
    for (const IndexedTopicGroup& g : reply) {
        BlockGroup group;
        group.id = QUuid::createUuid();
        group.title = g.title;
        for (qint64 index : g.blockIndexes) {
            // Only indexes outside the list are dropped; an index naming a deleted or non-speech
            // block is still kept.
            if (index >= 0 && index < blocks.size()) {
                group.blockIDs.append(blocks[index].id);
            }
        }
        if (!group.blockIDs.isEmpty()) {
            groups.append(group);
        }
    }
    return groups;
}

// The same preference pattern as CloudUploadConsent, under the topic consent key.
std::optional<bool> storedConsent() {
    return Preferences::shared().boolValue(consentKey);
}

void storeConsent(bool allowed) {
    Preferences::shared().setBool(consentKey, allowed);
}

} // namespace CloudTopics
