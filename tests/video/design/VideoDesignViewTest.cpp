// The design screen over a saved project with generated camera video, under the offscreen platform.

#include "video/design/views/VideoDesignView.h"

#include "DesignFixture.h"
#include "app/IconContrast.h"
#include "app/ThemeID.h"
#include "app/ThemeManager.h"
#include "audio/PlaybackClock.h"
#include "audio/PlaybackEngine.h"
#include "support/FakeHostingServer.h"
#include "video/design/FocusJobs.h"
#include "video/design/TemplateActions.h"
#include "video/design/views/DesignCanvas.h"
#include "video/design/views/DesignCanvasHandles.h"
#include "video/design/views/DesignWidgets.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using DesignFixture::waitFor;

namespace {

class DesignScreenTest : public DesignFixture::Project {
protected:
    PlaybackEngine player;
    std::unique_ptr<VideoDesignView> view;

    void open(int cameras = 1) {
        makeProject(cameras);
        view = std::make_unique<VideoDesignView>(document.get(), &player, &undo);
        view->setCloudAccount([] { return std::optional<QString>(); },
                              [] { return QList<QPair<QString, QString>>(); });
        view->resize(1100, 640);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
    }

    // Lets the queued panel rebuilds and camera pictures land.
    void settle() {
        waitFor([&] { return !view->cameraFrames()->isBusy(); });
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // Rebuilt toolbars and panels drop their old widgets later; let them go, so lookups see only the
        // current ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QAbstractButton* buttonNamed(const QString& text) {
        for (QAbstractButton* b : view->findChildren<QAbstractButton*>()) {
            if ((b->text() == text || b->accessibleName() == text) && b->isVisible()) {
                return b;
            }
        }
        return nullptr;
    }
    QStringList labels() {
        QStringList texts;
        for (QLabel* l : view->panel()->findChildren<QLabel*>()) {
            texts << l->text();
        }
        return texts;
    }
    void click(const QString& text) {
        QAbstractButton* b = buttonNamed(text);
        ASSERT_TRUE(b) << text.toStdString();
        b->click();
        settle();
    }
    // Drags the canvas handle from one point to another, both in handle-box units, in `steps` moves, as the
    // platform delivers them to the handle view under the press.
    void drag(QPointF from, QPointF to, int steps = 2) {
        DesignCanvas* canvas = view->canvas();
        const QPoint a = canvas->toWidget(from).toPoint();
        const QPoint b = canvas->toWidget(to).toPoint();
        QWidget* target = canvas->childAt(a);
        if (!target) {
            target = canvas;
        }
        const auto at = [&](QPoint p) { return target->mapFrom(canvas, p); };
        QTest::mousePress(target, Qt::LeftButton, {}, at(a));
        for (int i = 1; i <= steps; ++i) {
            QTest::mouseMove(target, at(a + (b - a) * i / steps));
        }
        QTest::mouseRelease(target, Qt::LeftButton, {}, at(b));
        settle();
    }
    void answer(const QString& button) {
        ASSERT_TRUE(view->openDialog());
        for (QAbstractButton* b : view->openDialog()->buttons()) {
            if (b->text() == button) {
                b->click();
                settle();
                return;
            }
        }
        FAIL() << "no button " << button.toStdString();
    }
    const VideoDesign& design() { return document->project().videoDesign; }
    QLineEdit* emphasisField() {
        for (QLineEdit* e : view->panel()->findChildren<QLineEdit*>()) {
            if (e->placeholderText() == "強調ワードを追加") {
                return e;
            }
        }
        return nullptr;
    }
    // The speaker menus of the focus rows, in row order.
    QList<QComboBox*> speakerMenus() {
        QList<QComboBox*> menus;
        for (QComboBox* box : view->panel()->findChildren<QComboBox*>()) {
            if (box->count() > 0 && box->itemText(0) == "未割り当て(手動用)") {
                menus << box;
            }
        }
        return menus;
    }
    QString toolbarStatus() {
        auto* status = view->findChild<QLabel*>("toolbarStatus");
        return status && status->isVisible() ? status->text() : QString();
    }
};

} // namespace

TEST_F(DesignScreenTest, tabsShowTheirCardsAndCollapsedCardsStayCollapsed) {
    open();
    EXPECT_TRUE(labels().contains("書き出しサイズ"));
    click("書き出しサイズ"); // the header collapses its card
    EXPECT_FALSE(buttonNamed("16:9"));
    click("装飾");
    EXPECT_TRUE(labels().contains("前景アイテム"));
    click("レイアウト");
    EXPECT_FALSE(buttonNamed("16:9"));
    click("書き出しサイズ");
    EXPECT_TRUE(buttonNamed("16:9"));
    for (const char* tab : {"テキスト", "フォーカス", "テンプレ"}) {
        click(tab);
    }
    EXPECT_TRUE(labels().contains("番組テンプレート"));
    EXPECT_TRUE(labels().contains(
        "マイページでサインインすると、番組ごとにテンプレートをチームでクラウド共有できます。"));
}

