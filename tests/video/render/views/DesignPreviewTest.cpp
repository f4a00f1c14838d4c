#include "support/TestSupport.h"
#include "video/render/views/AnimatedCaptionView.h"
#include "video/render/views/AspectSwitcher.h"
#include "video/render/views/DesignCompositeView.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using Aspect = VideoExportOptions::Aspect;

namespace {

AnimatedCaptionView::Input captionInput(const QString& text, const TelopStyle& telop,
                                        QSizeF box = {640, 360}) {
    AnimatedCaptionView::Input in;
    in.text = text;
    in.telop = telop;
    in.box = box;
    return in;
}

// The mean difference per channel (0…255) of two images of one size.
double meanDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col])) + std::abs(qAlpha(p[col]) - qAlpha(q[col]));
        }
    }
    return sum / (4.0 * x.width() * x.height());
}

double coverage(const QImage& image) {
    qint64 sum = 0;
    for (int row = 0; row < image.height(); ++row) {
        for (int col = 0; col < image.width(); ++col) {
            sum += qAlpha(image.pixel(col, row));
        }
    }
    return double(sum) / 255.0;
}

} // namespace

TEST(DesignPreview, boxFittingAndLayerPlacement) {
    struct Fit {
        QSizeF available;
        Aspect aspect;
        QSizeF box;
    };
    const QList<Fit> fits{{{1000, 1000}, Aspect::landscape, {1000, 562.5}},
                          {{1000, 1000}, Aspect::portrait, {562.5, 1000}},
                          {{1000, 1000}, Aspect::square, {1000, 1000}},
                          {{1000, 400}, Aspect::landscape, {400 * 16.0 / 9.0, 400}},
                          {{0, 400}, Aspect::landscape, {0, 0}},
                          {{400, -1}, Aspect::square, {0, 0}}};
    for (const Fit& f : fits) {
        const QSizeF box = DesignCompositeView::fittedSize(f.available, f.aspect);
        EXPECT_NEAR(box.width(), f.box.width(), 1e-9);
        EXPECT_NEAR(box.height(), f.box.height(), 1e-9);
    }

    const QSizeF box(400, 200);
    // Contain: the whole picture in the destination, the crop unused.
    auto g = PlacedLayer::geometry(box, NormRect{0.25, 0.25, 0.5, 0.5}, NormRect{0.5, 0, 0.5, 1}, true);
    EXPECT_EQ(g.frame, QRectF(200, 0, 200, 200));
    EXPECT_EQ(g.content, QRectF(0, 0, 200, 200));
    // Fill: the crop's size on the frame's size, its centre on the frame's centre.
    g = PlacedLayer::geometry(box, NormRect{0.25, 0.25, 0.5, 0.5}, NormRect{0, 0, 1, 1}, false);
    EXPECT_EQ(g.content, QRectF(-200, -100, 800, 400));
    g = PlacedLayer::geometry(box, NormRect{0.5, 0, 0.5, 1}, NormRect{0, 0, 1, 1}, false);
    EXPECT_EQ(g.content, QRectF(-400, 0, 800, 200));
    // A crop of width 0.01 is scaled as if 0.05 wide, centred where the 0.01 crop is.
    g = PlacedLayer::geometry(box, NormRect{0.5, 0, 0.01, 1}, NormRect{0, 0, 1, 1}, false);
    EXPECT_NEAR(g.content.width(), 400 / 0.05, 1e-6);
    EXPECT_NEAR(g.content.left() + g.content.width() * 0.505, 200, 1e-6);
    // A destination 0.4 points wide gets a frame 1 point wide.
    g = PlacedLayer::geometry(box, NormRect::full(), NormRect{0.5, 0.5, 0.001, 0.5}, false);
    EXPECT_DOUBLE_EQ(g.frame.width(), 1);
    // Corner radius: a fraction of the destination's shorter side.
    LayerPlacement placement;
    placement.dest = NormRect{0, 0, 0.5, 0.5};
    placement.cornerRadius = 0.5;
    EXPECT_DOUBLE_EQ(PlacedLayer::cornerPoints(box, placement), 50);
}

