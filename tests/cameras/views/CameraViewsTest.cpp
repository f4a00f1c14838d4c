// The camera tuning sheet and the camera preview on lavfi test cameras: what the sheet shows and writes
// into the engine (and what the next take's file and clip carry), who holds a camera's one preview, how a
// picture is turned and mirrored, and pictures of the sheet in the three looks.

#include "../TwoTestCameras.h"
#include "app/ThemeManager.h"
#include "app/views/ZephilThemeRoot.h"
#include "audio/RecordingEngine.h"
#include "cameras/CameraCaptureEngine.h"
#include "cameras/views/CameraDetailSheet.h"
#include "cameras/views/CameraPreviewView.h"
#include "document/CorvaleDocument.h"
#include "platform/AudioDevices.h"
#include "recording/views/CameraTiles.h"
#include "support/AwaitFuture.h"
#include "support/Screenshots.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <gtest/gtest.h>
#include <new>

using TestSupport::await;
using TestSupport::spin;

namespace {

// The rotation ffprobe reads from a movie's display matrix, when it has one.
std::optional<double> probedRotation(const QString& path) {
    // Runs ffprobe with JSON output for every stream and waits up to 20 s; the first side-data
    // entry with a rotation key wins. If ffprobe is missing or fails, the output is empty, there
    // are no streams, and the result is empty.
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-of"),
                                        QStringLiteral("json"), QStringLiteral("-show_streams"), path});
    p.waitForFinished(20'000);
    const QJsonObject root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    for (const auto& stream : root.value(QStringLiteral("streams")).toArray()) {
        for (const auto& sd : stream.toObject().value(QStringLiteral("side_data_list")).toArray()) {
            if (sd.toObject().contains(QStringLiteral("rotation"))) {
                return sd.toObject().value(QStringLiteral("rotation")).toDouble();
            }
        }
    }
    return std::nullopt;
}

