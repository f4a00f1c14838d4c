/*
 * Tests the coach-mark overlay that a CoachTourController drives over a window. It shows a dim
 * layer with a ring cut out around the current step's anchor, and a bubble with the step's text, a
 * counter and buttons. The Screen fixture registers one button as the "tools" anchor and leaves
 * another unregistered. The overlay measures anchors through TourAnchorRegistry, and other anchors
 * are found by object name or by a measuring callback. Further tests save screenshots per theme
 * and check that the editing tour's trash emoji is drawn from a colour font.
 */
#include "guidance/views/CoachMarkOverlay.h"

#include "app/ThemeManager.h"
#include "guidance/EditingTour.h"
#include "support/Screenshots.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The window is declared first, so the buttons parented to it are built after it. The overlay is
// made once the anchor is marked, and the window is shown so that geometry and childAt are real.
struct Screen {
    QWidget window;
    QPushButton* tools = new QPushButton(QStringLiteral("ツール"), &window);
    QPushButton* other = new QPushButton(QStringLiteral("ほか"), &window);
    CoachTourController controller;
    TourAnchorRegistry anchors;
    CoachMarkOverlay* overlay = nullptr;

    Screen() {
        window.resize(800, 600);
        tools->setGeometry(200, 100, 100, 40);
        other->setGeometry(500, 450, 100, 40);
        anchors.mark(tools, QStringLiteral("tools"));
        overlay = new CoachMarkOverlay(controller, anchors, &window);
        window.show();
    }
};

// The first step is anchored to "tools"; the second has no anchor but carries a script line. This
// gives one ringed step and one fully dimmed step.
QList<TourStep> steps() {
    return {TourStep{"transcribe", "文字起こし", "ツールから文字起こしを始めます。", true, std::nullopt,
                     QStringLiteral("tools"), QStringLiteral("tap")},
            TourStep{"export", "書き出し", "できあがったら書き出します。", false,
                     QStringLiteral("こんにちは、今日の話題は…"), std::nullopt, std::nullopt}};
}

} // namespace

TEST(CoachMarkOverlay, OnlyTheBubbleTakesClicks) {
    Screen s;
    EXPECT_FALSE(s.overlay->bubble()->isVisible());
    QList<bool> ends;
    s.controller.start(steps(), [&](bool suppressed) { ends << suppressed; });
    ASSERT_TRUE(s.overlay->bubble()->isVisible());
    ASSERT_TRUE(s.overlay->targetRect());
    // The tools button (200,100, 100×40) grows by 6 on each side, giving 194..306 by 94..146.
    EXPECT_EQ(*s.overlay->targetRect(), QRectF(QPointF(194, 94), QPointF(306, 146)));
    EXPECT_EQ(s.overlay->mainButton()->text(), QStringLiteral("とばす"));
    EXPECT_EQ(s.overlay->counterLabel()->text(), QStringLiteral("1 / 2"));

    // The dimmed area and the cut-out let clicks reach the controls underneath; the tour stays.
    int otherClicks = 0;
    QObject::connect(s.other, &QPushButton::clicked, [&] { ++otherClicks; });
    // childAt finds the buttons rather than the overlay, so the dim layer lets mouse events
    // through.
    EXPECT_EQ(s.window.childAt(QPoint(550, 470)), s.other);
    EXPECT_EQ(s.window.childAt(QPoint(250, 120)), s.tools);
    QTest::mouseClick(s.other, Qt::LeftButton);
    EXPECT_EQ(otherClicks, 1);
    // A click elsewhere does not advance the tour.
    EXPECT_EQ(s.controller.index(), 0);
    // The bubble's own area is the bubble's.
    const QPoint inBubble = s.overlay->bubble()->geometry().center();
    QWidget* hit = s.window.childAt(inBubble);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit == s.overlay->bubble() || s.overlay->bubble()->isAncestorOf(hit));

    // The main button advances to the second step, where its label and the counter change.
    QTest::mouseClick(s.overlay->mainButton(), Qt::LeftButton);
    EXPECT_EQ(s.controller.index(), 1);
    EXPECT_FALSE(s.overlay->targetRect().has_value()); // "export" has no anchor: all dimmed, bubble centred
    EXPECT_EQ(s.overlay->mainButton()->text(), QStringLiteral("はじめる"));
    EXPECT_EQ(s.overlay->counterLabel()->text(), QStringLiteral("2 / 2"));
    // The suppress button ends the tour with suppressed true, and the overlay then hides both its
    // bubble and its dim layer.
    QTest::mouseClick(s.overlay->suppressButton(), Qt::LeftButton);
    EXPECT_EQ(ends, QList<bool>{true});
    EXPECT_FALSE(s.overlay->bubble()->isVisible());
    EXPECT_FALSE(s.overlay->dimLayer()->isVisible());
}

TEST(CoachMarkOverlay, TheRingFollowsItsControl) {
    Screen s;
    s.controller.start(steps(), [](bool) {});
    // After a move and refresh, the ring is recomputed at 394..506 by 294..346. Hiding the control
    // removes the ring.
    s.tools->move(400, 300);
    s.overlay->refresh();
    EXPECT_EQ(*s.overlay->targetRect(), QRectF(QPointF(394, 294), QPointF(506, 346)));
    s.tools->hide();
    s.overlay->refresh();
    EXPECT_FALSE(s.overlay->targetRect().has_value());
}

