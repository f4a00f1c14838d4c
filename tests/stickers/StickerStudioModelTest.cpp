// The studio model against the hosting stand-in on loopback, the real preset library and the virtual input.

#include "stickers/StickerStudioModel.h"

#include "StickerFixture.h"
#include "audio/AudioFileReader.h"
#include "hosting/HostingKeychain.h"
#include "hosting/SecretStore.h"
#include "mixer/SoundPresetStore.h"
#include "platform/AppPaths.h"
#include "support/AwaitFuture.h"
#include "support/FakeHostingServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

using namespace StickerTest;
using TestSupport::await;

namespace {

class StickerStudioModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        server.installAsService();
        HostingKeychain::setStore(std::make_shared<MemorySecretStore>());
        ASSERT_FALSE(HostingKeychain::save(server.addAccount("identity-alice", "alice")));
        // Each test starts with an eight-second generated sound served, so a base layer is 8 s
        // long unless a test serves another length first.
        serveSeconds(8.0);
    }
    // Clearing the keychain's store keeps the in-memory secrets, including the session saved in
    // SetUp, from carrying into the next test.
    void TearDown() override { HostingKeychain::setStore(nullptr); }

    // The generated sound the stand-in serves: a WAV of `seconds` (any audio file the reader takes).
    void serveSeconds(double seconds, float level = 0.3f) {
        // The sound is stored as 16-bit integer samples and runs int(seconds × 44100) frames, so
        // 2.0 s gives 88,200 frames; the model only ever sees the bytes the server returns.
        const QString path = writeWav(root.path() + "/served.wav", {constant(int(seconds * 44100), level)},
                                      44100, SampleEncoding::int16);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        server.setGeneratedAudio(f.readAll());
    }
    void generate(StickerLayerKind kind, const QString& provider, const QString& prompt = "明るいジングル",
                  double seconds = 8) {
        await(model.generate(kind, provider, prompt, seconds));
    }
    QStringList temporaryStickers() const {
        // The pattern covers both the finished "sticker-*.wav" mixes and the hidden ".sticker-*"
        // names, and QDir::Hidden is what lets the dot-prefixed names be listed at all.
        return QDir(AppPaths::temporaryFolder())
            .entryList({"sticker-*.wav", ".sticker-*"}, QDir::Files | QDir::Hidden);
    }

    // Members are built in declaration order and destroyed in reverse, so the test root outlives
    // the server and the model that write files under it.
    TestSupport::ScopedTestRoot root;
    FakeHostingServer server;
    StickerStudioModel model;
};

TEST_F(StickerStudioModelTest, generatedBasesAndEffectsBecomeLayers) {
    // With no layers at all the timeline still reports four seconds.
    EXPECT_EQ(model.totalDuration(), 4.0);
    generate(StickerLayerKind::base, "bgm");
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/ai/generate-audio").last().json(),
              (QJsonObject{{"kind", "bgm"}, {"prompt", "明るいジングル"}, {"durationSec", 8.0}}));
    ASSERT_EQ(model.layers().size(), 1);
    const StickerLayer base = model.layers().first();
    EXPECT_EQ(base.kind, StickerLayerKind::base);
    EXPECT_EQ(base.name, "明るいジングル");
    EXPECT_EQ(base.startTime, 0);
    EXPECT_DOUBLE_EQ(base.duration, 8.0);
    EXPECT_EQ(base.gain, 1.0);
    EXPECT_TRUE(QFileInfo(base.filePath).fileName().startsWith("gen-bgm-"));
    // A newly generated layer becomes the selection.
    EXPECT_EQ(model.selectedLayerID(), base.id);
    EXPECT_EQ(model.baseProvider(), "bgm");
    EXPECT_EQ(model.remainingThisMonth(), 9);
    EXPECT_EQ(model.statusMessage(), "生成しました(今月あと 9 回)。");
    EXPECT_FALSE(model.isGenerating());
    EXPECT_EQ(model.totalDuration(), 8.0);

    // Effects start at 0.35 × the first base; a second base is appended and changes only the provider.
    server.setGenerationUsage(QJsonObject{{"remainingThisMonth", 7}});
    serveSeconds(2.0);
    generate(StickerLayerKind::se, "se", "ドアのノック");
    serveSeconds(10.0);
    generate(StickerLayerKind::base, "se", "風の音");
    generate(StickerLayerKind::se, "se", "鈴");
    ASSERT_EQ(model.layers().size(), 4);
    // Effects are placed at 0.35 × the first base's 8 s = 2.8 s, and the later 10 s base does not
    // move that point.
    EXPECT_DOUBLE_EQ(model.layers()[1].startTime, 2.8);
    EXPECT_EQ(model.layers()[2].startTime, 0);
    EXPECT_DOUBLE_EQ(model.layers()[3].startTime, 2.8);
    EXPECT_EQ(model.baseProvider(), "se");
    EXPECT_EQ(model.remainingThisMonth(), 7);
    // The last effect is 10 s long (served after serveSeconds(10.0)) and starts at 2.8 s, so the
    // timeline ends at 12.8 s, past the 10 s second base.
    EXPECT_DOUBLE_EQ(model.totalDuration(), 12.8);
}

