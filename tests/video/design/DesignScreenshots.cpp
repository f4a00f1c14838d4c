// Pictures of the design screen, each tab in each look, for a person to judge (build/screenshots).

#include "DesignFixture.h"
#include "app/ThemeID.h"
#include "app/ThemeManager.h"
#include "audio/PlaybackClock.h"
#include "audio/PlaybackEngine.h"
#include "support/Screenshots.h"
#include "video/design/FocusJobs.h"
#include "video/design/TopicEdits.h"
#include "video/design/views/VideoDesignView.h"
#include "video/export/ShowTemplate.h"

#include <QTest>

using DesignFixture::waitFor;

namespace {

// Each test gets the fixture's private root, a temporary folder, a fresh document and an undo
// stack.
class DesignScreenshots : public DesignFixture::Project {};

} // namespace

// Builds a show with two cameras, a background image, a caption, a topic, a focus region, a camera
// window and a rotated logo. It then saves one template and grabs every tab at two window sizes in
// every look.
TEST_F(DesignScreenshots, everyTabInEveryLook) {
    makeProject(2);
    ASSERT_NO_THROW(document->writeDesignImageData(DesignFixture::png(QColor(30, 60, 90), 32, 18),
                                                   CorvaleDocument::DesignImageRole::background, nullptr));
    // The null undo stack keeps this setup out of the undo history.
    document->mutate(nullptr, [](CorvaleProject& p) {
        p.videoDesign.video.dest = NormRect{0.06, 0.08, 0.7, 0.7};
        p.videoDesign.video.cornerRadius = 0.06;
        p.videoDesign.telop.enabled = true;
        p.videoDesign.topicTitle.enabled = true;
        p.videoDesign.emphasisWords = {QStringLiteral("話題")};
        TopicEdits::addTopicAt(p, p.blocks[0].id);
        // The title is set on the group directly, so the topic marker keeps the new-topic label
        // until the next rebuild.
        p.groups[0].title = QStringLiteral("オープニング");
        FocusRegion region;
        region.name = QStringLiteral("ホスト");
        region.speaker = QStringLiteral("A");
        // Two keyframes move the face from x 0.5 to 0.55 over the first second.
        region.faceTrack = QList<FocusKeyframe>{{0, 0.5, 0.5}, {1, 0.55, 0.5}};
        p.videoDesign.focusRegions = {region};
        p.videoDesign.focusMode = FocusMode::automatic;
        VideoOverlay window;
        // The camera window shows the second camera, which is why makeProject(2) is needed:
        // videoTracks[1] must exist.
        window.videoTrackID = p.videoTracks[1].id;
        p.videoDesign.videoOverlays = {window};
        OverlayItem logo;
        logo.imageName = QStringLiteral("logo.png");
        // The logo's rotation shows as "-45°".
        logo.rotation = -45.7;
        logo.opacity = 0.6;
        logo.placement.dest = NormRect{0.75, 0.05, 0.2, 0.2};
        p.videoDesign.foregroundItems = {logo};
    });
    // Gives the templates tab one saved template to list.
    TemplateStore::save(ShowTemplate::of(QStringLiteral("朝の番組"), document->captureShowTemplate()));

    PlaybackEngine player;
    // 1.4 s lies in the second block, whose text contains the emphasis word.
    player.clock()->setSourceTime(SourceTime(1.4));
    VideoDesignView view(document.get(), &player, &undo);
    // The stubs return a token and one pair, so the templates tab is drawn with an account.
    view.setCloudAccount([] { return std::optional<QString>(QStringLiteral("token")); },
                         [] {
                             return QList<QPair<QString, QString>>{{"morning", "朝の番組"}};
                         });
    view.resize(1366, 768);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const struct {
        VideoDesignView::ControlTab tab;
        const char* name;
    } tabs[] = {{VideoDesignView::ControlTab::layout, "layout"},
                {VideoDesignView::ControlTab::decor, "decor"},
                {VideoDesignView::ControlTab::text, "text"},
                {VideoDesignView::ControlTab::focus, "focus"},
                {VideoDesignView::ControlTab::templates, "template"}};
    // The two common screen sizes, each tab in each look.
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        view.resize(size);
        for (ThemeID id : ThemeIDs::allCases()) {
            DesignFixture::wearLook(view, id);
            for (const auto& t : tabs) {
                view.setControlTab(t.tab);
                // waitFor gives up after 30 s, and its result is ignored here, so a slow decode
                // still yields a picture.
                waitFor([&] { return !view.cameraFrames()->isBusy(); });
                QTest::qWait(100);
                // Redraws the canvas at once, so the grab holds the current tab and look.
                view.refreshCanvasNow();
                Screenshots::save(view.grab(), QStringLiteral("design-%1-%2-%3.png")
                                                   .arg(t.name, ThemeIDs::rawValue(id))
                                                   .arg(size.width()));
            }
        }
    }
    view.resize(1366, 768);
    // Editing a focus region: the raw camera with the region's locked handle.
    view.toggleEditFocus(document->project().videoDesign.focusRegions[0].id);
    // Also waits for any region fit that opening the editor started.
    waitFor([&] { return !view.cameraFrames()->isBusy() && view.focusJobs()->runningFits() == 0; });
    QTest::qWait(300);
    view.refreshCanvasNow();
    Screenshots::save(view.grab(), QStringLiteral("design-focus-editing.png"));
    view.resize(420, 900);
    // Waits until the narrow width switches the screen to its compact arrangement.
    waitFor([&] { return view.isCompact(); });
    view.resize(420, 900); // the side-by-side arrangement's minimum width held the first resize
    QTest::qWait(200);
    Screenshots::save(view.grab(), QStringLiteral("design-compact.png"));
    // The narrow base layer editor: the layer picker over the edit picker and the icon-only reset.
    view.endStatusEditing();
    view.setControlTab(VideoDesignView::ControlTab::decor);
    for (ThemeID id : ThemeIDs::allCases()) {
        DesignFixture::wearLook(view, id);
        QTest::qWait(200);
        Screenshots::save(view.grab(),
                          QStringLiteral("design-compact-layers-%1.png").arg(ThemeIDs::rawValue(id)));
    }
    // Restores the selvane look, so later tests do not inherit the last look used.
    ThemeManager::shared().setThemeID(ThemeID::selvane);
}