TEST_F(DesignScreenTest, canvasShowsTheCameraAndEachDragIsOneUndoStep) {
    open();
    view->refreshCanvasNow();
    ASSERT_TRUE(waitFor(
        [&] { return !view->cameraFrames()->frame(document->packagePath() + "/Video/cam0.mp4").isNull(); }));
    EXPECT_EQ(view->canvas()->handle().label, "映像");
    ASSERT_TRUE(qobject_cast<RectHandleOverlay*>(view->canvas()->handleView()));

    // The video layer's destination, moved by its middle in many small moves: one step.
    document->mutate(&undo, [](CorvaleProject& p) {
        p.videoDesign.video.dest = NormRect{0.1, 0.1, 0.5, 0.5};
    });
    settle();
    const int steps = undo.count();
    drag({0.35, 0.35}, {0.45, 0.40}, 12);
    const NormRect moved = design().video.dest;
    EXPECT_NEAR(moved.x, 0.2, 0.02);
    EXPECT_NEAR(moved.y, 0.15, 0.02);
    EXPECT_EQ(moved.w, 0.5);
    EXPECT_EQ(undo.count(), steps + 1);
    // A free corner resize past the frame: the widest rectangle that fits, as one more step.
    drag({moved.x + moved.w, moved.y + moved.h}, {1.4, 1.4}, 6);
    EXPECT_LE(design().video.dest.x + design().video.dest.w, 1.0 + 1e-9);
    EXPECT_LE(design().video.dest.y + design().video.dest.h, 1.0 + 1e-9);
    EXPECT_EQ(undo.count(), steps + 2);
    // Undo takes back one drag at a time, to the state before it; the step before the drags stays.
    undo.undo();
    EXPECT_EQ(design().video.dest, moved);
    undo.undo();
    EXPECT_EQ(design().video.dest, (NormRect{0.1, 0.1, 0.5, 0.5}));
    EXPECT_EQ(undo.count(), steps + 2);
    // A press that moves less than the drag threshold changes nothing and adds nothing.
    const QPointF middle(0.35, 0.35);
    const QPointF nudge = middle + QPointF(6.0 / view->canvas()->handleBox().width(), 0);
    drag(middle, nudge);
    EXPECT_EQ(design().video.dest, (NormRect{0.1, 0.1, 0.5, 0.5}));
    EXPECT_EQ(undo.index(), steps);

    // Cropping the background: the crop handle, writing the background's crop only.
    click("背景");
    click("クロップ");
    EXPECT_EQ(view->canvas()->handle().label, "クロップ");
    const QRectF cropBox = view->canvas()->handleBox();
    const QPointF corner(1 - 3 / cropBox.width(), 1 - 3 / cropBox.height()); // on the bottom-right knob
    drag(corner, {0.7, 0.8}, 4);
    EXPECT_NEAR(design().background.crop.w, 0.7, 0.01);
    EXPECT_NEAR(design().background.crop.h, 0.8, 0.01);
    EXPECT_EQ(design().video.crop, NormRect::full());
    click("リセット");
    EXPECT_EQ(design().background.crop, NormRect::full());
    EXPECT_EQ(design().video.crop, NormRect::full());

    // The caption anchor: a drag of its pill switches it to a custom place, as one step.
    view->toggleTextTarget(VideoDesignView::TextTarget::telop);
    settle();
    ASSERT_TRUE(qobject_cast<TextPositionHandle*>(view->canvas()->handleView()));
    const int before = undo.index();
    const QPointF anchor = view->canvas()->handle().point;
    drag(anchor, anchor - QPointF(0.2, 0.25), 5);
    EXPECT_TRUE(design().telop.customPos);
    EXPECT_NEAR(design().telop.posX, anchor.x() - 0.2, 0.02);
    EXPECT_NEAR(design().telop.posY, anchor.y() - 0.25, 0.02);
    EXPECT_EQ(undo.index(), before + 1);
    undo.undo();
    EXPECT_FALSE(design().telop.customPos);
}

// The canvas draws the exported frame of the playhead: once the camera file has ended (the blocks run to
// 3 s, the camera to 1.5 s) the camera layer is empty, as in the export, not the file's last frame.
TEST_F(DesignScreenTest, aCameraThatHasEndedLeavesItsLayerEmptyAsTheExportDoes) {
    makeProject(1, 1.5);
    view = std::make_unique<VideoDesignView>(document.get(), &player, &undo);
    view->resize(1100, 640);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // How many of every 4 × 4 pixels are not black.
    const auto lit = [&] {
        const QImage picture = view->canvas()->picture();
        int count = 0;
        for (int y = 0; y < picture.height(); y += 4) {
            for (int x = 0; x < picture.width(); x += 4) {
                count += qGray(picture.pixel(x, y)) > 24 ? 1 : 0;
            }
        }
        return count;
    };
    struct Case {
        double playhead;
        bool picture;
    };
    for (const Case& c : {Case{0.6, true}, Case{2.5, false}, Case{1.0, true}, Case{1.6, false}}) {
        SCOPED_TRACE(c.playhead);
        player.clock()->setSourceTime(SourceTime(c.playhead));
        settle();
        view->refreshCanvasNow();
        ASSERT_TRUE(waitFor([&] {
            settle();
            view->refreshCanvasNow();
            // The camera's test picture lights most of the frame; without it only the caption is lit.
            return (lit() > 1000) == c.picture;
        })) << lit();
    }
}

