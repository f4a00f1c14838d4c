/*
 * Tests EditVideoPreview against a real CorvaleDocument saved into a temporary package and a
 * PlaybackEngine whose clock is moved by hand. The VideoPane fixture builds a project in steps:
 * addCameras makes one colour-bar clip with ffmpeg and points every track at it, addSpeech adds
 * one timed speech block with its topic group and a karaoke caption style, and playhead sets the
 * engine's block and source time before makePane builds the pane. The tests read the pane's
 * derived state, texts and child widgets, click on it, resize its window, or grab screenshots of
 * it. cameraShows pumps the event loop for up to ten seconds until the camera view holds a decoded
 * frame, so tests that need a picture call it before they look.
 */
#include "video/captions/views/EditVideoPreview.h"

#include "CaptionsFixture.h"
#include "app/ThemeManager.h"
#include "app/views/ForestBackground.h"
#include "audio/PlaybackClock.h"
#include "audio/PlaybackEngine.h"
#include "document/CorvaleDocument.h"
#include "support/Screenshots.h"
#include "support/TestSupport.h"
#include "video/captions/views/SyncedVideoView.h"
#include "video/render/views/AnimatedCaptionView.h"
#include "video/render/views/DesignCompositeView.h"

#include <QFile>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace CaptionsFixture;

namespace {

// A saved project with cameras of colour bars, a transcribed speech block with word timings, a topic group
// and a karaoke caption style; the engine idle with its clock at the playhead.
class VideoPane : public ::testing::Test {
protected:
    void SetUp() override {
        // The document is saved into a fresh temporary folder so that it has a package path;
        // addCameras writes its clip under that path.
        const QString folder = TestSupport::makeTemporaryFolder(QStringLiteral("pane"));
        m_document = std::make_unique<CorvaleDocument>();
        m_document->setAutosaveDelay(0);
        m_document->saveAs(folder + "/Show.corvale");
        m_engine = std::make_unique<PlaybackEngine>();
    }

    void addCameras(int count, const QSize& size = QSize(320, 180)) {
        const QString video = m_document->packagePath() + "/Video";
        QDir().mkpath(video);
        const QString bars = video + "/bars.mp4";
        // The clip is made only once per package and shared by every track, so a later call with
        // another size reuses the first clip while the new tracks still record the new size.
        if (!QFile::exists(bars)) {
            ASSERT_TRUE(barsClip(bars, size.width(), size.height()));
        }
        m_document->mutate(nullptr, [&](CorvaleProject& p) {
            for (int i = 0; i < count; ++i) {
                VideoTrack t;
                t.name = QStringLiteral("カメラ%1").arg(QChar(u'A' + i));
                t.fileName = QStringLiteral("bars.mp4");
                // Only the first camera gets an offset of −1.5 s; the one-camera test depends on
                // it for both the footer text and the file time it expects.
                t.offset = i == 0 ? -1.5 : 0.0;
                t.width = size.width();
                t.height = size.height();
                p.videoTracks.append(t);
            }
        });
    }

    QUuid addSpeech() {
        TranscriptBlock b;
        b.start = 2;
        b.end = 6;
        b.text = QStringLiteral("今日はカラオケ字幕を試します");
        b.speaker = QStringLiteral("ミナ");
        // The word timings tile the block's 2–6 s span and together hold 14 characters (3 + 4 + 3
        // + 4), which is the karaoke word count the one-camera test expects.
        b.words = {WordTimestamp{QStringLiteral("今日は"), 2.0, 2.8},
                   WordTimestamp{QStringLiteral("カラオケ"), 2.8, 3.8},
                   WordTimestamp{QStringLiteral("字幕を"), 3.8, 4.6},
                   WordTimestamp{QStringLiteral("試します"), 4.6, 5.8}};
        m_document->mutate(nullptr, [&](CorvaleProject& p) {
            p.blocks.append(b);
            p.groups.append(BlockGroup{QUuid::createUuid(), QStringLiteral("カラオケの回"), {b.id}});
            p.videoDesign.telop.karaoke = true;
            p.videoDesign.telop.band = TelopStyle::Band::solid;
            p.videoDesign.telop.bandOpacity = 0.62;
            p.videoDesign.telop.stroke = false;
            p.videoDesign.topicTitle.enabled = true;
            // With the title always on, the topic title shows at any playhead rather than only for
            // its hold time after the group starts.
            p.videoDesign.topicTitle.alwaysOn = true;
        });
        return b.id;
    }