TEST_F(StickerStudioModelTest, anEffectWithoutABaseStartsAtZero) {
    generate(StickerLayerKind::se, "se");
    ASSERT_EQ(model.layers().size(), 1);
    EXPECT_EQ(model.layers().first().startTime, 0);
    EXPECT_EQ(model.baseProvider(), "");
}

TEST_F(StickerStudioModelTest, layerNamesKeepSixteenCharactersAsTheUserSeesThem) {
    EXPECT_EQ(StickerStudioModel::layerName("0123456789abcdef"), "0123456789abcdef");
    // Past sixteen characters the name is cut to sixteen and U+2026 is appended.
    EXPECT_EQ(StickerStudioModel::layerName("0123456789abcdefg"),
              QString("0123456789abcdef") + QChar(0x2026));
    // A family emoji and a letter with a combining mark are one character each.
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    const QString accented = QString("e") + QChar(0x0301);
    // Sixteen multi-code-point family clusters are kept whole, which shows the count is by
    // user-perceived character, not by UTF-16 unit or code point.
    EXPECT_EQ(StickerStudioModel::layerName(family.repeated(16)), family.repeated(16));
    EXPECT_EQ(StickerStudioModel::layerName(accented.repeated(17)), accented.repeated(16) + QChar(0x2026));
    EXPECT_EQ(StickerStudioModel::layerName(""), "");
}

TEST_F(StickerStudioModelTest, eachGenerationFailureHasItsText) {
    generate(StickerLayerKind::base, "bgm");
    ASSERT_EQ(model.layers().size(), 1);
    struct Case {
        int status;
        QByteArray body;
        QString text;
    };
    const QByteArray path = "/api/v1/ai/generate-audio";
    const Case cases[] = {
        {503, R"({"message":"メンテナンス中"})", "BGM/SE 生成は準備中です。"},
        {429, R"({"error":{"message":"上限"}})", "今月の生成上限に達しました。"},
        {500, R"({"message":"混み合っています"})", "混み合っています"},
        {400, "", "生成に失敗しました。"},
        {200, R"({"other":1})", "生成に失敗しました: サーバーの応答を解釈できませんでした"},
    };
    // Every failure must leave the one base layer, the monthly count of 9 and the idle state
    // untouched; only the status text differs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Only the next request to the generation path gets the scripted status and body.
        server.scriptReply("POST", path, c.status, c.body);
        generate(StickerLayerKind::se, "se");
        EXPECT_EQ(model.statusMessage(), c.text);
        EXPECT_EQ(model.layers().size(), 1);
        EXPECT_EQ(model.remainingThisMonth(), 9);
        EXPECT_FALSE(model.isGenerating());
    }
    // An audio address that is not https is refused by the hosting client before anything is downloaded.
    server.setGeneratedAudioURL("http://example.com/a.mp3");
    generate(StickerLayerKind::se, "se");
    EXPECT_TRUE(model.statusMessage()->startsWith("生成に失敗しました: "));
    EXPECT_EQ(model.layers().size(), 1);

    // Without a session token nothing is sent.
    HostingKeychain::remove();
    // Requests are cleared first so an empty list proves the signed-out generate sent nothing at
    // all.
    server.clearRequests();
    generate(StickerLayerKind::se, "se");
    EXPECT_EQ(model.statusMessage(), "生成には、ホーム画面の「出す」タブでのサインインが必要です。");
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(model.isGenerating());
}

