// Voice prints: building from generated voiced frames, the local and server forms (the 2001-epoch date),
// the store in the preferences and its merge with the hosting account's list.

#include "AudioTestUtil.h"
#include "audio/AudioFileReader.h"
#include "audio/VoiceProfileStore.h"
#include "model/JsonCodec.h"
#include "platform/Preferences.h"
#include "support/AwaitFuture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTimeZone>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <sys/resource.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace voice_profile_test {

using namespace AudioTest;

namespace {

constexpr int kRate = 48000;

// A "voice": a 150 Hz fundamental with harmonics up to 3 kHz in 0.2 s syllables, with quiet noisy gaps.
std::vector<float> voicedSample(double seconds) {
    // kRate / 5 is 9600 frames, so each 0.2 s block alternates: even blocks carry the voice, odd
    // blocks keep only the quiet noise that starts in x.
    const long frames = long(seconds * kRate);
    std::vector<float> x = noise(0.002, frames, 9);
    for (long i = 0; i < frames; ++i) {
        if ((i / (kRate / 5)) % 2 == 1) {
            continue; // a pause
        }
        double v = 0;
        // Harmonics h = 1 to 20 (20 × 150 = 3000 Hz), each with amplitude 0.3 / h, so the
        // fundamental is the loudest component and harmonic 10 has a tenth of its magnitude.
        for (int h = 1; h * 150 <= 3000; ++h) {
            v += 0.3 / h * std::sin(2.0 * std::numbers::pi * 150.0 * h * double(i) / kRate);
        }
        x[size_t(i)] += float(v);
    }
    return x;
}

// The nearest bin of a 1024-sample transform at kRate, 46.875 Hz per bin: binOf(150) = lround(3.2)
// = 3 and binOf(600) = lround(12.8) = 13. The 513 weights checked below are 1024 / 2 + 1 bins.
int binOf(double frequency) {
    return int(std::lround(frequency * 1024.0 / kRate));
}

class VoiceProfileBuilderTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(m_dir).filePath(name); }
    // Each fixture instance gets its own folder, so the WAV and FLAC names below never collide
    // between tests.
    QString m_dir = TestSupport::makeTemporaryFolder(QStringLiteral("voiceprint"));
};

TEST_F(VoiceProfileBuilderTest, printOfVoicedFramesPeaksAtTheVoiceAndStaysLowElsewhere) {
    writeWav(path("voice.wav"), {voicedSample(4.0)}, kRate);
    const auto weights = VoiceProfileBuilder::build(path("voice.wav"));
    ASSERT_TRUE(weights);
    // 513 is the bin count of a 1024-sample frame, from 0 Hz up to the 24 kHz Nyquist limit.
    ASSERT_EQ(weights->size(), 513);
    // Weights are normalised so the strongest bin is exactly 1 and none is negative.
    EXPECT_FLOAT_EQ(*std::max_element(weights->begin(), weights->end()), 1.0f);
    EXPECT_GE(*std::min_element(weights->begin(), weights->end()), 0.0f);
    EXPECT_FLOAT_EQ((*weights)[binOf(150)], 1.0f); // the fundamental is the loudest
    EXPECT_GT((*weights)[binOf(1500)], 0.2f);      // a harmonic: √(1/10 of the peak) ≈ 0.3
    EXPECT_LT((*weights)[binOf(12000)], 0.05f);    // far above the voice: only the quiet noise
    // Square-root lift: harmonic h has magnitude ∝ 1/h, so its weight is about √(1/h).
    EXPECT_NEAR((*weights)[binOf(600)], std::sqrt(1.0 / 4.0), 0.08);
}

TEST_F(VoiceProfileBuilderTest, stereoSamplesUseTheFirstChannel) {
    // Only the first channel's 1000 Hz should appear. The 5000 Hz tone in the second channel would
    // peak near bin 107 if it were mixed in.
    writeWav(path("stereo.wav"), {sine(1000, 0.5, kRate, kRate), sine(5000, 0.5, kRate, kRate)}, kRate);
    const auto weights = VoiceProfileBuilder::build(path("stereo.wav"));
    ASSERT_TRUE(weights);
    const auto peak = std::max_element(weights->begin(), weights->end()) - weights->begin();
    // 1000 × 1024 / 48000 ≈ 21.3, so the peak may sit in bin 21 or 22.
    EXPECT_NEAR(double(peak), 1000.0 * 1024 / kRate, 1.0);
    EXPECT_LT((*weights)[binOf(5000)], 0.05f);
}

