// Pictures of the design screen with its caption style editor, at 1366 × 768 in each look, for a person to
// judge (build/screenshots): the text tab with the preset chips, and the focus tab while a region is framed
// (its handle with the four knobs, the other region dashed with its name, the focus card's explanation).

#include "../design/DesignFixture.h"
#include "app/ThemeID.h"
#include "app/ThemeManager.h"
#include "audio/PlaybackClock.h"
#include "audio/PlaybackEngine.h"
#include "support/Screenshots.h"
#include "video/captions/views/TelopStyleEditor.h"
#include "video/design/FocusJobs.h"
#include "video/design/views/VideoDesignView.h"

#include <QTest>

using DesignFixture::waitFor;

namespace {

class DesignScreenScreenshots : public DesignFixture::Project {};

} // namespace

TEST_F(DesignScreenScreenshots, chipsHandlesAndFocusCardInEveryLook) {
    makeProject(1);
    // Both focus regions carry speakers so automatic focus mode has a region to follow; the second
    // one (the guest) is the region framed for the focus picture.
    document->mutate(nullptr, [](CorvaleProject& p) {
        p.videoDesign.video.dest = NormRect{0.06, 0.08, 0.7, 0.7};
        p.videoDesign.telop.enabled = true;
        FocusRegion host;
        host.name = QStringLiteral("ホスト");
        host.speaker = QStringLiteral("A");
        host.rect = NormRect{0.05, 0.2, 0.4, 0.6};
        FocusRegion guest;
        guest.name = QStringLiteral("ゲスト");
        guest.speaker = QStringLiteral("B");
        guest.rect = NormRect{0.5, 0.25, 0.36, 0.5};
        p.videoDesign.focusRegions = {host, guest};
        p.videoDesign.focusMode = FocusMode::automatic;
    });

    PlaybackEngine player;
    // A fixed source time makes every look show the same moment of the clip.
    player.clock()->setSourceTime(SourceTime(0.4));
    VideoDesignView view(document.get(), &player, &undo);
    // The text tab gets a real TelopStyleEditor bound to the same document and undo stack, so its
    // preset chips show the project's style.
    view.setStyleEditorMaker([this](CorvaleDocument::BandStyle style, bool karaoke) -> QWidget* {
        return new TelopStyleEditor(document.get(), &undo, style, karaoke);
    });
    // Both account callbacks return nothing, so every look is drawn with no account and an empty
    // list.
    view.setCloudAccount([] { return std::optional<QString>(); },
                         [] { return QList<QPair<QString, QString>>(); });
    view.resize(1366, 768);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const auto shoot = [&](const QString& name) {
        // Each shot waits until the camera frames and focus fits are idle, then allows 150 ms more
        // and forces a canvas refresh, so the grab holds the latest frame rather than a pending
        // repaint.
        waitFor([&] { return !view.cameraFrames()->isBusy() && view.focusJobs()->runningFits() == 0; });
        QTest::qWait(150);
        view.refreshCanvasNow();
        QCoreApplication::processEvents();
        Screenshots::save(view.grab(), name);
    };
    for (ThemeID id : ThemeIDs::allCases()) {
        DesignFixture::wearLook(view, id);
        const QString look = ThemeIDs::rawValue(id);

        view.setControlTab(VideoDesignView::ControlTab::text);
        shoot(QStringLiteral("design-1366-text-%1.png").arg(look));

        view.setControlTab(VideoDesignView::ControlTab::focus);
        // The first toggle opens editing of the guest region for the shot; the second closes it,
        // so the layout shot and the next look start with nothing framed.
        view.toggleEditFocus(document->project().videoDesign.focusRegions[1].id);
        shoot(QStringLiteral("design-1366-focus-%1.png").arg(look));
        view.toggleEditFocus(document->project().videoDesign.focusRegions[1].id);

        view.setControlTab(VideoDesignView::ControlTab::layout);
        shoot(QStringLiteral("design-1366-layout-%1.png").arg(look));
    }
    // ThemeManager::shared() is process-wide; setting selvane back keeps the last look from
    // reaching later tests.
    ThemeManager::shared().setThemeID(ThemeID::selvane);
}
