// Pictures of the block list for a person to look at, in each of the three looks: a waveform of the whole
// recording, the seek bar and a list of Japanese blocks under a topic header, with speakers, markers, a
// camera menu, a selected block with its action bar, a silence, a sound and a deleted block. They are
// written to <build>/screenshots.

#include "BlockViewsFixture.h"
#include "app/ThemeManager.h"
#include "app/views/ForestBackground.h"
#include "audio/PlaybackClock.h"
#include "editor/blocks/views/BlockRowView.h"
#include "editor/blocks/views/BlockWaveformStrip.h"
#include "editor/blocks/views/SeekBarView.h"
#include "editor/blocks/views/WaveformView.h"
#include "platform/Icons.h"
#include "support/Screenshots.h"

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace BlockViewsFixture;

TEST(BlockListScreenshots, listWithWaveformInEachLook) {
    Icons::installTheme();
    AudioDevices::setBackend(AudioBackend::virtualDevices);
    VirtualAudio::setPace(VirtualPace::manual);
    const QString folder = TestSupport::makeTemporaryFolder(QStringLiteral("shots"));
    const QString audio = makeRecording(folder, 60);

    CorvaleProject p = project(14, 3.0);
    p.blocks[3].isDeleted = true;
    p.blocks[1].text = QStringLiteral("えーと、それでは本題に入ります。今日のテーマは「朝の習慣」です。") +
                       QStringLiteral("みなさんは毎朝何時に起きていますか?");
    Marker clap;
    clap.time = 3.5;
    clap.label = QStringLiteral("Clap 1");
    clap.kind = MarkerKind::clap;
    Marker manual;
    manual.time = 7.0;
    manual.label = QStringLiteral("マーカー");
    manual.kind = MarkerKind::manual;
    Marker topic;
    topic.time = 0;
    topic.label = QStringLiteral("オープニング");
    topic.kind = MarkerKind::topic;
    p.markers = {topic, clap, manual};
    BlockGroup group;
    group.title = QStringLiteral("オープニング");
    group.blockIDs = {uuid(1), uuid(2), uuid(3), uuid(4)};
    BlockGroup second;
    second.title = QStringLiteral("朝の習慣について");
    second.blockIDs = {uuid(7), uuid(8), uuid(9)};
    p.groups = {group, second};
    FocusRegion host;
    host.name = QStringLiteral("ホスト");
    FocusRegion guest;
    guest.name = QStringLiteral("ゲスト");
    p.videoDesign.focusRegions = {host, guest};
    p.blocks[1].focusRegionID = host.id;

    for (ThemeID look : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(look);
        CorvaleDocument document;
        document.mutate(nullptr, [&](CorvaleProject& project) { project = p; });
        QUndoStack undo;
        ToastCenter toast;
        PlaybackEngine player;
        BrandBackground window;
        window.resize(1000, 860);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(16, 110, 16, 16);
        layout->setSpacing(10);
        auto* waveform = new WaveformView(&window);
        waveform->setFixedHeight(88);
        waveform->setClock(player.clock());
        waveform->setMarkers(p.markers);
        auto* seek = new SeekBarView(&window);
        seek->setClock(player.clock());
        seek->setMarkers(p.markers);
        seek->setFileURL(audio);
        auto* list = new BlockListView(&document, &player, &toast, &window);
        list->setAnimationsEnabled(false);
        list->setUndoStacks(&undo, nullptr);
        list->setPrimaryAudioPath(audio);
        list->setShowDeleted(true);
        list->setSelectedID(uuid(3));
        layout->addWidget(waveform);
        layout->addWidget(seek);
        layout->addWidget(list, 1);
        window.show();
        QSignalSpy loaded(waveform, &WaveformView::peaksLoaded);
        waveform->setFileURL(audio);
        ASSERT_TRUE(loaded.wait(20000));
        player.clock()->setSourceTime(SourceTime(8.2));
        list->layoutNow();
        // Wait for every strip on screen to have its values.
        for (int round = 0; round < 100; ++round) {
            bool pending = false;
            for (BlockRowView* row : list->viewport()->findChildren<BlockRowView*>()) {
                if (row->isVisible() && row->strip()->isVisible() && row->strip()->peaks().isEmpty()) {
                    pending = true;
                }
            }
            if (!pending) {
                break;
            }
            QTest::qWait(50);
        }
        QTest::qWait(50);
        Screenshots::save(window.grab(), QStringLiteral("blocklist-%1.png").arg(ThemeIDs::rawValue(look)));

        // A trim in progress: the zoom bubble over the strip of the selected block.
        BlockRowView* row = list->rowWidget(uuid(3));
        ASSERT_NE(row, nullptr);
        BlockWaveformStrip* strip = row->strip();
        const QPoint handle = strip->handleCentre(BlockWaveformStrip::Edge::trailing).toPoint();
        QSignalSpy zoom(strip, &BlockWaveformStrip::zoomPeaksLoaded);
        QTest::mousePress(strip, Qt::LeftButton, {}, handle);
        QTest::mouseMove(strip, handle - QPoint(24, 0));
        if (strip->zoomPeaks().isEmpty()) {
            zoom.wait(5000);
        }
        Screenshots::save(window.grab(),
                          QStringLiteral("blocklist-trim-%1.png").arg(ThemeIDs::rawValue(look)));
        QTest::mouseRelease(strip, Qt::LeftButton, {}, handle - QPoint(24, 0));
    }
    ThemeManager::shared().setThemeID(ThemeID::selvane);
    VirtualAudio::reset();
    AudioDevices::resetBackend();
}