    std::unique_ptr<EditVideoPreview> makePane(bool compact = false) {
        auto pane = std::make_unique<EditVideoPreview>(
            m_document.get(), m_engine.get(), m_engine->clock(), nullptr, [this] { ++m_opened; }, compact);
        pane->resize(340, 420);
        pane->show();
        return pane;
    }

    void playhead(const QUuid& block, double seconds) {
        // The block decides the caption, speaker and karaoke words, while the clock time decides
        // the camera frame and the karaoke time, so both are set.
        m_engine->setCurrentBlockID(block);
        m_engine->clock()->setSourceTime(SourceTime(seconds));
    }

    static bool cameraShows(EditVideoPreview& pane) {
        return waitUntil([&] {
            SyncedVideoView* camera = pane.cameraView();
            return camera && !camera->videoPlayer()->currentFrame().isNull();
        });
    }

    std::unique_ptr<CorvaleDocument> m_document;
    std::unique_ptr<PlaybackEngine> m_engine;
    int m_opened = 0;
};

} // namespace

TEST_F(VideoPane, oneCameraHasNoStripNoBadgeAndNamesItsOffset) {
    addCameras(1);
    const QUuid speech = addSpeech();
    playhead(speech, 3.0);
    auto pane = makePane();
    EXPECT_FALSE(pane->thumbnailStrip()->isVisible());
    EXPECT_EQ(pane->cameraBadgeText(), QString());
    // The footer joins the camera's name with its offset as signed seconds to two places.
    EXPECT_EQ(pane->footerText(), QStringLiteral("カメラA -1.50s"));
    EXPECT_EQ(pane->speakerPillText(), QStringLiteral("ミナ — 発話中"));
    ASSERT_TRUE(cameraShows(*pane));
    // The camera is on the clock: playhead 3.0 with offset −1.5 shows the file's 1.5 s.
    EXPECT_NEAR(pane->cameraView()->videoPlayer()->currentTime(), 1.5, 1e-9);
    // The caption and its karaoke time reach the design preview.
    DesignCompositeView* design = pane->designView();
    EXPECT_EQ(design->inputs().telopText, QStringLiteral("今日はカラオケ字幕を試します"));
    // The karaoke time is block-relative: playhead 3.0 minus the block's start 2.0 gives 1.0.
    EXPECT_DOUBLE_EQ(*design->inputs().karaokeTime, 1.0);
    EXPECT_EQ(design->inputs().karaokeWords.size(), 14);
    EXPECT_EQ(design->inputs().topicTitleText, QStringLiteral("カラオケの回"));
    ASSERT_NE(design->captionView(), nullptr);
    EXPECT_NE(design->captionView()->caption(), nullptr);
}

TEST_F(VideoPane, thumbnailsChooseTheCameraAndTheChoiceOutlivesARemovedTrack) {
    addCameras(3);
    auto pane = makePane();
    ASSERT_TRUE(pane->thumbnailStrip()->isVisible());
    ASSERT_EQ(pane->thumbnails().size(), 3);
    // The badge numbers cameras from 1, so index 0 reads "カメラ 1" and index 2 reads "カメラ 3".
    EXPECT_EQ(pane->cameraBadgeText(), QStringLiteral("カメラ 1"));
    SyncedVideoView* first = pane->cameraView();
    QTest::mouseClick(pane->thumbnails()[2], Qt::LeftButton);
    EXPECT_EQ(pane->selectedIndex(), 2);
    EXPECT_EQ(pane->state().video->name, QStringLiteral("カメラC"));
    EXPECT_EQ(pane->cameraBadgeText(), QStringLiteral("カメラ 3"));
    QCoreApplication::processEvents();
    EXPECT_NE(pane->cameraView(), first); // another track: a fresh camera view

    // The choice stays at index 2 after the third track goes: the state falls back to the last
    // track left (B), while the badge still shows the stored choice.
    m_document->mutate(nullptr, [](CorvaleProject& p) { p.videoTracks.removeLast(); });
    EXPECT_EQ(pane->state().video->name, QStringLiteral("カメラB"));
    EXPECT_EQ(pane->cameraBadgeText(), QStringLiteral("カメラ 3"));
    ASSERT_EQ(pane->thumbnails().size(), 2);
    // No thumbnail is marked: the choice points past the strip.
    for (QWidget* thumb : pane->thumbnails()) {
        EXPECT_FALSE(thumb->property("selected").toBool());
    }
    // The pane wrote nothing.
    EXPECT_EQ(m_document->project().videoTracks.size(), 2);
}