TEST_F(VoiceProfileBuilderTest, aConstantSignalAveragesAllFrames) {
    // One second of constant 0.25 puts all its energy in bin 0, and bins away from it stay near
    // zero.
    writeWav(path("dc.wav"), {std::vector<float>(kRate, 0.25f)}, kRate);
    const auto weights = VoiceProfileBuilder::build(path("dc.wav"));
    ASSERT_TRUE(weights);
    EXPECT_FLOAT_EQ((*weights)[0], 1.0f);
    EXPECT_LT((*weights)[10], 0.01f);
}

TEST_F(VoiceProfileBuilderTest, noPrintFromSilenceShortOrMissingFiles) {
    writeWav(path("silence.wav"), {std::vector<float>(kRate, 0.0f)}, kRate);
    // 1023 frames is one sample short of a single 1024-sample frame, so no frame can be analysed.
    writeWav(path("short.wav"), {noise(0.3, 1023, 2)}, kRate);
    EXPECT_FALSE(VoiceProfileBuilder::build(path("silence.wav")));
    EXPECT_FALSE(VoiceProfileBuilder::build(path("short.wav")));
    EXPECT_FALSE(VoiceProfileBuilder::build(path("missing.wav")));
}

TEST_F(VoiceProfileBuilderTest, aHeaderStatingAThousandTimesItsLengthGivesTheSamePrintWithoutRoomForIt) {
    // The FLAC's STREAMINFO states 800 M frames for 4 s of voice: the reader lets it open (it is within what
    // a lightly compressed file could hold), and the print must come from the frames really there, without
    // 3 GB of room set aside for the claim. (The voice is three of the builder's reads long, so the read that
    // finds the file's end holds nothing.)
    writeWav(path("voice.wav"), {voicedSample(3 * 65536.0 / kRate)}, kRate);
    // FLAC lets the test rewrite a header field that states the frame total, which the reader then
    // trusts for frameCount.
    run("ffmpeg", {"-v", "error", "-y", "-i", path("voice.wav"), "-c:a", "flac", path("voice.flac")});
    // The untouched voice.flac is kept so its print can be compared with the print of the edited
    // copy.
    ASSERT_TRUE(QFile::copy(path("voice.flac"), path("stated.flac")));
    QFile flac(path("stated.flac"));
    ASSERT_TRUE(flac.open(QIODevice::ReadWrite));
    QByteArray bytes = flac.readAll();
    ASSERT_TRUE(bytes.startsWith("fLaC"));
    // STREAMINFO follows its 4-byte block header; the total is the low 4 bits of byte 13 and bytes 14-17.
    const quint64 stated = 3ull * 65536 * 4000;
    // The 36-bit total keeps the top nibble of byte 13, which belongs to another field. Here
    // stated >> 32 is 0, so that nibble only clears the total's high bits.
    bytes[8 + 13] = char((quint8(bytes[8 + 13]) & 0xF0) | quint8(stated >> 32));
    for (int i = 0; i < 4; ++i) {
        bytes[8 + 14 + i] = char((stated >> (24 - 8 * i)) & 0xFF);
    }
    // The edit keeps the byte count, so writing from offset 0 overwrites the file in place without
    // changing its length.
    ASSERT_TRUE(flac.seek(0));
    flac.write(bytes);
    flac.close();
    // Confirms that the reader believes the edited total before the memory check depends on it.
    ASSERT_EQ(AudioFileReader(path("stated.flac")).frameCount(), qint64(stated));

    // ru_maxrss is the process's peak resident size, reported in kilobytes on Linux. Only the
    // growth across the build of the edited file is measured.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto claimed = VoiceProfileBuilder::build(path("stated.flac"));
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const auto real = VoiceProfileBuilder::build(path("voice.flac"));
    ASSERT_TRUE(claimed);
    ASSERT_TRUE(real);
    EXPECT_EQ(*claimed, *real);
    // 512 × 1024 KB is 512 MB, well under the roughly 3 GB that reserving room for every stated
    // frame would need.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 512 * 1024) << "kilobytes more at the peak";
}

// Default arguments are evaluated on each call, so every profile gets a fresh UUID and the current
// time unless the test passes its own.
VoiceProfile makeProfile(const QString& name, QDateTime createdAt = QDateTime::currentDateTimeUtc(),
                         QUuid id = QUuid::createUuid()) {
    return VoiceProfile{id, name, QList<float>{1.0f, 0.5f, 0.25f}, createdAt};
}