TEST_F(DesignScreenTest, layoutAndDecorEditsAreUndoStepsAndDeletionsAsk) {
    open();
    const int steps = undo.count();
    view->setAspect(VideoExportOptions::Aspect::landscape); // already set: nothing
    EXPECT_EQ(undo.count(), steps);
    click("9:16");
    EXPECT_EQ(document->project().videoExport.aspect, VideoExportOptions::Aspect::portrait);
    EXPECT_EQ(undo.count(), steps + 1);
    click("フィット(全体表示・元比率)");
    EXPECT_TRUE(design().video.contain);
    undo.undo();
    undo.undo();
    EXPECT_EQ(document->project().videoExport.aspect, VideoExportOptions::Aspect::landscape);
    EXPECT_FALSE(design().video.contain);

    // A background image and a foreground item from files.
    const QString picture = folder + "/logo.png";
    QImage image(64, 36, QImage::Format_ARGB32);
    image.fill(QColor(200, 80, 40));
    ASSERT_TRUE(image.save(picture));
    view->setFileChooser([picture](VideoDesignView::Importer) { return picture; });
    click("装飾");
    click("追加");
    ASSERT_TRUE(design().backgroundImageName);
    click("アイテムを追加(画像)");
    ASSERT_EQ(design().foregroundItems.size(), 1);
    const QUuid item = design().foregroundItems[0].id;
    EXPECT_EQ(view->editingItemID(), item);
    EXPECT_EQ(view->canvas()->handle().label, "アイテム");

    view->askDeleteItem(item);
    answer("キャンセル");
    EXPECT_EQ(design().foregroundItems.size(), 1);
    view->askDeleteItem(item);
    answer("削除");
    EXPECT_TRUE(design().foregroundItems.isEmpty());
    EXPECT_FALSE(view->editingItemID());
    undo.undo();
    ASSERT_EQ(design().foregroundItems.size(), 1);
    // The file an undo brought back is still there.
    EXPECT_TRUE(QFile::exists(*document->designImagePath(design().foregroundItems[0].imageName)));

    // A broken picture: the import alert, cleared when closed.
    QFile broken(folder + "/broken.png");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    view->importFrom(VideoDesignView::Importer::showTemplate, folder + "/broken.png");
    ASSERT_TRUE(view->importError());
    EXPECT_TRUE(view->importError()->startsWith(TemplateActions::readFailedPrefix));
    answer("OK");
    EXPECT_FALSE(view->importError());
}

TEST_F(DesignScreenTest, cameraWindowsAreAddedPlacedAndRemovedWithTheirCameraKept) {
    open(2);
    click("「cam1」をワイプに使う");
    ASSERT_EQ(design().videoOverlays.size(), 1);
    EXPECT_EQ(view->canvas()->handle().label, "ワイプ");
    const QUuid id = design().videoOverlays[0].id;
    view->askRemoveOverlay(id);
    answer("外す");
    EXPECT_TRUE(design().videoOverlays.isEmpty());
    EXPECT_EQ(document->project().videoTracks.size(), 2);
    EXPECT_FALSE(view->editingOverlayID());
    undo.undo();
    EXPECT_EQ(design().videoOverlays.size(), 1);
}

TEST_F(DesignScreenTest, topicsAreAddedAtThePlayheadRetitledAndRemoved) {
    open();
    click("テキスト");
    player.clock()->setSourceTime(SourceTime(1.5));
    settle();
    click("再生位置で章を追加");
    ASSERT_EQ(document->project().groups.size(), 1);
    EXPECT_EQ(document->project().groups[0].blockIDs.size(), 3); // the first topic starts at block 0
    player.clock()->setSourceTime(SourceTime(2.5));
    settle();
    click("再生位置で章を追加");
    ASSERT_EQ(document->project().groups.size(), 2);
    const int steps = undo.count();

    // Typing a title writes the group at once, as no step; the markers keep their labels meanwhile.
    QLineEdit* title = view->panel()->findChildren<QLineEdit*>("topicTitle").value(1);
    ASSERT_TRUE(title);
    title->setFocus();
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("まとめ"));
    QCoreApplication::sendEvent(title, &typed);
    EXPECT_EQ(document->project().groups[1].title, "新しい章まとめ");
    emit title->editingFinished();
    title->clearFocus();
    settle();
    const auto markerLabels = [&] {
        QStringList labels;
        for (const Marker& m : document->project().markers) {
            labels << m.label;
        }
        return labels;
    };
    EXPECT_EQ(markerLabels(), (QStringList{"新しい章", "新しい章"}));
    EXPECT_EQ(undo.count(), steps);

    // Deleting the first topic rebuilds the rest, and the markers take the typed title with it.
    view->askDeleteTopic(document->project().groups[0].id);
    answer("削除");
    ASSERT_EQ(document->project().groups.size(), 1);
    EXPECT_EQ(document->project().groups[0].blockIDs.size(), 3);
    EXPECT_EQ(markerLabels(), QStringList{"新しい章まとめ"});
    undo.undo();
    EXPECT_EQ(document->project().groups.size(), 2);
}