TEST(DesignPreview, aPlacedImageIsCroppedTurnedAndFaded) {
    // A picture with a red left half and a blue right half, placed with the right half cropped into a square
    // destination: all blue; turned 180°: still blue; at half opacity the alpha is halved.
    QImage picture(200, 100, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    QPainter(&picture).fillRect(100, 0, 100, 100, Qt::blue);
    LayerPlacement p;
    p.crop = NormRect{0.5, 0, 0.5, 1};
    p.dest = NormRect{0.25, 0, 0.5, 1};
    QImage out(200, 100, QImage::Format_ARGB32_Premultiplied);
    for (double rotation : {0.0, 180.0}) {
        out.fill(Qt::transparent);
        QPainter painter(&out);
        PlacedLayer::paintImage(painter, QSizeF(200, 100), picture, p, 0.5, rotation);
        painter.end();
        const QColor centre = out.pixelColor(100, 50);
        EXPECT_GT(centre.blue(), 200) << rotation;
        EXPECT_LT(centre.red(), 40) << rotation;
        EXPECT_NEAR(qAlpha(out.pixel(100, 50)), 128, 2);
        EXPECT_EQ(qAlpha(out.pixel(10, 50)), 0); // outside the destination
    }
}

TEST(DesignPreview, foregroundCacheTestsTheFileFirstAndForgetsFailures) {
    const QString folder = TestSupport::makeTemporaryFolder(QStringLiteral("fg"));
    const QString path = folder + "/sticker.png";
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(path));
    ASSERT_TRUE(OverlayImageCache::image(path).has_value());
    // Replaced under the same path: the cached picture stays.
    QImage blue(8, 8, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(path));
    EXPECT_EQ(OverlayImageCache::image(path)->pixelColor(0, 0), QColor(Qt::red));
    // Deleted: gone at the next look, cached or not.
    QFile::remove(path);
    EXPECT_FALSE(OverlayImageCache::image(path).has_value());
    // An undecodable file is not remembered: fixed later, it shows.
    const QString broken = folder + "/broken.png";
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    EXPECT_FALSE(OverlayImageCache::image(broken).has_value());
    ASSERT_TRUE(blue.save(broken, "PNG"));
    EXPECT_TRUE(OverlayImageCache::image(broken).has_value());
    // The cache is bounded.
    EXPECT_GT(OverlayImageCache::cache().costLimit(), 0);
    EXPECT_LE(OverlayImageCache::cache().totalCost(), OverlayImageCache::cache().costLimit());
}

TEST(DesignPreview, captionRendersOnlyWhenItsPicturesChange) {
    TelopStyle telop;
    telop.band = TelopStyle::Band::solid;
    telop.textReveal = TextReveal::typewriter;
    const AnimatedCaptionView::Input base = captionInput(QStringLiteral("レンダリングの回数"), telop);

    struct Change {
        const char* what;
        std::function<void(AnimatedCaptionView::Input&)> apply;
        bool renders;
    };
    const QList<Change> changes{
        {"posY", [](auto& in) { in.telop.customPos = true, in.telop.posY = 0.3; }, false},
        {"charStagger", [](auto& in) { in.telop.charStagger = 0.09; }, false},
        {"bandLeadDelay", [](auto& in) { in.telop.bandLeadDelay = -0.2; }, false},
        {"idleWiggle", [](auto& in) { in.telop.idleWiggle = true; }, false},
        {"karaokeTime", [](auto& in) { in.karaokeTime = 1.25; }, false},
        {"box in whole points", [](auto& in) { in.box = QSizeF(640.8, 360.3); }, false},
        {"textColorHex", [](auto& in) { in.telop.textColorHex = "#FF0000"; }, true},
        {"fontScale", [](auto& in) { in.telop.fontScale = 0.06; }, true},
        {"karaoke words",
         [](auto& in) {
             in.karaokeWords = {KaraokeWordInput{"レ", 0, 1}};
         },
         true},
    };
    for (const Change& c : changes) {
        AnimatedCaptionView::cache().clear();
        AnimatedCaptionView view(base);
        ASSERT_NE(view.caption(), nullptr);
        const int before = AnimatedCaptionView::renderCount();
        AnimatedCaptionView::Input in = base;
        c.apply(in);
        view.setInput(in);
        EXPECT_EQ(AnimatedCaptionView::renderCount() - before, c.renders ? 1 : 0) << c.what;
        EXPECT_EQ(AnimatedCaptionView::cacheKey(in) == AnimatedCaptionView::cacheKey(base), !c.renders)
            << c.what;
    }

    // A new position moves the cached caption: its centre lies at the new anchor.
    AnimatedCaptionView view(base);
    AnimatedCaptionView::Input moved = base;
    moved.telop.customPos = true;
    moved.telop.posX = 0.25;
    moved.telop.posY = 0.3;
    view.setInput(moved);
    view.resize(640, 360);
    QImage shot(640, 360, QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    QPainter painter(&shot);
    view.drawAt(painter, 10.0);
    painter.end();
    QRect drawn;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (qAlpha(shot.pixel(x, y)) > 0) {
                drawn |= QRect(x, y, 1, 1);
            }
        }
    }
    EXPECT_NEAR(drawn.center().x(), 160, 3);
    EXPECT_NEAR(drawn.center().y(), 108, 3);

    // Tiny boxes render nothing, and a blank text is tried again (nothing cached).
    const int before = AnimatedCaptionView::renderCount();
    AnimatedCaptionView tiny(captionInput(QStringLiteral("小さい"), telop, QSizeF(1, 300)));
    EXPECT_EQ(tiny.caption(), nullptr);
    EXPECT_EQ(AnimatedCaptionView::renderCount(), before);
    AnimatedCaptionView blank(captionInput(QStringLiteral("   "), telop));
    EXPECT_EQ(blank.caption(), nullptr);
    EXPECT_FALSE(AnimatedCaptionView::cache().contains(AnimatedCaptionView::cacheKey(blank.input())));
    // The cache is bounded.
    EXPECT_LE(AnimatedCaptionView::cache().totalCost(), AnimatedCaptionView::cache().costLimit());
}

