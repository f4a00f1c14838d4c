/*
 * Resolves the files a project's video design names into paths inside the saved package. Each name
 * goes through inside(), which asks FileSafety::pathInside for a path under the package's Design
 * or Video folder, and an entry whose name is refused is dropped. Camera windows and focus regions
 * are first matched to their video track by id with trackWithID. Focus cameras skip the first
 * video track, taken as the main camera, and a set keeps each track to one entry.
 */
#include "video/export/VideoExportAssets.h"

#include "document/CorvaleDocument.h"
#include "platform/FileSafety.h"

#include <QSet>

namespace {

std::optional<QString> inside(const QString& package, const QString& folder,
                              const std::optional<QString>& name) {
    if (!name)
        return std::nullopt;
    // pathInside gives nothing for a name that is not one safe file name directly inside that
    // folder.
    return FileSafety::pathInside(package + "/" + folder, *name);
}

const VideoTrack* trackWithID(const CorvaleProject& project, const QUuid& id) {
    for (const VideoTrack& t : project.videoTracks)
        if (t.id == id)
            return &t;
    return nullptr;
}

} // namespace

VideoExportAssets VideoExportAssets::of(const CorvaleProject& project,
                                        const std::optional<QString>& packagePath) {
    VideoExportAssets assets;
    // An unsaved document has no package, so every field stays empty.
    if (!packagePath)
        return assets;
    const QString& package = *packagePath;
    const QString& design = CorvaleDocument::designFolderName;
    const QString& video = CorvaleDocument::videoFolderName;
    const VideoDesign& d = project.videoDesign;

    assets.backgroundImage = inside(package, design, d.backgroundImageName);
    assets.frameImage = inside(package, design, d.frameImageName);
    assets.telopBandImage = inside(package, design, d.telop.bandImageName);
    assets.topicBandImage = inside(package, design, d.topicTitle.style.bandImageName);

    for (const OverlayItem& item : d.foregroundItems)
        if (const auto path = inside(package, design, item.imageName))
            assets.foregroundItems.append({*path, item.placement, item.opacity, item.rotation});

    for (const VideoOverlay& overlay : d.videoOverlays) {
        const VideoTrack* track = trackWithID(project, overlay.videoTrackID);
        // A window whose track id matches no video track is skipped.
        if (!track)
            continue;
        if (const auto path = inside(package, video, track->fileName))
            assets.videoOverlays.append(
                {*path, track->offset, overlay.placement, overlay.opacity, overlay.rotation});
    }

    // Without tracks there is no main camera to leave out, and focus cameras stay empty.
    if (project.videoTracks.isEmpty())
        return assets;
    const QUuid main = project.videoTracks.first().id;
    QSet<QUuid> listed;
    for (const FocusRegion& region : d.focusRegions) {
        // Regions with no track, the main one or an already listed track are skipped; a track
        // whose file name is refused never enters the set, so later regions try it again with the
        // same result.
        if (!region.videoTrackID || *region.videoTrackID == main || listed.contains(*region.videoTrackID))
            continue;
        const VideoTrack* track = trackWithID(project, *region.videoTrackID);
        if (!track)
            continue;
        if (const auto path = inside(package, video, track->fileName)) {
            assets.focusCameras.append({track->id, *path, track->offset});
            listed.insert(track->id);
        }
    }
    return assets;
}