TEST_F(DesignScreenTest, framingARegionShowsTheOthersWithTheirNamesAndAResizeKeepsItsShape) {
    open();
    click("フォーカス");
    click("人物枠を追加");
    ASSERT_TRUE(waitFor([&] { return view->focusJobs()->runningFits() == 0; }));
    click("人物枠を追加");
    ASSERT_TRUE(waitFor([&] { return view->focusJobs()->runningFits() == 0; }));
    settle();
    ASSERT_EQ(design().focusRegions.size(), 2);
    EXPECT_EQ(view->editingFocusID(), design().focusRegions[1].id);
    // The first region of the same camera is drawn for reference, named, under the handle.
    FocusReferenceOverlay* reference = view->canvas()->referenceView();
    ASSERT_TRUE(reference);
    ASSERT_EQ(view->canvas()->referenceRegions().size(), 1);
    EXPECT_EQ(view->canvas()->referenceRegions()[0].name, design().focusRegions[0].name);
    EXPECT_TRUE(reference->testAttribute(Qt::WA_TransparentForMouseEvents));

    // A resize from the bottom-right knob keeps the region 16:9 on the camera picture, as one step.
    const int steps = undo.count();
    const NormRect r = design().focusRegions[1].rect;
    const QRectF box = view->canvas()->handleBox();
    const double shapeBefore = r.w * box.width() / (r.h * box.height());
    drag({r.x + r.w, r.y + r.h}, {r.x + r.w - 0.1, r.y + r.h + 0.3}, 8);
    const NormRect resized = design().focusRegions[1].rect;
    // Only the horizontal part counts (the press lands on whole pixels, hence the tolerance).
    EXPECT_NEAR(resized.w, r.w - 0.1, 0.005);
    EXPECT_NEAR(resized.w * box.width() / (resized.h * box.height()), shapeBefore, 1e-6);
    EXPECT_EQ(undo.count(), steps + 1);
    undo.undo();
    EXPECT_EQ(design().focusRegions[1].rect, r);
}

TEST_F(DesignScreenTest, aRegionIsAddedFittedTrackedAndAssigned) {
    open();
    click("フォーカス");
    EXPECT_TRUE(labels().contains("1本の動画で、話す人へ自動で寄る「仮想マルチカム」です。"));
    EXPECT_TRUE(labels().contains("① 「人物枠を追加」→ ② 鉛筆を押して動画上で人物を四角で囲む → ③ "
                                  "その枠に話者を割り当て。あとは話している人へ自動で切り替わります"
                                  "(決めの場面はブロック長押し→「人物/カメラ」で手動指定も可)。"));
    click("人物枠を追加");
    ASSERT_EQ(design().focusRegions.size(), 1);
    EXPECT_EQ(design().focusMode, FocusMode::automatic);
    const QUuid id = design().focusRegions[0].id;
    EXPECT_EQ(view->editingFocusID(), id);
    ASSERT_TRUE(waitFor([&] { return view->focusJobs()->runningFits() == 0; }));
    EXPECT_NEAR(design().focusRegions[0].rect.y, 0.28, 1e-9);
    settle();
    EXPECT_EQ(view->canvas()->handle().label, "人物1");
    ASSERT_TRUE(view->canvas()->handle().aspectLock);
    EXPECT_FALSE(view->canvas()->referenceView()) << "no other region of this camera";

    view->focusJobs()->setTracker(
        [](const QString& path, QPointF seed, double interval, const FaceTracker::Callbacks& cb) {
            auto sampler = FaceTracker::openVideo(path);
            DesignFixture::ScriptedDetector detector({{QPointF(0.45, 0.5)}});
            return FaceTracker::trackFace(*sampler, detector, seed, interval, cb);
        });
    click("顔を自動追従");
    ASSERT_TRUE(waitFor([&] { return !view->focusJobs()->trackingRegionID(); }));
    settle();
    EXPECT_EQ(design().focusRegions[0].faceTrack->size(), 6);
    EXPECT_TRUE(labels().contains("顔に自動追従中(6点)"));

    player.clock()->setSourceTime(SourceTime(0.5));
    settle();
    click("人物1");
    EXPECT_EQ(document->project().blocks[0].focusRegionID, id);
    click("解除");
    EXPECT_FALSE(design().focusRegions[0].faceTrack);

    view->askDeleteFocusRegion(id);
    answer("削除");
    EXPECT_TRUE(design().focusRegions.isEmpty());
    EXPECT_EQ(document->project().blocks[0].focusRegionID, id); // the assignment stays, naming nobody
    EXPECT_FALSE(view->editingFocusID());
    EXPECT_EQ(design().focusMode, FocusMode::automatic);
}