// Controls found by name when measured (rows that are rebuilt) and frames a screen measures itself.
TEST(CoachMarkOverlay, NamedAndMeasuredAnchorsAreMeasuredAnew) {
    QWidget window;
    window.resize(800, 600);
    auto* list = new QWidget(&window);
    list->setGeometry(100, 200, 500, 300);
    auto* row = new QPushButton(QStringLiteral("行"), list);
    row->setObjectName(QStringLiteral("blockTrash"));
    row->setGeometry(10, 20, 30, 30);
    auto* screen = new QWidget(&window);
    screen->setGeometry(0, 0, 800, 100);
    QRect measured(5, 6, 50, 20);
    TourAnchorRegistry anchors;
    // The named anchor is looked up by object name under the window at every measurement, so
    // rebuilt rows are still found. Measured anchors ask the callback for each id, and an empty
    // rectangle leaves that id out.
    anchors.markNamed(&window, QStringLiteral("blockTrash"), QStringLiteral("blockTrash"));
    anchors.markMeasured(screen, {QStringLiteral("mic"), QStringLiteral("cue")},
                         [&measured](const QString& id) { return id == "mic" ? measured : QRect(); });
    window.show();

    TourAnchorMap map = anchors.anchors(&window);
    // The list at 100,200 plus the row at 10,20 gives 110,220. The screen sits at the origin, so
    // the measured frame is unchanged.
    EXPECT_EQ(map.value("blockTrash"), QRectF(110, 220, 30, 30));
    EXPECT_EQ(map.value("mic"), QRectF(5, 6, 50, 20));
    EXPECT_FALSE(map.contains("cue")) << "an empty frame is not shown";

    // The row is rebuilt elsewhere: the new one is found; the screen lays itself out anew.
    delete row;
    // The callback holds measured by reference, so the new value is read at the next measurement.
    auto* rebuilt = new QPushButton(QStringLiteral("行"), list);
    rebuilt->setObjectName(QStringLiteral("blockTrash"));
    rebuilt->setGeometry(10, 120, 30, 30);
    rebuilt->show();
    measured = QRect(40, 6, 50, 20);
    map = anchors.anchors(&window);
    EXPECT_EQ(map.value("blockTrash"), QRectF(110, 320, 30, 30));
    EXPECT_EQ(map.value("mic"), QRectF(40, 6, 50, 20));

    rebuilt->hide();
    screen->hide();
    // Hidden named controls and hidden measuring screens add nothing to the map.
    map = anchors.anchors(&window);
    EXPECT_TRUE(map.isEmpty());
}

TEST(CoachMarkOverlay, Screenshots) {
    TestSupport::ScopedTestRoot root;
    for (const auto& [look, name] :
         {std::pair{ThemeID::selvane, "selvane"}, std::pair{ThemeID::nimora, "nimora"},
          std::pair{ThemeID::velmar, "velmar"}}) {
        // Each theme is set on the shared ThemeManager. The default is set back afterwards so that
        // later tests do not inherit a different look.
        ThemeManager::shared().setThemeID(look);
        Screen s;
        s.controller.start(steps(), [](bool) {});
        // The short wait lets layout and painting finish before the grab.
        QTest::qWait(20);
        Screenshots::save(s.window.grab(), QStringLiteral("guidance-coachmark-%1.png").arg(name));
        s.controller.advance();
        QTest::qWait(20);
        Screenshots::save(s.window.grab(), QStringLiteral("guidance-coachmark-script-%1.png").arg(name));
    }
    ThemeManager::shared().setThemeID(ThemeID::selvane);
}

// The delete step's "🗑" is drawn from the colour emoji font, not as the empty box of a missing glyph.
TEST(CoachMarkOverlay, TheTrashEmojiOfTheEditingTourDrawsAGlyph) {
    TestSupport::ScopedTestRoot root;
    Screen s;
    const QList<TourStep> editing = EditingTour::steps();
    ASSERT_GE(editing.size(), 2);
    ASSERT_TRUE(editing[1].body.contains(QStringLiteral("🗑")));
    s.controller.start({editing[1]}, [](bool) {});
    QTest::qWait(20);
    QLabel* body = nullptr;
    // Takes the bubble label whose text contains the emoji, which is the step body.
    for (QLabel* label : s.overlay->bubble()->findChildren<QLabel*>()) {
        if (label->text().contains(QStringLiteral("🗑"))) {
            body = label;
        }
    }
    ASSERT_NE(body, nullptr);
    Screenshots::save(s.window.grab(), QStringLiteral("guidance-editing-tour-trash.png"));

    // Draws text in the body label's font, in black, onto a transparent 48×48 image.
    const auto draw = [&body](const QString& text) {
        QImage img(48, 48, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setFont(body->font());
        p.setPen(Qt::black);
        p.drawText(img.rect(), Qt::AlignCenter, text);
        return img;
    };
    const QImage trash = draw(QStringLiteral("🗑"));
    const QImage missing = draw(QString::fromUcs4(U"\U0010FFFD")); // no font has it: the empty box
    EXPECT_NE(trash, missing) << "the trash draws as the box of a missing glyph";
    bool coloured = false;
    // A black pen gives saturation 0, so any visible pixel with HSV saturation above 60 means the
    // glyph came from a colour font.
    for (int y = 0; y < trash.height() && !coloured; ++y) {
        for (int x = 0; x < trash.width() && !coloured; ++x) {
            const QColor c = trash.pixelColor(x, y);
            coloured = c.alpha() > 0 && c.hsvSaturation() > 60;
        }
    }
    EXPECT_TRUE(coloured) << "drawn in one colour: not the colour emoji font";
}