// The largest difference of one colour channel between two pictures of the same size, `inset` pixels away
// from the edges (where antialiasing of the rounded outline may differ by a level).
int largestDifference(const QImage& a, const QImage& b, int inset) {
    // Both pictures are converted to RGB32 so that pixel() reads comparable values whatever their
    // formats. With inset 3, a 320-wide picture is checked from column 3 to 316.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int worst = 0;
    for (int row = inset; row < x.height() - inset; ++row) {
        for (int col = inset; col < x.width() - inset; ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

// HSV value is the largest channel, so black here means every channel is below 10 of 255.
bool isBlack(const QImage& image, const QPoint& at) {
    return QColor(image.pixel(at)).value() < 10;
}

class CameraViewsTest : public TwoTestCameras {
protected:
    // Some tests switch the theme; restoring selvane after the base teardown lets the next test
    // start from the same look.
    void TearDown() override {
        TwoTestCameras::TearDown();
        ThemeManager::shared().setThemeID(ThemeID::selvane);
    }

    // Selects the camera, waits for its first picture and stops capture so the picture holds still.
    void stillPicture(const QString& cameraID) {
        // Polls every 20 ms for at most 5 s until the camera's first preview frame is there.
        engine->add(cameraID);
        QElapsedTimer t;
        t.start();
        while (engine->previewFrame(cameraID).isNull() && t.elapsed() < 5000) {
            spin(20);
        }
        ASSERT_FALSE(engine->previewFrame(cameraID).isNull());
        engine->stopCapture();
        spin(100); // pictures already on their way
    }

    // Records about 0.6 s on every selected camera and returns the finished clips. Capture is
    // resumed first because stillPicture may have stopped it, and each clip's path goes into made
    // so the fixture deletes the file.
    QList<CameraClip> take() {
        engine->resumeCapture();
        engine->startRecording();
        EXPECT_TRUE(engine->isRecording()) << engine->lastError().toStdString();
        spin(600);
        const QList<CameraClip> clips = await(engine->stopRecordingAll());
        for (const CameraClip& c : clips) {
            made << c.path;
        }
        return clips;
    }

    // Channels 0 to 3. The sheet lists なし first and then these names, so choosing ゲスト writes
    // channel 2, and channel 3 reads back as Mic 4.
    const QList<RecordingRules::MicChoice> mics{{0, QStringLiteral("Mic 1")},
                                                {1, QStringLiteral("Mic 2")},
                                                {2, QStringLiteral("ゲスト")},
                                                {3, QStringLiteral("Mic 4")}};
};

// A camera with microphones offered gets a second section and a microphone picker; without them,
// neither. An id the engine does not know still opens, under the generic title カメラ. Every sheet
// starts from following the global setting, no mirroring and no microphone.
TEST_F(CameraViewsTest, SheetShowsTheDefaultsAndItsSectionsForTheCamera) {
    const struct {
        QString cameraID;
        QList<RecordingRules::MicChoice> mics;
        QString title;
        QStringList sections;
        QStringList micItems;
    } cases[] = {
        {QStringLiteral("test:1"),
         mics,
         QStringLiteral("テストカメラ 1"),
         {QStringLiteral("映像"), QStringLiteral("マイクとペアリング")},
         {QStringLiteral("なし"), QStringLiteral("Mic 1"), QStringLiteral("Mic 2"), QStringLiteral("ゲスト"),
          QStringLiteral("Mic 4")}},
        {QStringLiteral("test:2"), {}, QStringLiteral("テストカメラ 2"), {QStringLiteral("映像")}, {}},
        {QStringLiteral("v4l2:/dev/video9"), {}, QStringLiteral("カメラ"), {QStringLiteral("映像")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cameraID.toStdString());
        CameraDetailSheet sheet(engine.get(), c.cameraID, c.mics);
        EXPECT_EQ(sheet.titleLabel()->text(), c.title);
        EXPECT_EQ(sheet.sectionHeaders(), c.sections);
        EXPECT_EQ(sheet.rotationPicker()->currentText(), QStringLiteral("全体設定に従う"));
        QStringList rotations;
        for (int i = 0; i < sheet.rotationPicker()->count(); ++i) {
            rotations << sheet.rotationPicker()->itemText(i);
        }
        EXPECT_EQ(rotations,
                  (QStringList{QStringLiteral("全体設定に従う"), QStringLiteral("自動(持ち方に追従)"),
                               QStringLiteral("横(0°)"), QStringLiteral("縦(90°)"),
                               QStringLiteral("横・反転(180°)"), QStringLiteral("縦・反転(270°)")}));
        EXPECT_FALSE(sheet.mirrorToggle()->isChecked());
        if (c.micItems.isEmpty()) {
            EXPECT_EQ(sheet.micPicker(), nullptr);
        } else {
            ASSERT_NE(sheet.micPicker(), nullptr);
            QStringList items;
            for (int i = 0; i < sheet.micPicker()->count(); ++i) {
                items << sheet.micPicker()->itemText(i);
            }
            EXPECT_EQ(items, c.micItems);
            EXPECT_EQ(sheet.micPicker()->currentText(), QStringLiteral("なし"));
        }
        // Showing the sheet writes nothing.
        EXPECT_FALSE(engine->tuning(c.cameraID).has_value());
    }
}

// Setting the global rotation to 180 makes following the global setting distinguishable from the
// camera's own 90. The first change creates the camera's tuning with the other fields at their
// defaults; each later change replaces one field and keeps the rest.
TEST_F(CameraViewsTest, EveryControlWritesOneFieldOfTheCameraTuningAtOnce) {
    engine->add(id(0));
    engine->setRotation(CameraRotation::deg180);
    CameraDetailSheet sheet(engine.get(), id(0), mics);

    // The first change makes the entry from the defaults.
    sheet.rotationPicker()->setCurrentIndex(sheet.rotationPicker()->findText(QStringLiteral("縦(90°)")));
    ASSERT_TRUE(engine->tuning(id(0)).has_value());
    EXPECT_EQ(engine->tuning(id(0))->rotation, CameraRotation::deg90);
    EXPECT_FALSE(engine->tuning(id(0))->mirror);
    EXPECT_EQ(engine->tuning(id(0))->micChannel, std::nullopt);
    EXPECT_EQ(engine->rotationDegrees(id(0)), 90);

    // Mirroring also flips the sheet's own preview at once, as the later check shows.
    sheet.mirrorToggle()->click();
    sheet.micPicker()->setCurrentIndex(sheet.micPicker()->findText(QStringLiteral("ゲスト")));
    const CameraTuning after = *engine->tuning(id(0));
    EXPECT_EQ(after.rotation, CameraRotation::deg90);
    EXPECT_TRUE(after.mirror);
    EXPECT_EQ(after.micChannel, 2);
    EXPECT_TRUE(sheet.preview()->isMirrored());

    // Following the global setting again.
    sheet.rotationPicker()->setCurrentIndex(0);
    // Index 0 empties the camera's rotation, so its degrees fall back to the global 180, while
    // mirroring stays on.
    EXPECT_EQ(engine->tuning(id(0))->rotation, std::nullopt);
    EXPECT_EQ(engine->rotationDegrees(id(0)), 180);
    sheet.micPicker()->setCurrentIndex(0);
    EXPECT_EQ(engine->tuning(id(0))->micChannel, std::nullopt);
    EXPECT_TRUE(engine->tuning(id(0))->mirror);

    // Changes made elsewhere show at once; the other camera's tuning is untouched.
    engine->applyTuning({CameraRotation::deg270, false, 3}, id(0));
    EXPECT_EQ(sheet.rotationPicker()->currentText(), QStringLiteral("縦・反転(270°)"));
    EXPECT_FALSE(sheet.mirrorToggle()->isChecked());
    EXPECT_FALSE(sheet.preview()->isMirrored());
    EXPECT_EQ(sheet.micPicker()->currentText(), QStringLiteral("Mic 4"));
    EXPECT_FALSE(engine->tuning(id(1)).has_value());
}

// The sheet comes from the same maker the recording screen uses and is deleted before recording,
// so the take can carry only what the engine kept. Mic 2 is channel 1, and the 90° turn is written
// to the file's display matrix, whose sign the test ignores.
TEST_F(CameraViewsTest, TheNextTakeCarriesTheSheetsRotationAndPairing) {
    engine->add(id(0));
    {
        auto* sheet = CameraDetailSheet::maker(engine.get())(id(0), mics, nullptr);
        ASSERT_NE(sheet, nullptr);
        auto* tuning = qobject_cast<CameraDetailSheet*>(sheet);
        ASSERT_NE(tuning, nullptr);
        tuning->rotationPicker()->setCurrentIndex(
            tuning->rotationPicker()->findText(QStringLiteral("縦(90°)")));
        tuning->micPicker()->setCurrentIndex(tuning->micPicker()->findText(QStringLiteral("Mic 2")));
        tuning->mirrorToggle()->click();
        delete sheet; // the tuning lives in the engine, not in the sheet
    }
    QList<CameraClip> clips = take();
    ASSERT_EQ(clips.size(), 1) << engine->lastError().toStdString();
    EXPECT_EQ(clips[0].micChannel, 1);
    const std::optional<double> rotation = probedRotation(clips[0].path);
    ASSERT_TRUE(rotation.has_value());
    EXPECT_DOUBLE_EQ(std::fabs(*rotation), 90);

    // "なし" and the global orientation: the next clip has no pairing and an unturned file.
    CameraDetailSheet sheet(engine.get(), id(0), mics);
    // With both pickers at index 0 there is no microphone pairing, and since no global rotation is
    // set in this test, the file carries no rotation at all.
    sheet.micPicker()->setCurrentIndex(0);
    sheet.rotationPicker()->setCurrentIndex(0);
    clips = take();
    ASSERT_EQ(clips.size(), 1) << engine->lastError().toStdString();
    EXPECT_EQ(clips[0].micChannel, std::nullopt);
    EXPECT_FALSE(probedRotation(clips[0].path).has_value());
}

// The maker's sheet is window-modal and a child of the given parent; once the engine is gone, the
// maker returns null instead of a sheet.
TEST_F(CameraViewsTest, MakerGivesTheRecordingScreenItsSheetsWhileTheEngineLives) {
    RecordingScreenContext context;
    context.cameraDetailSheet = CameraDetailSheet::maker(engine.get());
    QWidget parent;
    QDialog* sheet = context.cameraDetailSheet(id(1), {}, &parent);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->parent(), &parent);
    EXPECT_EQ(qobject_cast<CameraDetailSheet*>(sheet)->cameraID(), id(1));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    delete sheet;
    // The id is read before the reset because id() goes through the engine.
    const QString cameraID = id(1);
    engine.reset();
    EXPECT_EQ(context.cameraDetailSheet(cameraID, {}, &parent), nullptr);
}

// Wired as the program wires it: a tap on the camera's tile opens its sheet, which holds the camera's
// preview until it is closed and gone.
TEST_F(CameraViewsTest, TheRecordingScreenOpensTheSheetOfATappedCameraAndTheClosedSheetLetsThePreviewGo) {
    // The virtual audio backend serves the recorder. The inner scope ends the screen, recorder and
    // document before the backend is reset.
    AudioDevices::setBackend(AudioBackend::virtualDevices);
    {
        TestSupport::ScopedTestRoot root;
        CorvaleDocument document;
        document.mutate(nullptr, [](CorvaleProject& p) { p.tracks.append(Track{}); }); // no start wizard
        RecordingEngine recorder;
        engine->add(id(1));
        RecordingScreenContext context;
        context.document = &document;
        context.recorder = &recorder;
        context.camera = engine.get();
        context.cameraDetailSheet = CameraDetailSheet::maker(engine.get());
        RecordingModeView screen(context);
        screen.resize(900, 600);
        screen.show();
        QCoreApplication::processEvents();
        CameraTilesView* strip = screen.cameraStrip();
        ASSERT_TRUE(strip->isVisibleTo(&screen));
        ASSERT_EQ(strip->tiles().size(), 1);
        // A left click at the centre of the only tile opens that camera's sheet on the screen.
        QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tileRect(0).center());

        auto* sheet = qobject_cast<CameraDetailSheet*>(screen.cameraDetail());
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->cameraID(), id(1));
        EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("テストカメラ 2"));
        EXPECT_EQ(sheet->sectionHeaders().size(), 2) << "the screen offers its microphones for pairing";
        EXPECT_TRUE(sheet->preview()->holdsPreview());
        sheet->closeButton()->click();
        // Pending deferred deletions are delivered after the close; only then must the screen have
        // let go of the sheet and the camera's preview be unowned.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(screen.cameraDetail(), nullptr);
        EXPECT_EQ(engine->previewOwner(id(1)), nullptr);
    }
    AudioDevices::resetBackend();
}

