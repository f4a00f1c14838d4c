/*
 * Implements the window's services as small adapters that translate between the editor's interface
 * types and the hosting, language-model and preset-store subsystems. Each factory in
 * WindowServices returns a fresh adapter, except topicPlanning(), which hands out one
 * function-local static object shared by every caller. The hosting endpoint reads the keychain
 * token on each call instead of keeping it, so signing in or out counts from the next request. The
 * preset library re-reads the store on every load and remove and keeps no cache of its own.
 */
#include "workspace/WindowServices.h"

#include "assistants/TopicExtractor.h"
#include "assistants/TopicPlanner.h"
#include "hosting/HostingAPI.h"
#include "hosting/HostingKeychain.h"
#include "mixer/SoundPresetStore.h"
#include "platform/LanguageModel.h"

#include <QCoreApplication>

namespace {

class HostingTopicEndpoint : public CloudTopicEndpoint {
public:
    // Signed in here means only that a token is stored; the token is not checked against the
    // service.
    bool isSignedIn() const override { return HostingKeychain::load().has_value(); }

    QFuture<QList<IndexedTopicGroup>> topics(const QList<IndexedTopicText>& blocks) override {
        const auto token = HostingKeychain::load();
        // Without a token the failure is returned as an exceptional future, not thrown, so the
        // caller meets it on the future's failure path like any other error of the request.
        if (!token) {
            return QtFuture::makeExceptionalFuture<QList<IndexedTopicGroup>>(
                std::make_exception_ptr(CloudTopics::notSignedInError()));
        }
        QList<HostingAPI::TopicBlock> sent;
        for (const IndexedTopicText& b : blocks) {
            sent.append(HostingAPI::TopicBlock{b.index, b.text});
        }
        // Each group's block indexes are passed through unchanged, so they refer to the same
        // indexes the caller sent in `blocks`.
        return HostingAPI::aiTopics(*token, sent).then([](const QList<HostingAPI::TopicGroup>& groups) {
            QList<IndexedTopicGroup> reply;
            for (const HostingAPI::TopicGroup& g : groups) {
                reply.append(IndexedTopicGroup{g.title, g.blockIndexes});
            }
            return reply;
        });
    }
};

// The language model named in the settings; the extraction refuses with "unsupported" without one.
class LanguageModelTopicDrafter : public OnDeviceTopicDrafter {
public:
    // A null current model counts as unavailable, as does a named model that reports itself
    // unavailable.
    bool isAvailable() const override {
        const auto model = LanguageModels::current();
        return model && model->isAvailable();
    }
    QFuture<QList<BlockGroup>> extractGroups(const QList<TranscriptBlock>& blocks) override {
        return TopicExtractor::extractGroups(blocks);
    }
};

class MixerPresetLibrary : public SoundPresetLibrary {
public:
    QList<EditorSoundPreset> load() override {
        QList<EditorSoundPreset> presets;
        for (const SoundPreset& stored : SoundPresetStore::load()) {
            // A preset whose stored file name is not one safe name in the library is not offered.
            if (const auto path = SoundPresetStore::filePath(stored)) {
                presets.append(editorPreset(stored, *path));
            }
        }
        return presets;
    }
    EditorSoundPreset add(const QString& sourcePath, const QString& name,
                          EditorSoundPreset::Kind kind) override {
        const SoundPreset stored = SoundPresetStore::add(
            sourcePath, name,
            kind == EditorSoundPreset::Kind::bgm ? SoundPresetKind::bgm : SoundPresetKind::soundEffect);
        // Unlike load(), a newly added preset whose file name is not one safe name is still
        // returned, with an empty file path.
        return editorPreset(stored, SoundPresetStore::filePath(stored).value_or(QString()));
    }
    // The preset is looked up by ID in a fresh load of the store; an unknown ID does nothing, and
    // only the first match is removed.
    void remove(const QUuid& presetID) override {
        for (const SoundPreset& stored : SoundPresetStore::load()) {
            if (stored.id == presetID) {
                SoundPresetStore::remove(stored);
                return;
            }
        }
    }

private:
    // Any stored kind other than bgm becomes soundEffect in the editor's preset.
    static EditorSoundPreset editorPreset(const SoundPreset& stored, const QString& path) {
        EditorSoundPreset preset;
        preset.id = stored.id;
        preset.name = stored.name;
        preset.kind = stored.kind == SoundPresetKind::bgm ? EditorSoundPreset::Kind::bgm
                                                          : EditorSoundPreset::Kind::soundEffect;
        preset.filePath = path;
        return preset;
    }
};

class LanguageModelTopicPlanning : public TopicPlanning {
public:
    bool isAvailable() const override {
        const auto model = LanguageModels::current();
        return model && model->isAvailable();
    }
    QFuture<QList<PlannedTopic>> generatePlan(const QString& theme) override {
        // Drafted on the thread pool; the wizard takes the result on the main thread.
        return TopicPlanner::generatePlanAsync(theme, LanguageModels::current())
            .then(QCoreApplication::instance(), [](const QList<PlannedTopic>& plan) { return plan; });
    }
};

} // namespace

namespace WindowServices {

std::shared_ptr<CloudTopicEndpoint> hostingTopics() {
    return std::make_shared<HostingTopicEndpoint>();
}

std::shared_ptr<OnDeviceTopicDrafter> onDeviceTopics() {
    return std::make_shared<LanguageModelTopicDrafter>();
}

std::shared_ptr<SoundPresetLibrary> soundPresets() {
    return std::make_shared<MixerPresetLibrary>();
}

// Unlike the other factories this returns a pointer to one static object that lives until the
// program ends, so callers share it and must not delete it.
TopicPlanning* topicPlanning() {
    static LanguageModelTopicPlanning planning;
    return &planning;
}

// Copies the hand-over field by field and turns each chapter into a HostingChapter of its start
// and title, keeping their order.
PendingEpisode pendingEpisode(const EpisodeHandOver& handOver) {
    PendingEpisode pending;
    pending.audioFilePath = handOver.audioFilePath;
    pending.suggestedTitle = handOver.suggestedTitle;
    pending.notes = handOver.notes;
    pending.durationSec = handOver.durationSec;
    for (const EpisodeHandOver::Chapter& chapter : handOver.chapters) {
        pending.chapters.append(HostingChapter{chapter.start, chapter.title});
    }
    return pending;
}

} // namespace WindowServices