TEST_F(DesignScreenTest, templatesAreSavedAppliedAsOneStepFetchedAndPublishedByChoice) {
    open();
    // The save prompt offers the show's name, and names the field when it is cleared.
    click("テンプレ");
    click("現在のスタイルを保存");
    auto* prompt = view->findChild<QInputDialog*>();
    ASSERT_TRUE(prompt);
    auto* name = prompt->findChild<QLineEdit*>();
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "テスト番組");
    EXPECT_EQ(name->placeholderText(), "テンプレート名");
    prompt->reject();
    settle();

    view->saveTemplate("  ");
    ASSERT_EQ(view->templates().size(), 1);
    EXPECT_EQ(view->templates()[0].name, "番組テンプレート");
    const QUuid saved = view->templates()[0].id;

    // Another look, then the saved one back as one undo step.
    ASSERT_NO_THROW(document->writeDesignImageData(DesignFixture::png(Qt::green),
                                                   CorvaleDocument::DesignImageRole::background, &undo));
    view->setAspect(VideoExportOptions::Aspect::square);
    const int steps = undo.count();
    view->applyTemplate(saved);
    EXPECT_EQ(undo.count(), steps + 1);
    EXPECT_EQ(document->project().videoExport.aspect, VideoExportOptions::Aspect::landscape);
    EXPECT_FALSE(design().backgroundImageName);
    undo.undo();
    EXPECT_EQ(document->project().videoExport.aspect, VideoExportOptions::Aspect::square);
    ASSERT_TRUE(design().backgroundImageName);
    EXPECT_TRUE(QFile::exists(*document->designImagePath(design().backgroundImageName)));

    // The hosting stand-in holds one template of its own and a broken entry.
    FakeHostingServer server;
    ASSERT_TRUE(server.start());
    server.installAsService();
    const QString token = server.addAccount("identity-alice", "alice");
    FakeHostingServer::Show show;
    show.slug = "morning";
    show.title = "朝の番組";
    show.ownerSub = "alice";
    ShowTemplate theirs;
    theirs.name = "番組の型";
    show.templates =
        QJsonArray{TemplateActions::toWire(theirs), QJsonObject{{"id", "../x"}, {"name", "壊れ"}}};
    server.addShow(show);
    view->setCloudAccount([token] { return std::optional<QString>(token); },
                          [] {
                              return QList<QPair<QString, QString>>{{"morning", "朝の番組"}};
                          });
    click("テンプレ");
    view->selectShow(QStringLiteral("morning"));
    settle();
    click("番組から取得");
    ASSERT_TRUE(waitFor([&] {
        return labels().contains("1 件を取り込み(番組に 2 件)。1 件は読み込めず取り込めませんでした");
    }));
    ASSERT_EQ(view->templates().size(), 2);

    // Publishing sends only the chosen template.
    view->saveTemplate("もう一つ");
    view->choosePublish(saved, true);
    settle();
    click("この番組へ公開");
    ASSERT_TRUE(waitFor([&] { return labels().contains("1 件を番組へ公開(共有 3 件)"); }));
    const QJsonArray published = server.show("morning")->templates;
    ASSERT_EQ(published.size(), 3);
    EXPECT_EQ(QUuid::fromString(published[2].toObject()["id"].toString()), saved);
}