TEST_F(VideoPane, clicksOnThePictureOpenTheDesignAndBesideItDoNothing) {
    addCameras(1);
    auto pane = makePane();
    const QRect box = pane->pictureBox();
    ASSERT_GT(box.width(), 100);
    // childAt finds the widget really under the point, so the click lands on whichever overlay
    // covers the picture rather than on the pane itself.
    QWidget* target = pane->childAt(box.center());
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(pane.get(), box.center()));
    EXPECT_EQ(m_opened, 1);
    // The "タップでデザイン" badge lies over the picture: it opens the design too.
    const QPoint badge = box.bottomRight() - QPoint(20, 14);
    target = pane->childAt(badge);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(pane.get(), badge));
    EXPECT_EQ(m_opened, 2);
    // The offered area above the 16:9 box takes no click.
    const QPoint beside(box.center().x(), box.top() - 4);
    target = pane->childAt(beside);
    // The area above the box may have no child widget at all; then there is nothing to click and
    // the count must still be 2.
    if (target) {
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(pane.get(), beside));
    }
    EXPECT_EQ(m_opened, 2);
    // The footer's button.
    QTest::mouseClick(pane->designButton(), Qt::LeftButton);
    EXPECT_EQ(m_opened, 3);
}

TEST_F(VideoPane, compactLayoutHasNoHeaderOrFooter) {
    addCameras(2);
    auto pane = makePane(true);
    EXPECT_EQ(pane->header(), nullptr);
    EXPECT_EQ(pane->footer(), nullptr);
    EXPECT_TRUE(pane->thumbnailStrip()->isVisible());
    pane->setCompact(false);
    EXPECT_NE(pane->header(), nullptr);
    EXPECT_NE(pane->footer(), nullptr);
}

// Following its window, the pane is compact exactly while the window is narrower than the editor's compact
// width, also after moving into another window; fixing the layout stops the following.
TEST_F(VideoPane, compactLayoutFollowsTheWindowWidth) {
    addCameras(2);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* pane = new EditVideoPreview(
        m_document.get(), m_engine.get(), m_engine->clock(), nullptr, [] {}, false);
    // Following is switched on before the pane joins the layout, so it steers by whichever window
    // it ends up in.
    pane->followWindowWidth();
    column->addWidget(pane);
    window.resize(1000, 600);
    window.show();
    struct Step {
        int width;
        bool compact;
    };
    // The steps straddle compactWindowWidth: one pixel below is compact and exactly at it is full,
    // so the rule is strictly narrower than.
    for (const Step& step : QList<Step>{{1000, false},
                                        {EditVideoPreview::compactWindowWidth - 1, true},
                                        {EditVideoPreview::compactWindowWidth, false},
                                        {480, true}}) {
        SCOPED_TRACE(step.width);
        window.resize(step.width, 600);
        QCoreApplication::processEvents();
        EXPECT_EQ(pane->isCompact(), step.compact);
        EXPECT_EQ(pane->header() == nullptr, step.compact);
        EXPECT_EQ(pane->footer() == nullptr, step.compact);
    }
    // Moved into a wide window: full again.
    QWidget wide;
    wide.resize(1200, 700);
    // Reparenting hides a Qt widget, so the pane must be shown again after the move.
    pane->setParent(&wide);
    wide.show();
    pane->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane->isCompact());
    wide.resize(500, 700);
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane->isCompact());
    // The old window no longer steers it.
    window.resize(1000, 600);
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane->isCompact());
    // A fixed layout ignores the window from then on.
    pane->setCompact(false);
    EXPECT_FALSE(pane->followsWindowWidth());
    wide.resize(400, 700);
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane->isCompact());
}