// A long English caption at the top of a 9:16 design in the largest size, to see that the preview draws it
// whole inside the picture with its words unbroken, at both window sizes in every look.
TEST_F(DesignScreenshots, aLargeTopCaptionStaysInsideThePortraitPicture) {
    makeProject(1);
    document->mutate(nullptr, [](CorvaleProject& p) {
        // A long caption that has to wrap across several lines.
        p.blocks[0].text = QStringLiteral("In the third month we kept talking about obese cats and their "
                                          "owners, and the talking never stops");
        p.videoExport.aspect = VideoExportOptions::Aspect::portrait;
        p.videoDesign.telop.enabled = true;
        p.videoDesign.telop.position = TelopStyle::Position::top;
        // A large caption size for a portrait picture.
        p.videoDesign.telop.fontScale = 0.09;
        p.videoDesign.telop.band = TelopStyle::Band::solid;
    });
    PlaybackEngine player;
    // 0.4 s lies in the first block, so the long caption is the one on screen.
    player.clock()->setSourceTime(SourceTime(0.4));
    VideoDesignView view(document.get(), &player, &undo);
    // The stubs return no token and an empty list.
    view.setCloudAccount([] { return std::optional<QString>(); },
                         [] { return QList<QPair<QString, QString>>(); });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        view.resize(size);
        for (ThemeID id : ThemeIDs::allCases()) {
            DesignFixture::wearLook(view, id);
            waitFor([&] { return !view.cameraFrames()->isBusy(); });
            QTest::qWait(100);
            view.refreshCanvasNow();
            // Lets the refreshed canvas paint before the grab.
            QCoreApplication::processEvents();
            Screenshots::save(view.grab(), QStringLiteral("design-portrait-caption-%1x%2-%3.png")
                                               .arg(size.width())
                                               .arg(size.height())
                                               .arg(ThemeIDs::rawValue(id)));
        }
    }
    // Restores the selvane look, so later tests do not inherit the last look used.
    ThemeManager::shared().setThemeID(ThemeID::selvane);
}
