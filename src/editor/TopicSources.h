#pragma once

// The two ways the editor controller drafts topic groups, as interfaces the project window (src/workspace)
// fills in when it is made: a language model on this computer, and the hosting service's topic endpoint. A
// controller without one of them works on: the matching path is not offered.
//
// Why these point upward: topic extraction is an editing rule of the controller (its busy flag, the consent
// asked once, the groups stored as one undo step, the alerts), which the tests run with no window; the
// drafter and the endpoint belong to the assistants and the hosting client, both built after the editor.
// The controller names only what it needs of them; the window, which links them, adapts them
// (workspace/WindowServices).
//
// Also here: the pure rules of the cloud request (which blocks are sent, by index, and how the reply maps
// back to block ids), the stored consent to send transcript text to the service, and the one to upload
// recordings for transcription.
//
// Threads: the interfaces are called on the main thread; their futures may finish on any thread (the
// controller continues on the main thread).

#include "model/BlockGroup.h"
#include "model/TranscriptBlock.h"
#include "platform/DomainError.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <optional>

// Topic groups drafted on this computer.
class OnDeviceTopicDrafter {
public:
    virtual ~OnDeviceTopicDrafter();
    // Whether a language model is there to draft with now.
    virtual bool isAvailable() const = 0;
    // Groups of the blocks (new ids, titles, block ids). The future fails with the drafter's error.
    virtual QFuture<QList<BlockGroup>> extractGroups(const QList<TranscriptBlock>& blocks) = 0;
};

// One block as the hosting service's topic endpoint receives it: its index in the project's block list.
struct IndexedTopicText {
    qint64 index = 0;
    QString text;
    friend bool operator==(const IndexedTopicText&, const IndexedTopicText&) = default;
};
// One group as the endpoint returns it.
struct IndexedTopicGroup {
    QString title;
    QList<qint64> blockIndexes;
    friend bool operator==(const IndexedTopicGroup&, const IndexedTopicGroup&) = default;
};

// The hosting service's "ai/topics" endpoint with the stored session token.
class CloudTopicEndpoint {
public:
    virtual ~CloudTopicEndpoint();
    // Whether a session token is stored.
    virtual bool isSignedIn() const = 0;
    // The groups of the sent blocks. The future fails with the service's error.
    virtual QFuture<QList<IndexedTopicGroup>> topics(const QList<IndexedTopicText>& blocks) = 0;
};

namespace CloudTopics {

inline constexpr int maxBlocks = 500;
// The error of the cloud path without a session token: domain "Corvale", code 10.
inline constexpr int notSignedInCode = 10;
DomainError notSignedInError();

// The blocks sent: speech, not deleted, with text; at most the first 500, each with its index in `blocks`.
QList<IndexedTopicText> request(const QList<TranscriptBlock>& blocks);
// The groups of a reply: indexes outside `blocks` are skipped, a group left without a block is dropped;
// each group gets a new id and keeps the reply's order.
QList<BlockGroup> groupsFromReply(const QList<TranscriptBlock>& blocks,
                                  const QList<IndexedTopicGroup>& reply);

// The user's answer to sending transcript text to the hosting service for topic extraction, asked once
// and kept in the preferences ("cloudTopicsConsent"); absent until asked.
inline const QString consentKey = QStringLiteral("cloudTopicsConsent");
std::optional<bool> storedConsent();
void storeConsent(bool allowed);

} // namespace CloudTopics

namespace CloudUploadConsent {

// The user's answer to uploading recordings to the hosting service for transcription, asked once and kept
// in the preferences ("cloudTranscriptionConsent"); absent until asked.
inline const QString consentKey = QStringLiteral("cloudTranscriptionConsent");
std::optional<bool> storedConsent();
void storeConsent(bool allowed);

} // namespace CloudUploadConsent