TEST_F(DesignScreenTest, emphasisWordsAreAddedOnceAndEveryAttemptEmptiesTheField) {
    open();
    click("テキスト");
    const QString precomposed = QString::fromUtf8("が");
    const QString decomposed = QString::fromUtf8("か\u3099");
    const struct {
        QString typed;
        bool byButton;
        QStringList words;
        int steps;
    } attempts[] = {
        {" 話題 ", false, {"話題"}, 1},
        {"話題", false, {"話題"}, 0}, // the same word again: dropped
        {"\t  ", false, {"話題"}, 0}, // only blanks: dropped
        {"Go", true, {"話題", "Go"}, 1},
        {"go", false, {"話題", "Go", "go"}, 1}, // case counts
        {decomposed, false, {"話題", "Go", "go", decomposed}, 1},
        {precomposed, true, {"話題", "Go", "go", decomposed}, 0}, // the same word spelt canonically
    };
    for (const auto& a : attempts) {
        QLineEdit* word = emphasisField();
        ASSERT_TRUE(word);
        word->setFocus();
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, a.typed);
        QCoreApplication::sendEvent(word, &typed);
        QAbstractButton* add = buttonNamed("強調ワードを追加");
        ASSERT_TRUE(add);
        EXPECT_EQ(add->isEnabled(), !a.typed.trimmed().isEmpty()) << a.typed.toStdString();
        const int steps = undo.count();
        if (a.byButton) {
            add->click();
        } else {
            QTest::keyClick(word, Qt::Key_Return);
        }
        settle();
        EXPECT_EQ(design().emphasisWords, a.words) << a.typed.toStdString();
        EXPECT_EQ(undo.count(), steps + a.steps) << a.typed.toStdString();
        ASSERT_TRUE(emphasisField());
        EXPECT_TRUE(emphasisField()->text().isEmpty()) << a.typed.toStdString();
        if (!a.byButton) {
            // The chips show at once and the typing goes on in the field.
            EXPECT_TRUE(emphasisField()->hasFocus()) << a.typed.toStdString();
        }
        EXPECT_EQ(view->panel()->findChildren<EmphasisChip*>().size(), a.words.size());
        EXPECT_FALSE(buttonNamed("強調ワードを追加")->isEnabled());
    }
    // Undo takes the last word back; removing a word keeps the order of the others.
    undo.undo();
    EXPECT_EQ(design().emphasisWords, (QStringList{"話題", "Go", "go"}));
    settle();
    click("Go を外す");
    EXPECT_EQ(design().emphasisWords, (QStringList{"話題", "go"}));
    undo.undo();
    EXPECT_EQ(design().emphasisWords, (QStringList{"話題", "Go", "go"}));
}

TEST_F(DesignScreenTest, emphasisChipsAreFilledWithTheEmphasisColour) {
    open();
    click("テキスト");
    const auto chipFills = [&] {
        QList<QColor> fills;
        for (EmphasisChip* chip : view->panel()->findChildren<EmphasisChip*>()) {
            fills << chip->fill();
        }
        return fills;
    };
    const QColor yellow(0xFF, 0xE1, 0x4D);
    const struct {
        const char* stored;
        QColor shown;
    } cases[] = {{"#3366FF", QColor(0x33, 0x66, 0xFF)}, {"oops", yellow}, {"", yellow}, {"#ff0000", Qt::red}};
    for (const auto& c : cases) {
        document->mutate(nullptr, [&](CorvaleProject& p) {
            p.videoDesign.emphasisWords = {"話題", "まとめ"};
            p.videoDesign.emphasisColorHex = QString::fromUtf8(c.stored);
        });
        settle();
        EXPECT_EQ(chipFills(), (QList<QColor>{c.shown, c.shown})) << c.stored;
    }
    // Picking a colour recolours the chips while the dialog moves, without a rebuild and without a step.
    const int steps = undo.count();
    const QList<EmphasisChip*> chips = view->panel()->findChildren<EmphasisChip*>();
    click("強調色");
    auto* dialog = view->findChild<QColorDialog*>();
    ASSERT_TRUE(dialog);
    dialog->setCurrentColor(QColor(255, 0, 16));
    EXPECT_EQ(design().emphasisColorHex, "#FF0010");
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0]->fill(), QColor(255, 0, 16));
    EXPECT_EQ(chips[1]->fill(), QColor(255, 0, 16));
    EXPECT_EQ(undo.count(), steps);
    dialog->close();
}

TEST_F(DesignScreenTest, aFurtherCameraIsImportedStraightIntoANewWindow) {
    open();
    const QString clip = folder + "/guest.mp4";
    ASSERT_TRUE(DesignFixture::movie(clip, 160, 120, 1.0));
    view->setFileChooser([clip](VideoDesignView::Importer importer) {
        return importer == VideoDesignView::Importer::video ? clip : QString();
    });
    click("映像を追加してワイプ配置");
    ASSERT_TRUE(waitFor([&] { return design().videoOverlays.size() == 1; }));
    settle();
    ASSERT_EQ(document->project().videoTracks.size(), 2);
    EXPECT_EQ(design().videoOverlays[0].videoTrackID, document->project().videoTracks[1].id);
    EXPECT_EQ(view->editingOverlayID(), design().videoOverlays[0].id);
    EXPECT_TRUE(buttonNamed("映像を追加してワイプ配置")->isEnabled());

    // A file that went away before it was read: the import alert, nothing added.
    view->importFrom(VideoDesignView::Importer::video, folder + "/gone.mp4");
    ASSERT_TRUE(waitFor([&] { return view->importError().has_value(); }));
    EXPECT_EQ(design().videoOverlays.size(), 1);
}

