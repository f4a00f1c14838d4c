// The local camera engine on two lavfi test cameras: a whole take whose files ffprobe reads back, the
// preview and its one owner, the failures that must be reported, and the list of attached cameras.

#include "cameras/CameraCaptureEngine.h"

#include "TwoTestCameras.h"
#include "support/AwaitFuture.h"
#include "support/SanitizerPace.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>

using TestSupport::await;
using TestSupport::spin;

namespace {

// Seconds since the epoch as a double, the scale on which clip.startedAt is compared below.
double wallClockNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

struct Probe {
    QString codec;
    int width = 0;
    int height = 0;
    double duration = 0;
    // Empty when the stream has no side data entry with a rotation.
    std::optional<double> rotation;
};

// Runs ffprobe with JSON output and waits up to 20 s. If the output does not hold exactly one
// stream, it returns the default Probe (empty codec, zero sizes), so the checks fail instead of
// reading a wrong stream.
Probe probe(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-of"), QStringLiteral("json"),
             QStringLiteral("-show_streams"), QStringLiteral("-show_format"), path});
    p.waitForFinished(20'000);
    const QJsonObject root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    Probe result;
    const QJsonArray streams = root.value(QStringLiteral("streams")).toArray();
    if (streams.size() != 1) {
        return result;
    }
    const QJsonObject s = streams[0].toObject();
    result.codec = s.value(QStringLiteral("codec_name")).toString();
    result.width = s.value(QStringLiteral("width")).toInt();
    result.height = s.value(QStringLiteral("height")).toInt();
    result.duration = s.value(QStringLiteral("duration")).toString().toDouble();
    // Looks for a rotation in the stream's side data; if several entries carry one, the last wins.
    for (const auto& sd : s.value(QStringLiteral("side_data_list")).toArray()) {
        const QJsonObject o = sd.toObject();
        if (o.contains(QStringLiteral("rotation"))) {
            result.rotation = o.value(QStringLiteral("rotation")).toDouble();
        }
    }
    return result;
}

class CameraEngineTest : public TwoTestCameras {};

TEST_F(CameraEngineTest, TwoCameraTakeWritesOneRotatedH264MoviePerCamera) {
    engine->add(id(0));
    engine->add(id(1));
    ASSERT_EQ(engine->selectedCameraIDs(), (QStringList{id(0), id(1)}));
    // Camera 1 gets its own 90° rotation and microphone channel 3. Camera 0 keeps no tuning and so
    // follows the global 180° set next, matching the expected table.
    engine->applyTuning({CameraRotation::deg90, false, 3}, id(1));
    engine->setRotation(CameraRotation::deg180);

    // Taken before the start so each clip's start time can be bounded from below.
    const double before = wallClockNow();
    engine->startRecording();
    ASSERT_TRUE(engine->isRecording());
    spin(1500);
    const double stopAt = wallClockNow();
    const QList<CameraClip> clips = await(engine->stopRecordingAll());
    EXPECT_FALSE(engine->isRecording());
    ASSERT_EQ(clips.size(), 2) << engine->lastError().toStdString();
    for (const CameraClip& c : clips) {
        made << c.path;
    }

    const struct {
        QString name;
        std::optional<int> mic;
        double rotation;
    } expected[] = {{QStringLiteral("テストカメラ 1"), std::nullopt, -180},
                    {QStringLiteral("テストカメラ 2"), 3, -90}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const CameraClip& clip = clips[i];
        EXPECT_EQ(clip.name, expected[i].name);
        EXPECT_EQ(clip.micChannel, expected[i].mic);
        EXPECT_TRUE(QFileInfo(clip.path).fileName().startsWith(QStringLiteral("camera-")));
        EXPECT_TRUE(clip.path.endsWith(QStringLiteral(".mov")));
        // No leftover .part file means the movie was finished under its final name.
        EXPECT_FALSE(QFile::exists(clip.path + QStringLiteral(".part")));
        ASSERT_TRUE(clip.startedAt.has_value());
        EXPECT_GE(*clip.startedAt, before);
        const Probe p = probe(clip.path);
        EXPECT_EQ(p.codec, QStringLiteral("h264"));
        EXPECT_EQ(p.width, 320);
        EXPECT_EQ(p.height, 240);
        ASSERT_TRUE(p.rotation.has_value());
        EXPECT_DOUBLE_EQ(std::fabs(*p.rotation), std::fabs(expected[i].rotation));
        EXPECT_LT(*clip.startedAt, stopAt);
        // The file lasts from its first frame to the stop: within one frame step (30 frames a second) on a
        // quiet machine; a loaded one may deliver the last frames a little late, so three steps are allowed.
        // The cameras keep real-time pace, which the thread sanitizer's build does not.
        if (!TestSupport::underThreadSanitizer) {
            EXPECT_LT(*clip.startedAt, before + 0.5);
            // Allowed error: 3/30 + 0.01 ≈ 0.11 s.
            EXPECT_NEAR(p.duration, stopAt - *clip.startedAt, 3.0 / 30 + 0.01);
        }
    }
    EXPECT_NE(clips[0].path, clips[1].path);
}