// Closing through the button hides the sheet and leaves the rejected result.
TEST_F(CameraViewsTest, TheSheetsCloseButtonDismissesIt) {
    CameraDetailSheet sheet(engine.get(), id(0), {});
    sheet.show();
    ASSERT_TRUE(sheet.isVisible());
    sheet.closeButton()->click();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

// (160, 90) is the centre of the 320 × 180 views. The camera's picture is held still so that grabs
// show the same frame.
TEST_F(CameraViewsTest, OnePreviewViewHoldsTheCameraAndADestroyedOneHoldsNothing) {
    stillPicture(id(0));
    const QSize size(320, 180);
    auto tile = std::make_unique<CameraPreviewView>(engine.get(), id(0));
    tile->resize(size);
    EXPECT_TRUE(tile->holdsPreview());
    const QPoint centre(160, 90);
    EXPECT_FALSE(isBlack(tile->grab().toImage(), centre));

    // A second claiming view takes the picture; the first shows its black background.
    auto sheetPreview = std::make_unique<CameraPreviewView>(engine.get(), id(0));
    sheetPreview->resize(size);
    EXPECT_TRUE(sheetPreview->holdsPreview());
    EXPECT_FALSE(tile->holdsPreview());
    EXPECT_TRUE(isBlack(tile->grab().toImage(), centre));
    EXPECT_FALSE(isBlack(sheetPreview->grab().toImage(), centre));

    // Gone with its view: no one holds the preview; the view that lost it stays black until it claims again.
    sheetPreview.reset();
    EXPECT_EQ(engine->previewOwner(id(0)), nullptr);
    EXPECT_FALSE(tile->holdsPreview());
    EXPECT_TRUE(isBlack(tile->grab().toImage(), centre));
    tile->setClaim(true);
    EXPECT_FALSE(isBlack(tile->grab().toImage(), centre));

    // An object made later at the very address of a destroyed claimant is not taken for it.
    alignas(QObject) unsigned char storage[sizeof(QObject)];
    // A claimant is built in local storage and destroyed, then a second object is built at the
    // same address. previewOwner must then report no owner, so the engine has to notice the
    // destruction instead of going by address alone.
    auto* first = new (storage) QObject;
    engine->claimPreview(id(0), first);
    ASSERT_EQ(engine->previewOwner(id(0)), first);
    first->~QObject();
    auto* second = new (storage) QObject;
    EXPECT_EQ(engine->previewOwner(id(0)), nullptr);
    EXPECT_NE(engine->previewOwner(id(0)), second);
    second->~QObject();
}

// The mirrored preview must match a horizontal flip of the plain one within 8 levels and differ
// from the plain one by more than 64; a second click must bring back the plain picture.
TEST_F(CameraViewsTest, MirroringFlipsTheSheetsPreviewAndNothingElse) {
    stillPicture(id(0));
    CameraDetailSheet sheet(engine.get(), id(0), {});
    sheet.resize(520, 640);
    sheet.show();
    spin(50);
    const QImage plain = sheet.preview()->grab().toImage();
    sheet.mirrorToggle()->click();
    const QImage flipped = sheet.preview()->grab().toImage();
    EXPECT_LE(largestDifference(flipped, plain.mirrored(true, false), 3), 8);
    EXPECT_GT(largestDifference(flipped, plain, 3), 64); // the test picture is not symmetric
    sheet.mirrorToggle()->click();
    EXPECT_LE(largestDifference(sheet.preview()->grab().toImage(), plain, 3), 8);
}

// A picture of four coloured quarters shows each quarter where the file would show it.
TEST(CameraFramesTest, APictureIsTurnedClockwiseThenMirroredAndFillsTheTarget) {
    // A 200 × 100 source in four 100 × 50 quarters is scaled to cover the 120 × 120 target. At 0°
    // it is scaled by 1.2 to 240 × 120 and cut by 60 pixels on each side, so (10, 10) samples
    // about x = 58 of the source, inside red. At 90° clockwise the source's bottom left comes to
    // the top left, hence blue. Mirroring is applied after turning, and −90 behaves as 270.
    QImage quarters(200, 100, QImage::Format_RGB32);
    {
        QPainter p(&quarters);
        p.fillRect(0, 0, 100, 50, Qt::red);       // top left
        p.fillRect(100, 0, 100, 50, Qt::green);   // top right
        p.fillRect(0, 50, 100, 50, Qt::blue);     // bottom left
        p.fillRect(100, 50, 100, 50, Qt::yellow); // bottom right
    }
    const struct {
        int degrees;
        bool mirrored;
        QColor topLeft, topRight, bottomLeft, bottomRight;
    } cases[] = {
        {0, false, Qt::red, Qt::green, Qt::blue, Qt::yellow},
        {0, true, Qt::green, Qt::red, Qt::yellow, Qt::blue},
        {90, false, Qt::blue, Qt::red, Qt::yellow, Qt::green},
        {180, false, Qt::yellow, Qt::blue, Qt::green, Qt::red},
        {270, false, Qt::green, Qt::yellow, Qt::red, Qt::blue},
        {90, true, Qt::red, Qt::blue, Qt::green, Qt::yellow},
        {-90, false, Qt::green, Qt::yellow, Qt::red, Qt::blue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << (c.mirrored ? " mirrored" : ""));
        // A square target: a turned picture covers it, cut at its long sides.
        QImage out(120, 120, QImage::Format_RGB32);
        out.fill(Qt::black);
        QPainter p(&out);
        CameraFrames::paint(p, QRectF(0, 0, 120, 120), quarters, c.degrees, c.mirrored);
        p.end();
        // The probes sit 10 pixels in from each corner, well inside each quarter.
        EXPECT_EQ(QColor(out.pixel(10, 10)), c.topLeft);
        EXPECT_EQ(QColor(out.pixel(110, 10)), c.topRight);
        EXPECT_EQ(QColor(out.pixel(10, 110)), c.bottomLeft);
        EXPECT_EQ(QColor(out.pixel(110, 110)), c.bottomRight);
    }
}

// The recording screen's tiles turn a camera's picture as its file is written.
TEST_F(CameraViewsTest, TheRecordingTilesTurnACameraAsRecorded) {
    // The tile follows the global rotation until the camera's own tuning overrides it, and the
    // tuning's mirror flag reaches the tile too; the automatic choice gives 0 here.
    engine->add(id(0));
    CameraTilesView tiles(CameraTilesView::Arrangement::column, engine.get(), nullptr);
    engine->setRotation(CameraRotation::deg90);
    ASSERT_EQ(tiles.tiles().size(), 1);
    EXPECT_EQ(tiles.tiles()[0].rotationDegrees, 90);
    engine->applyTuning({CameraRotation::deg180, true, std::nullopt}, id(0));
    EXPECT_EQ(tiles.tiles()[0].rotationDegrees, 180);
    EXPECT_TRUE(tiles.tiles()[0].mirrored);
    engine->applyTuning({CameraRotation::automatic, false, std::nullopt}, id(0));
    EXPECT_EQ(tiles.tiles()[0].rotationDegrees, 0);
}

// The larger camera size takes effect only once the cameras are refreshed after the fixture's
// setup. Each look gets microphone channel 2 and the global rotation, only nimora has mirroring
// on, and each sheet's picture is saved under the look's name.
TEST_F(CameraViewsTest, ScreenshotsOfTheSheetInTheThreeLooks) {
    zephilTheme();
    qputenv("ZS_TEST_CAMERA_SIZE", "640x360");
    engine->refreshCameras();
    stillPicture(id(0));
    for (const auto& [theme, name] :
         {std::pair{ThemeID::selvane, "selvane"}, std::pair{ThemeID::nimora, "nimora"},
          std::pair{ThemeID::velmar, "velmar"}}) {
        ThemeManager::shared().setThemeID(theme);
        // The middle look shows the switched-on mirroring.
        engine->applyTuning({std::nullopt, theme == ThemeID::nimora, 2}, id(0));
        CameraDetailSheet sheet(engine.get(), id(0), mics);
        sheet.resize(520, 640);
        sheet.show();
        spin(100);
        Screenshots::save(sheet.grab(), QStringLiteral("camera-detail-%1.png").arg(name));
    }
}

} // namespace