TEST(VoiceProfileForms, localFormCountsSecondsFrom2001AndServerFormIsIso8601) {
    const QUuid id = QUuid::fromString(QStringLiteral("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}"));
    // From 2001-01-01 this is 9480 days (9131 for 2001–2025 plus 349 in 2026), or 819 072 000 s,
    // plus 34 215 s for 09:30:15, which gives the 819106215 expected below.
    const QDateTime at(QDate(2026, 12, 16), QTime(9, 30, 15), QTimeZone::utc());
    const VoiceProfile p{id, QStringLiteral("森野"), {1.0f, 0.8f, 0.05f}, at};

    const QByteArray local = p.toJson().serialize();
    EXPECT_EQ(local, QByteArray(R"({"createdAt":819106215,"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301",)"
                                R"("name":"森野","weights":[1,0.8,0.05]})"));
    EXPECT_EQ(VoiceProfile::fromJson(JsonValue::parse(local)), p);
    // A fractional createdAt is kept: 0.5 reads back as 500 ms after the 2001 epoch.
    EXPECT_EQ(VoiceProfile::fromJson(
                  JsonValue::parse(R"({"createdAt":0.5,"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301",)"
                                   R"("name":"a","weights":[]})"))
                  .createdAt,
              QDateTime(QDate(2001, 1, 1), QTime(0, 0, 0, 500), QTimeZone::utc()));
    // Each element lacks one required key, or has an id that is not a UUID, and each must make
    // fromJson throw rather than fill in a default.
    for (const char* missing :
         {R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","name":"a","weights":[]})",
          R"({"createdAt":1,"name":"a","weights":[]})",
          R"({"createdAt":1,"id":"nope","name":"a","weights":[]})",
          R"({"createdAt":1,"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","weights":[]})",
          R"({"createdAt":1,"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","name":"a"})"}) {
        EXPECT_THROW(VoiceProfile::fromJson(JsonValue::parse(missing)), JsonDecodingError) << missing;
    }

    const QJsonObject server = p.serverDict();
    EXPECT_EQ(server.value("createdAt").toString(), QStringLiteral("2026-12-16T09:30:15Z"));
    EXPECT_EQ(server.value("id").toString(), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    // The float 0.8f widened to double is not exactly 0.8, so the server form is checked against
    // the float's own value.
    EXPECT_DOUBLE_EQ(server.value("weights").toArray().at(1).toDouble(), double(0.8f));
    EXPECT_EQ(VoiceProfile::fromServer(server), p);
}

TEST(VoiceProfileForms, serverElementsThatCannotBeReadAreDropped) {
    const QString id = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    // Builds one server element. The Null id and the non-string name below exercise the type
    // checks.
    const auto element = [&](QJsonValue idValue, QJsonValue name, QJsonValue weights, QJsonValue createdAt) {
        QJsonObject o{{"id", idValue}, {"name", name}, {"weights", weights}};
        // Only an Undefined value leaves the key out. The {} passed below is a Null QJsonValue, so
        // those elements carry "createdAt": null.
        if (!createdAt.isUndefined()) {
            o.insert("createdAt", createdAt);
        }
        return o;
    };
    const auto mixed = VoiceProfile::fromServer(
        element(id, "a", QJsonArray{0.5, "x", 1}, QStringLiteral("2025-01-02T03:04:05Z")));
    ASSERT_TRUE(mixed);
    // The non-number "x" is dropped and the readable weights keep their order.
    EXPECT_EQ(mixed->weights, (QList<float>{0.5f, 1.0f}));
    EXPECT_EQ(mixed->createdAt, QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));

    // An empty weights array, a weights string, a Null or non-UUID id, and a non-string name each
    // make the whole element unreadable.
    EXPECT_FALSE(VoiceProfile::fromServer(element(id, "a", QJsonArray{}, {})));
    EXPECT_FALSE(VoiceProfile::fromServer(element(id, "a", "0.5", {})));
    EXPECT_FALSE(VoiceProfile::fromServer(element(QJsonValue(), "a", QJsonArray{1}, {})));
    EXPECT_FALSE(VoiceProfile::fromServer(element("not-a-uuid", "a", QJsonArray{1}, {})));
    EXPECT_FALSE(VoiceProfile::fromServer(element(id, 7, QJsonArray{1}, {})));

    // An unparseable date falls back to the time of reading, so the result must lie within a
    // second of the call.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const auto undated = VoiceProfile::fromServer(element(id, "a", QJsonArray{1}, "yesterday"));
    ASSERT_TRUE(undated);
    EXPECT_GE(undated->createdAt, before);
    EXPECT_LE(undated->createdAt, QDateTime::currentDateTimeUtc().addSecs(1));
}