TEST_F(CameraEngineTest, PreviewArrivesForASelectedCameraAndHasOneOwner) {
    QSignalSpy frames(engine.get(), &LocalCameras::previewFrameChanged);
    engine->add(id(0));
    QElapsedTimer t;
    t.start();
    // Polls for up to 5 s until the first preview frame of the selected camera arrives.
    while (engine->previewFrame(id(0)).isNull() && t.elapsed() < 5000) {
        spin(20);
    }
    const QImage image = engine->previewFrame(id(0));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(320, 240));
    // An unselected camera has no preview.
    EXPECT_TRUE(engine->previewFrame(id(1)).isNull());

    QObject tile, sheet;
    engine->claimPreview(id(0), &tile);
    EXPECT_EQ(engine->previewOwner(id(0)), &tile);
    // A later claim takes the preview away from the earlier owner.
    engine->claimPreview(id(0), &sheet);
    EXPECT_EQ(engine->previewOwner(id(0)), &sheet);

    engine->remove(id(0));
    EXPECT_TRUE(engine->previewFrame(id(0)).isNull());
}

TEST_F(CameraEngineTest, SelectionRulesAndEmptyTakes) {
    // An unknown camera id is ignored without an error message.
    engine->add(QStringLiteral("test:99"));
    EXPECT_TRUE(engine->selectedCameraIDs().isEmpty());
    EXPECT_TRUE(engine->lastError().isEmpty());

    engine->startRecording();
    EXPECT_FALSE(engine->isRecording());
    // With nothing recording, stopping hands back an already finished future with no clips.
    const auto future = engine->stopRecordingAll();
    ASSERT_TRUE(future.isFinished());
    EXPECT_TRUE(future.result().isEmpty());

    engine->toggle(id(1));
    engine->toggle(id(0));
    // The selection keeps the order of toggling; a second toggle removes the id.
    EXPECT_EQ(engine->selectedCameraIDs(), (QStringList{id(1), id(0)}));
    engine->toggle(id(1));
    EXPECT_EQ(engine->selectedCameraIDs(), QStringList{id(0)});
}

// Each row gives the global rotation, the camera's own, and the expected degrees. The camera's own
// setting wins when set, including automatic (last row, 0 despite 270 globally); without one the
// global applies.
TEST_F(CameraEngineTest, RotationFollowsTheCameraOwnSettingElseTheGlobalOne) {
    const struct {
        CameraRotation global;
        std::optional<CameraRotation> own;
        int degrees;
    } cases[] = {
        {CameraRotation::automatic, std::nullopt, 0},
        {CameraRotation::deg90, std::nullopt, 90},
        {CameraRotation::deg90, CameraRotation::deg270, 270},
        {CameraRotation::deg180, CameraRotation::deg0, 0},
        {CameraRotation::deg270, CameraRotation::automatic, 0},
    };
    for (const auto& c : cases) {
        engine->setRotation(c.global);
        // Each row's tuning replaces the previous one, so earlier rows do not leak into later
        // ones.
        engine->applyTuning({c.own, false, std::nullopt}, id(0));
        EXPECT_EQ(engine->rotationDegrees(id(0)), c.degrees);
    }
}

TEST_F(CameraEngineTest, ASelectedCameraThatGoesAwayIsRemovedWithAMessage) {
    engine->add(id(0));
    engine->add(id(1));
    // With the variable set to 1, the refresh finds a single test camera. The selected camera that
    // vanished is dropped, camerasChanged fires once, and lastError holds the disconnect message.
    qputenv("ZS_TEST_CAMERAS", "1");
    QSignalSpy listed(engine.get(), &LocalCameras::camerasChanged);
    engine->refreshCameras();
    EXPECT_EQ(listed.size(), 1);
    EXPECT_EQ(engine->selectedCameraIDs(), QStringList{QStringLiteral("test:1")});
    EXPECT_EQ(engine->lastError(), QStringLiteral("カメラが切断されました"));
}

TEST_F(CameraEngineTest, ACameraRemovedDuringATakeIsLeftOutAndTheOtherKept) {
    engine->add(id(0));
    engine->add(id(1));
    engine->startRecording();
    // The wait is stretched by paceScale on builds where the cameras run slower than real time.
    spin(500 * TestSupport::paceScale);
    engine->remove(id(1));
    const QList<CameraClip> clips = await(engine->stopRecordingAll());
    ASSERT_EQ(clips.size(), 1);
    made << clips[0].path;
    EXPECT_EQ(clips[0].name, QStringLiteral("テストカメラ 1"));
    // The remaining camera still recorded for most of the take, more than 0.3 s.
    EXPECT_GT(probe(clips[0].path).duration, 0.3);
}

} // namespace
