/*
 * Adapts the hosting client, the language-model setting and the sound preset store to the service
 * interfaces the editor controller takes, then fills a new editor window. fill() installs those
 * services and a notice poster on the controller, then fills the mixer, music-lane and planner
 * slots and the denoise sheet factory. It then hands the window to the video pane, video export
 * and design wirings, and installs the hosting opener. The adapters keep no state of their own:
 * each call reads the keychain, the current model or the preset store afresh.
 */
#include "shell/views/EditorWiring.h"

#include "assistants/PlannerLiveSource.h"
#include "assistants/TopicExtractor.h"
#include "assistants/views/TopicPlannerPanel.h"
#include "document/CorvaleDocument.h"
#include "editor/EditorController.h"
#include "editor/views/EditorWindow.h"
#include "editor/views/ProjectView.h"
#include "hosting/HostingAPI.h"
#include "hosting/HostingKeychain.h"
#include "hosting/screens/PendingEpisode.h"
#include "hosting/screens/views/HostingPanel.h"
#include "mixer/SoundPresetStore.h"
#include "mixer/views/BGMLaneView.h"
#include "mixer/views/ChannelDenoiseSheet.h"
#include "mixer/views/MixerView.h"
#include "platform/DesktopNotifications.h"
#include "platform/LanguageModel.h"
#include "shell/views/DesignWiring.h"
#include "shell/views/VideoExportWiring.h"
#include "shell/views/VideoPaneWiring.h"

#include <QPointer>

namespace {

class HostingTopicEndpoint : public CloudTopicEndpoint {
public:
    // The token is read on every call, so signing in or out takes effect without rebuilding the
    // endpoint.
    bool isSignedIn() const override { return HostingKeychain::load().has_value(); }

    QFuture<QList<IndexedTopicGroup>> topics(const QList<IndexedTopicText>& blocks) override {
        const auto token = HostingKeychain::load();
        if (!token) {
            // Without a token the refusal travels as a failed future, so callers handle it where
            // they handle a failed request.
            return QtFuture::makeExceptionalFuture<QList<IndexedTopicGroup>>(
                std::make_exception_ptr(CloudTopics::notSignedInError()));
        }
        // Each block keeps its index, so the returned groups can name blocks by index.
        QList<HostingAPI::TopicBlock> sent;
        for (const IndexedTopicText& b : blocks) {
            sent.append(HostingAPI::TopicBlock{b.index, b.text});
        }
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
    bool isAvailable() const override {
        const auto model = LanguageModels::current();
        // Checked on every call against the model currently set, so a change of setting needs no
        // new drafter.
        return model && model->isAvailable();
    }
    QFuture<QList<BlockGroup>> extractGroups(const QList<TranscriptBlock>& blocks) override {
        return TopicExtractor::extractGroups(blocks);
    }
};

class MixerPresetLibrary : public SoundPresetLibrary {
public:
    // Reads the store afresh on each call, so presets added or removed elsewhere show up.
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
        // When the store gives no path for the new record, the returned preset carries an empty
        // file path.
        return editorPreset(stored, SoundPresetStore::filePath(stored).value_or(QString()));
    }
    void remove(const QUuid& presetID) override {
        // The record is found by id in a fresh load; only the first match is removed, and an
        // unknown id does nothing.
        for (const SoundPreset& stored : SoundPresetStore::load()) {
            if (stored.id == presetID) {
                SoundPresetStore::remove(stored);
                return;
            }
        }
    }

private:
    static EditorSoundPreset editorPreset(const SoundPreset& stored, const QString& path) {
        EditorSoundPreset preset;
        preset.id = stored.id;
        preset.name = stored.name;
        // Any stored kind other than bgm becomes a sound effect.
        preset.kind = stored.kind == SoundPresetKind::bgm ? EditorSoundPreset::Kind::bgm
                                                          : EditorSoundPreset::Kind::soundEffect;
        preset.filePath = path;
        return preset;
    }
};

} // namespace