TEST_F(DesignScreenTest, eachNewRegionReactsToTheNextDetectedSpeakerAndKeepsAssignmentsWhenOneGoes) {
    open(); // the blocks' speakers are A, B, A
    click("フォーカス");
    for (int i = 0; i < 3; ++i) {
        view->addFocusRegion();
    }
    ASSERT_TRUE(waitFor([&] { return view->focusJobs()->runningFits() == 0; }));
    settle();
    const struct {
        const char* name;
        std::optional<QString> speaker;
    } expected[] = {{"人物1", "A"}, {"人物2", "B"}, {"人物3", std::nullopt}}; // two speakers, a third region
    ASSERT_EQ(design().focusRegions.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(design().focusRegions[i].name, expected[i].name);
        EXPECT_EQ(design().focusRegions[i].speaker, expected[i].speaker) << i;
    }
    const QList<QComboBox*> menus = speakerMenus();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->currentText(), "A");
    EXPECT_EQ(menus[2]->currentText(), "未割り当て(手動用)");

    // A block assigned to a region keeps the id when the region goes: no pill is chosen for it, and an
    // undo brings the region back with the assignment as it was.
    player.clock()->setSourceTime(SourceTime(0.5));
    settle();
    const QUuid first = design().focusRegions[0].id;
    click("人物1");
    view->askDeleteFocusRegion(first);
    answer("削除");
    ASSERT_EQ(design().focusRegions.size(), 2);
    EXPECT_EQ(document->project().blocks[0].focusRegionID, first);
    const auto chosenPills = [&] {
        QStringList chosen;
        for (QPushButton* b : view->panel()->findChildren<QPushButton*>()) {
            if (b->property("chosen").toBool()) {
                chosen << b->text();
            }
        }
        return chosen;
    };
    EXPECT_TRUE(chosenPills().isEmpty());
    undo.undo();
    settle();
    EXPECT_EQ(chosenPills(), QStringList{"人物1"});

    // Without speaker names in the transcript the first region reacts to nobody.
    document->mutate(nullptr, [](CorvaleProject& p) {
        p.videoDesign.focusRegions.clear();
        for (TranscriptBlock& b : p.blocks) {
            b.speaker.reset();
        }
    });
    view->addFocusRegion();
    ASSERT_EQ(design().focusRegions.size(), 1);
    EXPECT_EQ(design().focusRegions[0].name, "人物1");
    EXPECT_FALSE(design().focusRegions[0].speaker);
    ASSERT_TRUE(waitFor([&] { return view->focusJobs()->runningFits() == 0; }));
}

TEST_F(DesignScreenTest, theSpeakerMenuChoosesNoEntryForANameNoBlockCarries) {
    open();
    click("フォーカス");
    const struct {
        std::optional<QString> stored;
        int index;
    } cases[] = {{std::nullopt, 0}, {"B", 2}, {"Z", -1}};
    for (const auto& c : cases) {
        document->mutate(nullptr, [&](CorvaleProject& p) {
            FocusRegion region;
            region.name = "ホスト";
            region.speaker = c.stored;
            p.videoDesign.focusRegions = {region};
        });
        settle();
        const QList<QComboBox*> menus = speakerMenus();
        ASSERT_EQ(menus.size(), 1);
        EXPECT_EQ(menus[0]->currentIndex(), c.index) << c.stored.value_or("none").toStdString();
        EXPECT_EQ(design().focusRegions[0].speaker, c.stored); // showing it changes nothing
    }
    // Picking an entry replaces the unknown name, as one step.
    const int steps = undo.count();
    speakerMenus()[0]->activated(1);
    EXPECT_EQ(design().focusRegions[0].speaker, "A");
    EXPECT_EQ(undo.count(), steps + 1);
}

TEST_F(DesignScreenTest, regionEditingLeavesACameraWindowOrAnItemInEdit) {
    open(2);
    click("「cam1」をワイプに使う");
    const QUuid window = design().videoOverlays[0].id;
    // Adding a region while a camera window is placed: the window keeps the canvas until it is done.
    view->addFocusRegion();
    settle();
    const QUuid region = design().focusRegions[0].id;
    EXPECT_EQ(view->editingOverlayID(), window);
    EXPECT_EQ(view->editingFocusID(), region);
    EXPECT_EQ(toolbarStatus(), "ワイプ映像をドラッグで移動/リサイズ");
    click("完了");
    EXPECT_EQ(toolbarStatus(), "人物枠を描いています");
    EXPECT_EQ(view->canvas()->handle().label, "人物1");
    ASSERT_TRUE(waitFor([&] { return view->focusJobs()->runningFits() == 0; }));

    // A foreground item in edit stays in edit through the region's edit toggle, and gets the canvas back
    // when the region's editing ends.
    document->mutate(nullptr, [](CorvaleProject& p) {
        OverlayItem item;
        item.imageName = "logo.png";
        item.placement.dest = NormRect{0.1, 0.1, 0.2, 0.2};
        p.videoDesign.foregroundItems = {item};
    });
    const QUuid item = design().foregroundItems[0].id;
    view->toggleEditFocus(region); // ends the region's editing
    view->toggleEditItem(item);
    view->toggleEditFocus(region);
    settle();
    EXPECT_EQ(view->editingItemID(), item);
    EXPECT_EQ(view->editingFocusID(), region);
    EXPECT_EQ(view->canvas()->handle().label, "人物1");
    view->toggleEditFocus(region);
    settle();
    EXPECT_EQ(view->editingItemID(), item);
    EXPECT_EQ(view->canvas()->handle().label, "アイテム");
    EXPECT_EQ(toolbarStatus(), "アイテムをドラッグで移動/リサイズ");
    ASSERT_TRUE(waitFor([&] { return view->focusJobs()->runningFits() == 0; }));
}