TEST_F(StickerStudioModelTest, anUnreadableGenerationIsALayerThatNothingCanPlay) {
    // The layer is still added, but the reader finds no length in these bytes, so its duration is
    // 0.
    server.setGeneratedAudio("ID3 but not audio");
    generate(StickerLayerKind::base, "bgm");
    ASSERT_EQ(model.layers().size(), 1);
    EXPECT_EQ(model.layers().first().duration, 0);
    model.togglePreview();
    EXPECT_EQ(model.statusMessage(), "再生できるレイヤーがありません。");
    EXPECT_FALSE(model.preview().isPlaying());
    // Saving reports a mix failure and adds no preset, since no layer yields audio.
    model.save();
    EXPECT_EQ(model.statusMessage(), "ミックスに失敗しました。");
    EXPECT_TRUE(SoundPresetStore::load().isEmpty());
}

TEST_F(StickerStudioModelTest, removingSelectsTheLastLayerAndSettersKeepValuesInRange) {
    generate(StickerLayerKind::base, "bgm", "一");
    generate(StickerLayerKind::se, "se", "二");
    generate(StickerLayerKind::se, "se", "三");
    const QUuid middle = model.layers()[1].id;
    const QUuid last = model.layers()[2].id;

    // A negative start is clamped to 0.
    model.setLayerStartTime(middle, -3);
    EXPECT_EQ(model.layers()[1].startTime, 0);
    model.setLayerStartTime(middle, 5.5);
    // NaN is ignored and the previous 5.5 stays.
    model.setLayerStartTime(middle, std::nan(""));
    EXPECT_EQ(model.layers()[1].startTime, 5.5);
    // Gain is clamped to the range 0 to 1.5.
    model.setLayerGain(middle, 2.0);
    EXPECT_EQ(model.layers()[1].gain, 1.5);
    model.setLayerGain(middle, -1);
    EXPECT_EQ(model.layers()[1].gain, 0);
    model.toggleLayerMute(middle);
    EXPECT_TRUE(model.layers()[1].isMuted);
    // An id that names no layer changes nothing and does not throw.
    model.setLayerGain(QUuid::createUuid(), 1.0); // gone: nothing

    model.setSelectedLayerID(middle);
    // Removing the middle layer selects the last one, so later removals take the last layer each
    // time: first "三", then the base, leaving no selection.
    model.removeSelected();
    ASSERT_EQ(model.layers().size(), 2);
    EXPECT_EQ(model.selectedLayerID(), last);
    model.removeSelected();
    model.removeSelected();
    EXPECT_TRUE(model.layers().isEmpty());
    EXPECT_EQ(model.selectedLayerID(), std::nullopt);
    model.removeSelected(); // nothing selected: nothing happens
    model.save();
    EXPECT_EQ(model.statusMessage(), "レイヤーがありません。");
}

TEST_F(StickerStudioModelTest, savingAddsOnePresetOfTheBasesKind) {
    generate(StickerLayerKind::base, "bgm");
    // The name is only a display name: a name that reads like a path names no file.
    model.setName("  ../番組/オープニング \n");
    model.save();
    EXPECT_EQ(model.savedMessage(),
              "「../番組/オープニング」を BGM として保存しました。編集画面の BGM レーン「＋」→「作った "
              "BGM から」で敷けます。");
    QList<SoundPreset> presets = SoundPresetStore::load();
    ASSERT_EQ(presets.size(), 1);
    EXPECT_EQ(presets[0].name, "../番組/オープニング");
    EXPECT_EQ(presets[0].kind, SoundPresetKind::bgm);
    // The stored file name is an upper-case 36-character UUID plus ".wav", whatever the display
    // name holds.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F-]{36}\\.wav$").match(presets[0].fileName).hasMatch())
        << presets[0].fileName.toStdString();
    // The library folder holds only that one file, so the "../" in the name created nothing
    // elsewhere.
    EXPECT_EQ(QDir(SoundPresetStore::directory()).entryList(QDir::Files), QStringList{presets[0].fileName});
    const auto stored = SoundPresetStore::filePath(presets[0]);
    ASSERT_TRUE(stored);
    const QJsonObject info = probe(*stored);
    EXPECT_EQ(info.value("codec_name").toString(), "pcm_s24le");
    EXPECT_EQ(info.value("channels").toInt(), 2);
    // The saved mix is exactly the 8 s base: 8 × 44100 = 352,800 frames.
    EXPECT_EQ(AudioFileReader(*stored).frameCount(), 8 * 44100);
    EXPECT_TRUE(temporaryStickers().isEmpty());
    // The studio stays as it was; saving again adds a second preset.
    EXPECT_EQ(model.layers().size(), 1);

    // A base generated as an effect saves as an effect, under the default name when the name is blank.
    model.clearSavedMessage();
    // A base made by the "se" provider is saved as a sound effect, not as BGM.
    generate(StickerLayerKind::base, "se");
    model.setName(" \n\t");
    model.save();
    EXPECT_EQ(model.savedMessage(),
              "「サウンドステッカー」を保存しました。番組の編集画面「サウンド」メニューから挿入できます。");
    presets = SoundPresetStore::load();
    ASSERT_EQ(presets.size(), 2);
    EXPECT_EQ(presets[1].kind, SoundPresetKind::soundEffect);
    EXPECT_EQ(presets[1].name, "サウンドステッカー");
}

