/*
 * Tests of EditShortcutsSheet over small hand-made projects, built with the local speech and
 * silence helpers. The first test checks that the filler and silence counts follow the project and
 * the length setting, that the apply button needs at least one switch on, and that applying is one
 * undo step. The second checks that blocks without word timings disable the filler switch and show
 * why.
 */
#include "editor/blocks/views/EditShortcutsSheet.h"

#include "document/CorvaleDocument.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QUndoStack>
#include <gtest/gtest.h>

namespace {

// The block's text is its words joined with no separator.
TranscriptBlock speech(double start, double end, QList<WordTimestamp> words) {
    TranscriptBlock b;
    b.start = start;
    b.end = end;
    b.words = words;
    for (const auto& w : words) {
        b.text += w.text;
    }
    return b;
}

TranscriptBlock silence(double start, double end) {
    TranscriptBlock b;
    b.kind = BlockKind::silence;
    b.start = start;
    b.end = end;
    return b;
}

} // namespace

TEST(EditShortcutsSheetTest, countsFollowTheProjectAndTheSliderAndApplyIsOneUndoStep) {
    CorvaleDocument document;
    QUndoStack undo;
    document.mutate(nullptr, [](CorvaleProject& p) {
        // The silences last 1.2 s and 2.8 s, and "えー" is the one filler word.
        p.blocks = {speech(0, 2, {{QStringLiteral("えー"), 0, 0.5}, {QStringLiteral("今日は"), 0.5, 1.5}}),
                    silence(2, 3.2), silence(3.2, 6.0), speech(6, 8, {{QStringLiteral("晴れ"), 6, 7}})};
    });
    const CorvaleProject before = document.project();
    EditShortcutsSheet sheet(&document, &undo);
    EXPECT_TRUE(sheet.fillersSwitch()->isChecked());
    EXPECT_TRUE(sheet.silenceSwitch()->isChecked());
    // Both silences are longer than the default 0.5 s, so the caption counts 2; at 2.0 s only the
    // 2.8 s one is left, so it counts 1.
    EXPECT_DOUBLE_EQ(sheet.maxSilence(), 0.5);
    EXPECT_EQ(sheet.fillerCaption()->text(), QStringLiteral("「えー」「あの」等 1 個を検出"));
    EXPECT_EQ(sheet.silenceCaption()->text(), QStringLiteral("2 箇所の無音をこの長さまで短縮"));
    sheet.setMaxSilence(2.0);
    EXPECT_EQ(sheet.silenceCaption()->text(), QStringLiteral("1 箇所の無音をこの長さまで短縮"));
    EXPECT_EQ(sheet.lengthLabel()->text(), QStringLiteral("2.0 秒"));
    sheet.silenceSwitch()->setChecked(false);
    // The silence caption is hidden while its switch is off.
    EXPECT_FALSE(sheet.silenceCaption()->isVisibleTo(&sheet));
    sheet.fillersSwitch()->setChecked(false);
    // With both switches off there is nothing to apply.
    EXPECT_FALSE(sheet.applyButton()->isEnabled());
    sheet.fillersSwitch()->setChecked(true);
    sheet.silenceSwitch()->setChecked(true);
    ASSERT_TRUE(sheet.applyButton()->isEnabled());
    sheet.applyButton()->click();
    EXPECT_EQ(undo.count(), 1);
    EXPECT_NE(document.project(), before);
    undo.undo();
    // Undo brings back exactly the project from before the apply.
    EXPECT_EQ(document.project(), before);
}

TEST(EditShortcutsSheetTest, withoutWordTimingsTheFillerSwitchIsDisabledAndExplained) {
    CorvaleDocument document;
    document.mutate(nullptr, [](CorvaleProject& p) {
        TranscriptBlock plain;
        plain.start = 0;
        plain.end = 2;
        plain.text = QStringLiteral("えー今日は");
        p.blocks = {plain, silence(2, 2.5)};
    });
    // The sheet is built with no undo stack here.
    EditShortcutsSheet sheet(&document, nullptr);
    // The block has text but no words, so filler detection has nothing to work with.
    EXPECT_FALSE(sheet.fillersSwitch()->isEnabled());
    EXPECT_EQ(sheet.fillerCaption()->text(),
              QStringLiteral("単語タイミングが無いため使えません(文字起こしし直すと有効)"));
    EXPECT_FALSE(sheet.applyButton()->isEnabled()) << "0.5 s is no pause longer than 0.55 s";
}