// The preview draws what the export writes: the same caption at the same caption time, drawn by the preview
// at twice the pixels and scaled into its box, and by the exported frame's compositor at the box's size.
TEST(DesignPreview, previewCaptionMatchesTheExportedFrame) {
    struct Case {
        const char* what;
        std::function<void(TelopStyle&)> style;
        double t;
        QList<KaraokeWordInput> words;
    };
    const QList<Case> cases{
        {"band wipe with a lead, mid-entrance",
         [](TelopStyle& s) {
             s.band = TelopStyle::Band::solid;
             s.bandReveal = BandReveal::wipe;
             s.bandLeadDelay = 0.15;
             s.textReveal = TextReveal::fade;
         },
         0.12,
         {}},
        {"typewriter, mid-entrance",
         [](TelopStyle& s) {
             s.textReveal = TextReveal::typewriter;
             s.charStagger = 0.06;
         },
         0.35,
         {}},
        {"karaoke at a playback time",
         [](TelopStyle& s) {
             s.karaoke = true;
             s.band = TelopStyle::Band::solid;
         },
         1.3,
         {{"字", 0.2, 0.8}, {"幕", 0.8, 1.4}, {"の", 1.4, 2.0}, {"確", 2.0, 2.6}, {"認", 2.6, 3.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TelopStyle telop;
        c.style(telop);
        QString text = QStringLiteral("字幕の確認");
        AnimatedCaptionView::Input in = captionInput(text, telop);
        in.karaokeWords = c.words;
        in.karaokeTime = c.words.isEmpty() ? std::nullopt : std::optional(c.t);
        AnimatedCaptionView view(in);
        ASSERT_NE(view.caption(), nullptr);
        QImage preview(640, 360, QImage::Format_ARGB32_Premultiplied);
        preview.fill(Qt::transparent);
        QPainter p(&preview);
        view.drawAt(p, c.t);
        p.end();

        DesignCompositionInstruction::CaptionSource source;
        source.start = ProgramTime(10);
        source.end = ProgramTime(20);
        source.text = text;
        source.telop = telop;
        for (const KaraokeWordInput& w : c.words) {
            source.words.append(TimedWord{w.text, w.start, w.end});
        }
        const auto exported = buildCaption(source, QSize(640, 360));
        ASSERT_TRUE(exported.has_value());
        QImage frame(640, 360, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        QPainter q(&frame);
        DesignCompositionInstruction::drawCaption(q, *exported, ProgramTime(10 + c.t));
        q.end();

        const double inked = coverage(frame);
        ASSERT_GT(inked, 100);
        EXPECT_NEAR(coverage(preview) / inked, 1.0, 0.08);
        EXPECT_LT(meanDifference(preview, frame), 3.0);
    }
}

TEST(DesignPreview, captionIdentityReplaysTheEntranceOnlyForItsOwnChanges) {
    DesignCompositeView view;
    view.resize(640, 360);
    view.show();
    DesignCompositeView::Inputs in;
    in.design.telop.textReveal = TextReveal::pop;
    view.setInputs(in);
    // No text: the sample caption.
    ASSERT_NE(view.captionView(), nullptr);
    EXPECT_EQ(view.captionView()->input().text, DesignCompositeView::placeholderCaption);
    EXPECT_EQ(view.captionIdentity(), QStringLiteral("telop-ここに字幕が入ります-pop-withText--false"));
    AnimatedCaptionView* first = view.captionView();
    // A colour: the same view, redrawn.
    in.design.telop.textColorHex = QStringLiteral("#FF0000");
    view.setInputs(in);
    EXPECT_EQ(view.captionView(), first);
    // The text, a reveal, the band image name or karaoke: a new view (its entrance plays again).
    QStringList identities;
    for (const auto& change : QList<std::function<void(DesignCompositeView::Inputs&)>>{
             [](auto& i) { i.telopText = QStringLiteral("こんにちは"); },
             [](auto& i) { i.design.telop.bandReveal = BandReveal::grow; },
             [](auto& i) { i.design.telop.bandImageName = QStringLiteral("band.png"); },
             [](auto& i) { i.design.telop.karaoke = true; }}) {
        change(in);
        view.setInputs(in);
        identities.append(view.captionIdentity());
    }
    EXPECT_EQ(identities.last(), QStringLiteral("telop-こんにちは-pop-grow-band.png-true"));
    EXPECT_EQ(QSet<QString>(identities.begin(), identities.end()).size(), 4);
    // An empty text shows no caption; captions off show none whatever the text.
    in.telopText = QString();
    view.setInputs(in);
    EXPECT_EQ(view.captionView(), nullptr);
    in.telopText = QStringLiteral("字幕");
    in.design.telop.enabled = false;
    view.setInputs(in);
    EXPECT_EQ(view.captionView(), nullptr);
    // Topic titles: shown only with titles on and a text.
    in.design.topicTitle.enabled = true;
    view.setInputs(in);
    EXPECT_EQ(view.topicView(), nullptr);
    in.topicTitleText = QStringLiteral("第一章");
    view.setInputs(in);
    ASSERT_NE(view.topicView(), nullptr);
    EXPECT_FALSE(view.topicView()->input().applyEmphasis);
    EXPECT_TRUE(view.topicIdentity().startsWith(QStringLiteral("topic-第一章-")));
}

// The caption of a new block cross-fades with the old one on an ease-out of 0.35 s; a change of style
// alone replaces it at once, and a new text during a fade first ends the running one.
TEST(DesignPreview, aNewCaptionTextCrossFadesOnAnEaseOut) {
    DesignCompositeView view;
    view.resize(640, 360);
    view.show();
    DesignCompositeView::Inputs in;
    in.telopText = QStringLiteral("一つ目");
    in.design.topicTitle.enabled = true;
    in.topicTitleText = QStringLiteral("第一章");
    QPointer<AnimatedCaptionView> sample = view.captionView();
    view.setInputs(in);
    // The sample caption gives way to the first text with a fade too.
    EXPECT_EQ(view.leavingCaptions(), QList<AnimatedCaptionView*>{sample});
    view.textChangeFade()->setCurrentTime(350);
    EXPECT_TRUE(!sample);
    QPointer<AnimatedCaptionView> first = view.captionView();
    QPointer<AnimatedCaptionView> firstTopic = view.topicView();

    in.telopText = QStringLiteral("二つ目");
    in.topicTitleText = QStringLiteral("第二章");
    view.setInputs(in);
    QPointer<AnimatedCaptionView> second = view.captionView();
    QPointer<AnimatedCaptionView> secondTopic = view.topicView();
    ASSERT_TRUE(second && second != first && secondTopic && secondTopic != firstTopic);
    EXPECT_EQ(view.leavingCaptions(), (QList<AnimatedCaptionView*>{first, firstTopic}));
    QVariantAnimation* fade = view.textChangeFade();
    EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
    EXPECT_EQ(fade->duration(), 350);
    fade->pause();
    // Ease-out: well ahead of a straight line at a quarter and at half of the time.
    for (const auto& [ms, least] : QList<std::pair<int, double>>{{0, 0.0}, {88, 0.35}, {175, 0.6}}) {
        SCOPED_TRACE(ms);
        fade->setCurrentTime(ms);
        EXPECT_GE(second->opacity(), least);
        EXPECT_LT(second->opacity(), ms == 0 ? 0.01 : 1.0);
        EXPECT_DOUBLE_EQ(first->opacity(), 1 - second->opacity());
        EXPECT_DOUBLE_EQ(secondTopic->opacity(), second->opacity());
    }
    fade->resume();
    fade->setCurrentTime(350);
    EXPECT_TRUE(!first && !firstTopic);
    EXPECT_TRUE(view.leavingCaptions().isEmpty());
    EXPECT_EQ(second->opacity(), 1.0);

    // A style change replaces the view at once.
    in.design.telop.textReveal = TextReveal::typewriter;
    view.setInputs(in);
    EXPECT_TRUE(!second);
    EXPECT_TRUE(view.leavingCaptions().isEmpty());
    EXPECT_EQ(view.captionView()->opacity(), 1.0);

    // Two new texts in quick succession: the first fade ends at once, only the latest one fades out.
    QPointer<AnimatedCaptionView> third = view.captionView();
    in.telopText = QStringLiteral("三つ目");
    view.setInputs(in);
    QPointer<AnimatedCaptionView> fourth = view.captionView();
    in.telopText = QString(); // the caption goes away: it fades out with nothing fading in
    view.setInputs(in);
    EXPECT_TRUE(!third);
    EXPECT_EQ(view.captionView(), nullptr);
    EXPECT_EQ(view.leavingCaptions(), QList<AnimatedCaptionView*>{fourth});
    EXPECT_EQ(fourth->opacity(), 1.0);
    view.textChangeFade()->setCurrentTime(350);
    EXPECT_TRUE(!fourth);
}

TEST(DesignPreview, focusCropCutsOrGlides) {
    DesignCompositeView view;
    view.resize(640, 360);
    view.show();
    view.setVideoContent([](bool) { return new QWidget; });
    DesignCompositeView::Inputs in;
    in.design.focusTransition = FocusTransition::cut;
    view.setInputs(in);
    in.videoCrop = NormRect{0.5, 0.5, 0.5, 0.5};
    view.setInputs(in);
    EXPECT_EQ(view.shownCrop(), (NormRect{0.5, 0.5, 0.5, 0.5}));
    // The camera content is laid out so that the crop fills the picture.
    EXPECT_EQ(view.videoView()->geometry(), QRect(-640, -360, 1280, 720));

    in.design.focusTransition = FocusTransition::smooth;
    in.videoCrop = NormRect{0, 0, 1, 1};
    view.setInputs(in);
    EXPECT_EQ(view.shownCrop(), (NormRect{0.5, 0.5, 0.5, 0.5})); // still at the start of the glide
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.shownCrop() == NormRect{0, 0, 1, 1}; }, 2000));
    EXPECT_EQ(view.videoView()->geometry(), QRect(0, 0, 640, 360));
}

TEST(DesignPreview, karaokeDemonstrationRunsOnTheWallClock) {
    TelopStyle telop;
    telop.karaoke = true;
    // No words and no time: the demonstration loop (base text and band already shown).
    AnimatedCaptionView demo(captionInput(QStringLiteral("デモ"), telop));
    const double t = demo.localTime();
    EXPECT_GE(t, 1.0);
    EXPECT_LT(t, 1.0 + 2.6);
    EXPECT_FALSE(demo.isSettled());
    // Words but no time: the whole highlight. A time without words sweeps the single word.
    AnimatedCaptionView::Input words = captionInput(QStringLiteral("デモ"), telop);
    words.karaokeWords = {{"デ", 0, 1}, {"モ", 1, 2}};
    AnimatedCaptionView whole(words);
    EXPECT_GE(whole.localTime(), 1000.0);
    EXPECT_TRUE(whole.isSettled());
    AnimatedCaptionView::Input timed = captionInput(QStringLiteral("デモ"), telop);
    timed.karaokeTime = 1.3;
    AnimatedCaptionView sweep(timed);
    EXPECT_DOUBLE_EQ(sweep.localTime(), 1.0 + 1.3);
}

TEST(DesignPreview, aspectSwitcherReportsEveryPressAndChangesNothingItself) {
    QList<Aspect> chosen;
    AspectSwitcher switcher(Aspect::portrait, [&](Aspect a) { chosen.append(a); });
    switcher.resize(300, 44);
    switcher.show();
    ASSERT_EQ(switcher.segments().size(), 3);
    EXPECT_TRUE(switcher.segments()[1]->property("selected").toBool());
    QTest::mouseClick(switcher.segments()[1], Qt::LeftButton); // the selected one still reports
    QTest::mouseClick(switcher.segments()[2], Qt::LeftButton);
    EXPECT_EQ(chosen, (QList<Aspect>{Aspect::portrait, Aspect::square}));
    EXPECT_EQ(switcher.selected(), Aspect::portrait);
    EXPECT_TRUE(switcher.segments()[1]->property("selected").toBool());
}