// In the narrow pane a caption at the picture's foot would lie under the speaker pill and the design
// badge: they step up above the caption's box, and stay at the foot when the caption is elsewhere. The
// camera badge steps below a topic title it would touch.
TEST_F(VideoPane, theBottomBadgesNeverHideTheCaption) {
    addCameras(2);
    const QUuid speech = addSpeech();
    playhead(speech, 3.4);
    struct Case {
        VideoExportOptions::Aspect aspect;
        TelopStyle::Position position;
        bool atFoot;
    };
    const QList<Case> cases{{VideoExportOptions::Aspect::landscape, TelopStyle::Position::bottom, false},
                            {VideoExportOptions::Aspect::portrait, TelopStyle::Position::bottom, false},
                            {VideoExportOptions::Aspect::landscape, TelopStyle::Position::top, true},
                            {VideoExportOptions::Aspect::square, TelopStyle::Position::center, true}};
    auto pane = makePane();
    for (const Case& c : cases) {
        // Both enum values are folded into one number so a failure names the case.
        SCOPED_TRACE(int(c.aspect) * 10 + int(c.position));
        m_document->mutate(nullptr, [&](CorvaleProject& p) {
            p.videoExport.aspect = c.aspect;
            p.videoDesign.telop.position = c.position;
        });
        QCoreApplication::processEvents();
        AnimatedCaptionView* caption = pane->designView()->captionView();
        ASSERT_NE(caption, nullptr);
        const QRectF inCaption = caption->captionRect();
        ASSERT_FALSE(inCaption.isEmpty());
        // captionRect is in the caption view's own coordinates; its top-left is mapped into the
        // pane so it can be compared with the badge row.
        const QRectF captionBox(caption->mapTo(pane.get(), inCaption.topLeft().toPoint()), inCaption.size());
        const QRect row = pane->bottomBadgeRow();
        EXPECT_FALSE(QRectF(row).intersects(captionBox)) << row.y() << " " << captionBox.y();
        EXPECT_TRUE(pane->pictureBox().contains(row));
        // QRect::bottom() is the last pixel row, so +1 gives the exclusive edge; at the foot the
        // row ends 9 px above the picture's foot, within 1 px.
        EXPECT_EQ(std::abs(row.bottom() + 1 - (pane->pictureBox().bottom() + 1 - 9)) <= 1, c.atFoot);
        // The camera badge keeps clear of the topic title.
        AnimatedCaptionView* topic = pane->designView()->topicView();
        ASSERT_NE(topic, nullptr);
        const QRectF titleBox(topic->mapTo(pane.get(), topic->captionRect().topLeft().toPoint()),
                              topic->captionRect().size());
        // The camera badge must clear both the topic title and the bottom badge row in each aspect
        // and caption position.
        EXPECT_FALSE(QRectF(pane->cameraBadgeRect()).intersects(titleBox));
        EXPECT_FALSE(pane->cameraBadgeRect().intersects(row));
    }
}

TEST_F(VideoPane, noCameraShowsThePlaceholderAndStillTheCaption) {
    auto pane = makePane();
    EXPECT_EQ(pane->cameraView(), nullptr);
    EXPECT_FALSE(pane->thumbnailStrip()->isVisible());
    EXPECT_EQ(pane->footerText(), QString());
    // No speech in the project: the sample caption.
    ASSERT_NE(pane->designView()->captionView(), nullptr);
    // With no speech block in the project, the caption view gets the fixed sample text instead of
    // an empty caption.
    EXPECT_EQ(pane->designView()->captionView()->input().text, QStringLiteral("ここに字幕が入ります"));
}

TEST_F(VideoPane, screenshotsOfAKaraokeCaptionOverBars) {
    addCameras(2);
    const QUuid speech = addSpeech();
    playhead(speech, 3.4); // in the middle of "カラオケ"
    const QList<std::pair<VideoExportOptions::Aspect, QString>> aspects{
        {VideoExportOptions::Aspect::landscape, QStringLiteral("landscape")},
        {VideoExportOptions::Aspect::portrait, QStringLiteral("portrait")},
        {VideoExportOptions::Aspect::square, QStringLiteral("square")}};
    const QList<std::pair<ThemeID, QString>> looks{{ThemeID::selvane, QStringLiteral("selvane")},
                                                   {ThemeID::nimora, QStringLiteral("nimora")},
                                                   {ThemeID::velmar, QStringLiteral("velmar")}};
    for (const auto& [look, lookName] : looks) {
        ThemeManager::shared().setThemeID(look);
        for (const auto& [aspect, aspectName] : aspects) {
            m_document->mutate(nullptr, [aspect](CorvaleProject& p) { p.videoExport.aspect = aspect; });
            // Over the look's own background, as in the editor window's 340-point column.
            BrandBackground window;
            // The portrait aspect gets a taller window (640 instead of 420) so its 9:16 picture
            // has room in the 340-wide column.
            window.resize(340, aspect == VideoExportOptions::Aspect::portrait ? 640 : 420);
            // The pane gets an empty design callback and is parented to the window, so it is
            // destroyed with the window at the end of each pass.
            auto* pane = new EditVideoPreview(m_document.get(), m_engine.get(), m_engine->clock(), nullptr,
                                              {}, false, &window);
            pane->setGeometry(window.rect());
            window.show();
            // Each new pane has its own camera view, so the grab waits for its first decoded frame
            // and then 50 ms more.
            ASSERT_TRUE(cameraShows(*pane));
            QTest::qWait(50);
            Screenshots::save(window.grab(),
                              QStringLiteral("video-pane-%1-%2.png").arg(aspectName, lookName));
        }
    }
    // ThemeManager::shared() is process-wide; resetting it to selvane keeps the last look from
    // leaking into later tests.
    ThemeManager::shared().setThemeID(ThemeID::selvane);
}