namespace EditorWiring {

std::shared_ptr<CloudTopicEndpoint> hostingTopics() {
    // Each call makes a new instance; windows share only the underlying stores.
    return std::make_shared<HostingTopicEndpoint>();
}

std::shared_ptr<OnDeviceTopicDrafter> onDeviceTopics() {
    return std::make_shared<LanguageModelTopicDrafter>();
}

std::shared_ptr<SoundPresetLibrary> soundPresets() {
    return std::make_shared<MixerPresetLibrary>();
}

void fill(EditorWindow* window, ShowsOpener openShows) {
    EditorController* controller = window->controller();
    CorvaleDocument* document = window->document();
    QUndoStack* undo = window->undoStack();
    ProjectView* view = window->projectView();

    controller->setCloudTopics(hostingTopics());
    controller->setTopicDrafter(onDeviceTopics());
    controller->setSoundPresetLibrary(soundPresets());
    // The desktop notices of a finished transcription or a received phone clip.
    controller->setNoticePoster([](const QString& title, const QString& body) {
        // Only a title and body are given; the other two fields stay default.
        DesktopNotifications::postInBackground(DesktopNotifications::Notice{title, body, {}, {}});
    });

    view->setSlotWidget(ProjectView::Slot::mixerConsole,
                        new MixerView(document, controller->recorder(), undo, window->toastCenter()));

    auto* lane = new BGMLaneView(document, controller->player(), undo, window->toastCenter());
    // Lane errors go out through the controller's errorOccurred signal, the same way the
    // controller's own errors do.
    lane->setOnError([controller](const QString& message) { emit controller->errorOccurred(message); });
    // Run once now and again on each project or package-path change, since the primary audio path
    // can move with either; the connections use the lane as context, so they end when the lane is
    // destroyed.
    auto followRecording = [lane, controller] { lane->setPrimaryAudioPath(controller->primaryAudioPath()); };
    followRecording();
    QObject::connect(document, &CorvaleDocument::projectChanged, lane, followRecording);
    QObject::connect(document, &CorvaleDocument::packagePathChanged, lane, followRecording);
    view->setSlotWidget(ProjectView::Slot::musicLane, lane);

    auto* live = new WindowLiveSource(controller->liveTranscriber(), controller->recorder(), controller);
    // The planner starts in the view's current recording mode and follows later changes; choosing
    // a block plays from it.
    auto* planner = new TopicPlannerPanel(document, live, view->isRecordingMode(),
                                          [controller](const QUuid& block) { controller->playFrom(block); });
    // The same undo stack is passed for both managers, so planner edits undo alongside the
    // window's other edits.
    planner->controller()->setUndoManagers(undo, undo);
    QObject::connect(view, &ProjectView::recordingModeChanged, planner,
                     [planner](bool recording) { planner->setRecordingMode(recording); });
    view->setSlotWidget(ProjectView::Slot::plannerPanel, planner);
    VideoPaneWiring::fill(window);

    window->setSheetFactory(TransportBar::Sheet::channelDenoise, [controller](QWidget* parent) -> QDialog* {
        QStringList names;
        QList<double> initial;
        for (const ChannelStrip& strip : controller->denoiseChannelStrips()) {
            names.append(strip.name);
            // The strips are read each time the sheet opens; a channel with no amount of its own
            // starts at denoiseMedium. Example: strips with 0.3 and with none give initial values
            // {0.3, denoiseMedium}.
            initial.append(strip.denoiseAmount.value_or(EditorController::denoiseMedium));
        }
        // Held weakly, so applying from a sheet that outlives the controller does nothing.
        QPointer<EditorController> target = controller;
        return new ChannelDenoiseSheet(
            names, initial, controller->isDenoising(),
            [target](const QList<double>& amounts) {
                if (target) {
                    target->runDenoisePerChannel(amounts);
                }
            },
            parent);
    });

    VideoExportWiring::fill(window);
    DesignWiring::fill(window);

    // An exported episode goes to its own publish sheet over the editor window; the hosting button without
    // one opens the shows panel the shell keeps.
    window->setHostingOpener([openShows](QWidget* parent, const std::optional<EpisodeHandOver>& episode) {
        if (episode) {
            HostingPanel::presentPublishSheet(parent, pendingEpisode(*episode));
        } else if (openShows) {
            openShows(std::nullopt);
        }
    });
}

PendingEpisode pendingEpisode(const EpisodeHandOver& handOver) {
    // Copies the fields and converts each chapter, in order, to a hosting chapter.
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

} // namespace EditorWiring
