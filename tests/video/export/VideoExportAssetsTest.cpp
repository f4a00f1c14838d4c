// The package files of an export: names from project.json resolved inside "Design" and "Video" only, camera
// windows and focus cameras matched to the project's cameras.

#include "video/export/VideoExportAssets.h"

#include <gtest/gtest.h>

namespace {

VideoTrack camera(const QString& file, double offset) {
    VideoTrack t;
    t.fileName = file;
    t.offset = offset;
    return t;
}

// Each case puts one name on the background image, on a foreground item and on the camera file. A
// safe name resolves under "/pkg/Design" or "/pkg/Video". An unsafe name removes the background,
// the item and the camera window.
TEST(VideoExportAssetsTest, namesFromTheProjectStayInsideTheirFolders) {
    struct Case {
        const char* name;
        QString imageName;
        std::optional<QString> expected;
    };
    const QList<Case> cases{
        {"a plain name", "bg.png", QStringLiteral("/pkg/Design/bg.png")},
        {"a path upwards", "../../etc/passwd", std::nullopt},
        {"an absolute path", "/etc/passwd", std::nullopt},
        {"a sub-folder", "sub/bg.png", std::nullopt},
        {"the parent itself", "..", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorvaleProject p;
        p.videoDesign.backgroundImageName = c.imageName;
        p.videoDesign.foregroundItems.append(OverlayItem{});
        p.videoDesign.foregroundItems.last().imageName = c.imageName;
        VideoTrack main = camera(c.imageName, 0);
        p.videoTracks = {main};
        // The window points at the main camera by id, so it is kept only when that camera's file
        // name is safe.
        VideoOverlay window;
        window.videoTrackID = main.id;
        p.videoDesign.videoOverlays = {window};
        const VideoExportAssets a = VideoExportAssets::of(p, QStringLiteral("/pkg"));
        EXPECT_EQ(a.backgroundImage, c.expected);
        EXPECT_EQ(a.foregroundItems.size(), c.expected ? 1 : 0);
        EXPECT_EQ(a.videoOverlays.size(), c.expected ? 1 : 0);
        if (c.expected && !a.videoOverlays.isEmpty()) {
            EXPECT_EQ(a.videoOverlays[0].path, "/pkg/Video/" + c.imageName);
        }
    }
}

TEST(VideoExportAssetsTest, camerasAreMatchedByIdentity) {
    CorvaleProject p;
    const VideoTrack main = camera("main.mp4", 0);
    const VideoTrack second = camera("second.mp4", -1.25);
    p.videoTracks = {main, second};
    VideoOverlay onSecond;
    onSecond.videoTrackID = second.id;
    VideoOverlay onUnknown;
    onUnknown.videoTrackID = QUuid::createUuid();
    // The overlay with an unknown id is dropped. That leaves two windows, both on the second
    // camera, each carrying that camera's path and its offset of -1.25.
    p.videoDesign.videoOverlays = {onSecond, onUnknown, onSecond};
    FocusRegion onMain, onOther, again, none;
    onMain.videoTrackID = main.id;
    onOther.videoTrackID = second.id;
    again.videoTrackID = second.id;
    // The region on the main camera and the region with no camera produce no entry. The two
    // regions on the second camera together produce a single focus camera.
    p.videoDesign.focusRegions = {onMain, none, onOther, again};

    const VideoExportAssets a = VideoExportAssets::of(p, QStringLiteral("/pkg"));
    ASSERT_EQ(a.videoOverlays.size(), 2);
    EXPECT_EQ(a.videoOverlays[1].path, "/pkg/Video/second.mp4");
    EXPECT_EQ(a.videoOverlays[1].offset, -1.25);
    ASSERT_EQ(a.focusCameras.size(), 1);
    EXPECT_EQ(a.focusCameras[0].id, second.id);
    EXPECT_EQ(a.focusCameras[0].offset, -1.25);

    // With no package folder, no camera windows and no focus cameras are produced.
    const VideoExportAssets unsaved = VideoExportAssets::of(p, std::nullopt);
    EXPECT_TRUE(unsaved.videoOverlays.isEmpty());
    EXPECT_TRUE(unsaved.focusCameras.isEmpty());
}

} // namespace