TEST_F(StickerStudioModelTest, aFailedSaveLeavesNoPresetAndNoTemporaryFile) {
    generate(StickerLayerKind::base, "bgm");
    // The library's folder is taken by a file: its copy cannot be made.
    const QString folder = SoundPresetStore::directory();
    // A plain file put where the preset folder should be makes copying the mix into the library
    // fail.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    model.save();
    ASSERT_TRUE(model.statusMessage());
    EXPECT_TRUE(model.statusMessage()->startsWith("保存に失敗しました: "))
        << model.statusMessage()->toStdString();
    EXPECT_EQ(model.savedMessage(), std::nullopt);
    EXPECT_TRUE(SoundPresetStore::load().isEmpty());
    // The temporary mix made before the failed copy must not be left behind either.
    EXPECT_TRUE(temporaryStickers().isEmpty()) << temporaryStickers().join(", ").toStdString();
}

TEST_F(StickerStudioModelTest, aVoiceTakeStartsAtTheSuggestedPlaceAndAShortOneIsRefused) {
    // At manual pace nothing reaches the recorder until the test steps the stream, so each take's
    // length is set exactly by the step counts.
    ManualDevices devices(VirtualAudio::sineSource({300}, 0.4f, 44100));
    generate(StickerLayerKind::base, "bgm");

    ASSERT_TRUE(model.startVoiceRecording());
    // A take is suggested at the same 0.35 × 8 s = 2.8 s point as effects.
    EXPECT_EQ(model.recordingStart(), 2.8);
    EXPECT_TRUE(model.isRecordingTake());
    // Each buffer is 1024 frames here, as the 2048-frame figure shows.
    step(model.recorder().inputStream(), 2); // 2048 frames: 0.046 s
    model.stopVoiceRecording();
    EXPECT_EQ(model.statusMessage(), "録音が短すぎます。");
    EXPECT_EQ(model.layers().size(), 1);
    EXPECT_EQ(model.recordingStart(), std::nullopt);

    ASSERT_TRUE(model.startVoiceRecording());
    for (int i = 0; i < 6; ++i) {
        step(model.recorder().inputStream(), 50); // 1.16 s, drained by the meter tick
        model.recorder().tick();
    }
    // 300 buffers × 1024 frames = 307,200 frames ≈ 6.966 s, so a take starting at 2.8 s ends near
    // 9.766 s, past the 8 s base, and the total follows the take.
    EXPECT_NEAR(model.totalDuration(), 2.8 + 300 * 1024 / 44100.0, 1e-9); // the take runs past the base
    model.stopVoiceRecording();
    ASSERT_EQ(model.layers().size(), 2);
    const StickerLayer voice = model.layers()[1];
    EXPECT_EQ(voice.kind, StickerLayerKind::voice);
    EXPECT_EQ(voice.name, "タイトルコール");
    EXPECT_DOUBLE_EQ(voice.startTime, 2.8);
    EXPECT_DOUBLE_EQ(voice.duration, 300 * 1024 / 44100.0);
    // The finished take, like a generated layer, becomes the selection.
    EXPECT_EQ(model.selectedLayerID(), voice.id);

    // The preview plays the mix of both.
    model.togglePreview();
    EXPECT_TRUE(model.preview().isPlaying());
    // The preview's length is the mix's length, about 9.766 s, within 1e-4 s.
    EXPECT_NEAR(model.preview().duration(), 2.8 + voice.duration, 1e-4);
    model.togglePreview();
    EXPECT_FALSE(model.preview().isPlaying());
}

TEST_F(StickerStudioModelTest, aRecorderThatCannotStartSaysWhy) {
    // Only the output device exists, so starting a take fails and the status message gives the
    // reason.
    ManualDevices devices({}, /*withInput*/ false);
    EXPECT_FALSE(model.startVoiceRecording());
    EXPECT_EQ(model.recordingStart(), std::nullopt);
    ASSERT_TRUE(model.statusMessage());
    EXPECT_TRUE(model.statusMessage()->startsWith("録音を開始できませんでした: "));
}

} // namespace
