#pragma once

// What the editor controller takes from subsystems built after it, as small interfaces the project window
// (src/workspace) fills in when it is made: the on-device topic drafter (the language-model assistants), the
// hosting service's topic endpoint, and the library of sound presets. A controller without one of them works
// on: the matching action says it is not available instead of failing later.
//
// Why these still point upward: topic extraction and sound insertion are editing rules of the controller
// (busy flags, consent, one undo step, the alerts), which the tests run with no window, while the drafter,
// the endpoint and the preset store belong to the assistants, the hosting client and the mixer, all built
// after the editor. The controller names only what it needs of them; the window, which links them, adapts
// them (workspace/WindowServices). The episode hand-over is the controller's result of an audio export in
// the terms of the edited timeline; the window turns it into the hosting screens' PendingEpisode.
//
// Also here: the pure rules of the cloud topic request (which blocks are sent, by index, and how the reply
// maps back to block ids) and the stored consents to send transcript text and recordings to the service.
//
// Threads: the interfaces are called on the main thread; their futures may finish on any thread (the
// editor continues on the main thread).

#include "model/BlockGroup.h"
#include "model/TranscriptBlock.h"
#include "platform/DomainError.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// --- Topics --------------------------------------------------------------------------------------------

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

// --- Cloud transcription ----------------------------------------------------------------------------------

namespace CloudUploadConsent {

// The user's answer to uploading recordings to the hosting service for transcription, asked once and kept
// in the preferences ("cloudTranscriptionConsent"); absent until asked.
inline const QString consentKey = QStringLiteral("cloudTranscriptionConsent");
std::optional<bool> storedConsent();
void storeConsent(bool allowed);

} // namespace CloudUploadConsent

// --- Sound presets -------------------------------------------------------------------------------------

// A sound effect or a music bed of the library, as the editor inserts and previews it.
struct EditorSoundPreset {
    enum class Kind { soundEffect, bgm };
    QUuid id;
    QString name;
    Kind kind = Kind::soundEffect;
    QString filePath; // the preset's file in the library folder
    friend bool operator==(const EditorSoundPreset&, const EditorSoundPreset&) = default;
};

// The library of sound presets.
class SoundPresetLibrary {
public:
    virtual ~SoundPresetLibrary();
    // The stored presets; empty when none or unreadable.
    virtual QList<EditorSoundPreset> load() = 0;
    // Copies `sourcePath` into the library as a new preset. Throws DomainError (copy failed).
    virtual EditorSoundPreset add(const QString& sourcePath, const QString& name,
                                  EditorSoundPreset::Kind kind) = 0;
    virtual void remove(const QUuid& presetID) = 0;
};

// --- Publishing ------------------------------------------------------------------------------------------

// An exported programme handed to the hosting screens for publishing.
struct EpisodeHandOver {
    struct Chapter {
        double start = 0; // seconds of the edited programme
        QString title;
        friend bool operator==(const Chapter&, const Chapter&) = default;
    };
    QString audioFilePath;
    QString suggestedTitle; // the project's name, empty for "New Project"
    QString notes;          // the show theme, then one line per chapter
    double durationSec = 0; // the kept blocks longer than 0.01 s
    QList<Chapter> chapters;
};