TEST_F(DesignScreenTest, theBaseLayerToolbarStacksWhenNarrowWithAnIconOnlyReset) {
    open();
    const struct {
        bool compact;
        const char* resetText;
        bool stacked;
    } forms[] = {{false, "リセット", false}, {true, "", true}};
    for (const auto& f : forms) {
        view->setCompact(f.compact);
        settle();
        auto* layers = view->findChild<QWidget*>("layerPicker");
        QAbstractButton* place = buttonNamed("配置");
        QAbstractButton* reset = buttonNamed("リセット");
        ASSERT_TRUE(layers && place && reset) << f.compact;
        EXPECT_EQ(reset->text(), f.resetText);
        EXPECT_FALSE(reset->icon().isNull());
        const QRect layerBox(layers->mapTo(view.get(), QPoint()), layers->size());
        const QRect placeBox(place->mapTo(view.get(), QPoint()), place->size());
        const QRect resetBox(reset->mapTo(view.get(), QPoint()), reset->size());
        if (f.stacked) {
            EXPECT_LE(layerBox.bottom(), placeBox.top()) << "the layer picker sits above the second row";
        } else {
            EXPECT_EQ(layerBox.center().y(), placeBox.center().y());
        }
        EXPECT_EQ(placeBox.center().y(), resetBox.center().y());
        EXPECT_LE(layerBox.width(), 220);
        // Either form resets the chosen rectangle.
        document->mutate(nullptr, [](CorvaleProject& p) {
            p.videoDesign.video.dest = NormRect{0.1, 0.1, 0.5, 0.5};
        });
        reset->click();
        EXPECT_EQ(design().video.dest, NormRect::full());
    }
}

TEST_F(DesignScreenTest, windowAndItemRowsLeadTheirSlidersWithIconsAndShowOnlyTheRotation) {
    open(2);
    click("「cam1」をワイプに使う");
    document->mutate(nullptr, [](CorvaleProject& p) {
        OverlayItem item;
        item.imageName = "logo.png";
        item.rotation = -45.7;
        item.opacity = 0.5;
        p.videoDesign.foregroundItems = {item};
    });
    settle();
    const auto rows = [&] {
        QMap<QString, SliderRow*> byName;
        for (SliderRow* row : view->panel()->findChildren<SliderRow*>()) {
            byName.insert(row->slider()->accessibleName(), row);
        }
        return byName;
    };
    // The camera window's opacity shows no number.
    SliderRow* windowOpacity = rows().value("不透明度");
    ASSERT_TRUE(windowOpacity);
    EXPECT_FALSE(windowOpacity->valueLabel());
    EXPECT_FALSE(labels().contains("不透明度"));
    click("装飾");
    SliderRow* opacity = rows().value("不透明度");
    SliderRow* rotation = rows().value("回転");
    ASSERT_TRUE(opacity && rotation);
    EXPECT_FALSE(opacity->valueLabel());
    ASSERT_TRUE(rotation->valueLabel());
    EXPECT_EQ(rotation->valueLabel()->text(), "-45°");
    EXPECT_FALSE(labels().contains("回転"));
    // The sliders write as they move, as no step.
    const int steps = undo.count();
    rotation->setValueForTesting(90);
    EXPECT_NEAR(design().foregroundItems[0].rotation, 90, 0.5);
    EXPECT_EQ(rotation->valueLabel()->text(), "90°");
    opacity->setValueForTesting(0.0); // below the range: held at 0.1
    EXPECT_NEAR(design().foregroundItems[0].opacity, 0.1, 1e-9);
    EXPECT_EQ(undo.count(), steps);
}

TEST(EmphasisChipTest, theWordStaysLegibleOnTheEmphasisColourInEveryLook) {
    const QColor fills[] = {QColor(0xFF, 0xE1, 0x4D), QColor(0x33, 0x66, 0xFF), Qt::white, Qt::black,
                            QColor(0xFF, 0x3B, 0x30), QColor(0x77, 0x77, 0x77)};
    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        for (const QColor& fill : fills) {
            EmphasisChip chip(QStringLiteral("話題"), fill);
            const QColor content = EmphasisChip::contentColour(chip.fill());
            EXPECT_GE(IconContrast::ratio(content, fill), 3.0)
                << ThemeIDs::rawValue(id).toStdString() << " " << fill.name().toStdString();
        }
    }
    ThemeManager::shared().setThemeID(ThemeID::selvane);
}