TEST(VoiceProfileForms, namesLoseSpacesTabsAndIdeographicSpacesButNotLineBreaks) {
    EXPECT_EQ(VoiceProfile::trimmedName(QStringLiteral(" \t\u3000森野\u3000 ")), QStringLiteral("森野"));
    EXPECT_EQ(VoiceProfile::trimmedName(QStringLiteral("\u3000\t ")), QString());
    // A leading line break survives, and only the trailing space is removed.
    EXPECT_EQ(VoiceProfile::trimmedName(QStringLiteral("\n森野 ")), QStringLiteral("\n森野"));
}

// A hosting account in memory: put replaces the list, or fails when told to.
class FakeRemote : public VoiceProfileRemote {
public:
    bool signedIn = true;
    bool failPut = false;
    QList<QJsonObject> account;
    int puts = 0;

    bool isSignedIn() const override { return signedIn; }
    // Every call is counted, including those that fail. On success the account list is replaced
    // whole, not merged.
    QFuture<void> put(const QList<QJsonObject>& profiles) override {
        ++puts;
        if (failPut) {
            return QtFuture::makeExceptionalFuture(std::make_exception_ptr(DomainError(
                QStringLiteral("HostingAPIError"), 503, QStringLiteral("サーバーが混み合っています"))));
        }
        account = profiles;
        return QtFuture::makeReadyFuture();
    }
    QFuture<QList<QJsonObject>> get() override { return QtFuture::makeReadyFuture(account); }
};

class VoiceProfileStoreTest : public ::testing::Test {
protected:
    // The store's remote is static, so each test installs its own fake and TearDown clears it
    // before the fake is destroyed.
    void SetUp() override { VoiceProfileStore::setRemote(remote); }
    void TearDown() override { VoiceProfileStore::setRemote(nullptr); }
    static QStringList names(const QList<VoiceProfile>& list) {
        QStringList out;
        for (const auto& p : list) {
            out << p.name;
        }
        return out;
    }
    TestSupport::ScopedTestRoot root;
    std::shared_ptr<FakeRemote> remote = std::make_shared<FakeRemote>();
};

TEST_F(VoiceProfileStoreTest, addReplacesTheSameNameAndLooksUpExactly) {
    EXPECT_TRUE(VoiceProfileStore::load().isEmpty());
    EXPECT_FALSE(VoiceProfileStore::profile(QStringLiteral("森野")));

    VoiceProfileStore::add(makeProfile(QStringLiteral("森野")));
    VoiceProfileStore::add(makeProfile(QStringLiteral("山田")));
    const VoiceProfile newer = makeProfile(QStringLiteral("森野"));
    const auto saved = VoiceProfileStore::add(newer);
    // Adding a name that already exists removes the older entry and appends the new one at the
    // end, which is why 山田 now comes first.
    EXPECT_EQ(names(saved), (QStringList{"山田", "森野"}));
    EXPECT_EQ(VoiceProfileStore::load(), saved);
    EXPECT_EQ(VoiceProfileStore::profile(QStringLiteral("森野"))->id, newer.id);
    // Lookup compares names exactly, so a trailing space or a different name finds nothing.
    EXPECT_FALSE(VoiceProfileStore::profile(QStringLiteral("森野 ")));
    EXPECT_FALSE(VoiceProfileStore::profile(QStringLiteral("Abc")));
    // Each of the three adds pushes once. The account then holds two prints because the second 森野
    // replaced the first.
    EXPECT_EQ(remote->puts, 3);
    EXPECT_EQ(remote->account.size(), 2);
}

TEST_F(VoiceProfileStoreTest, oneBadElementReadsAsAnEmptyList) {
    VoiceProfileStore::save({makeProfile(QStringLiteral("森野"))});
    QByteArray data = *Preferences::shared().dataValue(VoiceProfileStore::preferenceKey);
    // "]}]" ends the last element's weights, that element and the list. The inserted element has
    // only a name.
    data.replace("]}]", "]},{\"name\":\"x\"}]");
    Preferences::shared().setData(VoiceProfileStore::preferenceKey, data);
    // One undecodable element empties the whole list instead of leaving the readable part, and so
    // does data that is not JSON.
    EXPECT_TRUE(VoiceProfileStore::load().isEmpty());
    Preferences::shared().setData(VoiceProfileStore::preferenceKey, "not json");
    EXPECT_TRUE(VoiceProfileStore::load().isEmpty());
}

TEST_F(VoiceProfileStoreTest, withoutASessionNothingLeavesTheMachine) {
    remote->signedIn = false;
    VoiceProfileStore::add(makeProfile(QStringLiteral("森野")));
    EXPECT_EQ(VoiceProfileStore::load().size(), 1);
    EXPECT_EQ(remote->puts, 0);
    // When the remote reports no session, the pull returns the local list without touching the
    // account.
    EXPECT_EQ(TestSupport::await(VoiceProfileStore::pullFromServer()).size(), 1);
}

TEST_F(VoiceProfileStoreTest, aFailedPushIsReportedAndThePrintStaysLocal) {
    QSignalSpy failed(&VoiceProfileSync::shared(), &VoiceProfileSync::pushFailed);
    remote->failPut = true;
    VoiceProfileStore::add(makeProfile(QStringLiteral("森野")));
    // add has already tried a push that failed, and this explicit push must also rethrow the
    // remote's DomainError.
    EXPECT_THROW(TestSupport::await(VoiceProfileStore::pushToServer()), DomainError);
    // Lets the event loop run so the pushFailed emissions reach the spy before it is read.
    TestSupport::spin(50);
    // At least one report, because both the push inside add and the explicit push fail.
    ASSERT_GE(failed.size(), 1);
    EXPECT_EQ(failed.first().first().toString(), QStringLiteral("サーバーが混み合っています"));
    EXPECT_EQ(VoiceProfileSync::shared().lastPushError(), QStringLiteral("サーバーが混み合っています"));
    EXPECT_EQ(VoiceProfileStore::load().size(), 1);

    remote->failPut = false;
    TestSupport::await(VoiceProfileStore::pushToServer());
    TestSupport::spin(50);
    // A successful push clears the stored error message.
    EXPECT_TRUE(VoiceProfileSync::shared().lastPushError().isEmpty());
}

// The print whose push failed survives the next pull, and is pushed again with the account's prints.
TEST_F(VoiceProfileStoreTest, pullMergesByIdAndPushesWhatTheAccountLacks) {
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addDays(-3);
    const VoiceProfile shared = makeProfile(QStringLiteral("森野"), t0);
    const VoiceProfile unpushed = makeProfile(QStringLiteral("山田"), t0.addDays(1));
    const VoiceProfile fromOtherMachine = makeProfile(QStringLiteral("佐藤"), t0);
    VoiceProfileStore::save({shared, unpushed});
    // The element with only a bad id cannot be read and is dropped from the merge.
    remote->account = {shared.serverDict(), fromOtherMachine.serverDict(), QJsonObject{{"id", "bad"}}};

    const auto merged = TestSupport::await(VoiceProfileStore::pullFromServer());
    // Local prints keep their order and the account's new print is appended after them.
    EXPECT_EQ(names(merged), (QStringList{"森野", "山田", "佐藤"}));
    EXPECT_EQ(VoiceProfileStore::load(), merged);
    // One push, because the account lacked 山田. The account it replaces then holds all three prints
    // and no longer has the bad element.
    EXPECT_EQ(remote->puts, 1);
    EXPECT_EQ(remote->account.size(), 3);

    // Nothing new on either side: no push.
    TestSupport::await(VoiceProfileStore::pullFromServer());
    EXPECT_EQ(remote->puts, 1);
}

TEST(VoiceProfileMerge, theNewerPrintOfANameWinsInItsPlace) {
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    const VoiceProfile a = makeProfile(QStringLiteral("森野"), t0);
    const VoiceProfile b = makeProfile(QStringLiteral("山田"), t0);
    const VoiceProfile newerB = makeProfile(QStringLiteral("山田"), t0.addSecs(60));
    const VoiceProfile olderA = makeProfile(QStringLiteral("森野"), t0.addSecs(-60));
    VoiceProfile sameIdOtherWeights = a;
    sameIdOtherWeights.weights = {0.1f};

    // olderA loses to a because it is older. sameIdOtherWeights shares a's id and time, and a is
    // still kept unchanged. newerB takes b's place at index 1.
    const auto merged = VoiceProfileStore::merge({a, b}, {newerB, olderA, sameIdOtherWeights});
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(merged[0], a);
    EXPECT_EQ(merged[1], newerB);
}

} // namespace

} // namespace voice_profile_test
