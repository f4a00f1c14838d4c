/*
 * Exercises the caption style editor in three layers. The first layer is the pure helpers
 * formatted() and shownIDs(), which turn values into labels and decide which rows are visible. The
 * second is the TelopStyleEditor widget, bound to a CorvaleDocument and an optional QUndoStack,
 * whose undo-step count shows which edits push a step. The third is the band image import and
 * removal, which copy files into and delete files from the saved package. The StyleEditor fixture
 * gives each widget test a fresh document in its own temporary folder, plus a red PNG to import;
 * tests that need a package path call save() first.
 */
#include "video/captions/views/TelopStyleEditor.h"

#include "app/ThemeManager.h"
#include "app/views/ForestBackground.h"
#include "support/Screenshots.h"
#include "support/TestSupport.h"
#include "video/captions/TelopPresets.h"
#include "video/render/views/AspectSwitcher.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QSlider>
#include <QTest>
#include <QUndoStack>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace TelopStyleControls;

TEST(TelopStyleControls, valueFormats) {
    struct Case {
        Format format;
        double value;
        const char* text;
    };
    // The percent format drops the fraction rather than rounding: 0.289 shows as 28%. For the lead
    // format, a positive value means the band leads (0.15 gives 帯+150), a negative value means the
    // text leads, and 0.005 and -0.01 both give the 同時 label.
    const QList<Case> cases{{Format::percent, 0.5, "50%"},         {Format::percent, 0.289, "28%"},
                            {Format::percent, 0.55, "55%"},        {Format::thousandths, 0.048, "48"},
                            {Format::oneDecimal, 1, "1.0"},        {Format::hundredths, 0.28, "28"},
                            {Format::hundredths, 0.55, "55"},      {Format::hundredths, 0.34, "34"},
                            {Format::milliseconds, 0.035, "35ms"}, {Format::lead, 0.15, "帯+150"},
                            {Format::lead, -0.2, "文字+200"},      {Format::lead, 0.005, "同時"},
                            {Format::lead, -0.01, "同時"}};
    for (const Case& c : cases) {
        EXPECT_EQ(formatted(c.format, c.value), QString::fromUtf8(c.text)) << c.value;
    }
}

TEST(TelopStyleControls, whatIsShownFollowsTheStyle) {
    // The second argument is false for editors without karaoke, such as the topic title editor; it
    // only removes the karaoke rows.
    auto shown = [](const TelopStyle& s, bool karaoke = true) { return shownIDs(s, karaoke); };
    TelopStyle s;
    // Classic: no band, no motion, no custom position.
    QStringList ids = shown(s);
    for (const char* hidden : {"posX", "posY", "bandImageName", "bandColorHex", "bandOpacity",
                               "bandFullWidth", "bandCornerFrac", "bandPadH", "bandPadV", "bandReveal",
                               "bandLeadDelay", "charStagger", "karaokeColorHex", "outlineOuterHex"}) {
        EXPECT_FALSE(ids.contains(hidden)) << hidden;
    }
    for (const char* visible : {"presets", "position", "fontScale", "strokeColorHex", "outlineWidth",
                                "karaoke", "karaokeDivider", "idleWiggle", "motionNote"}) {
        EXPECT_TRUE(ids.contains(visible)) << visible;
    }
    // Topic titles: no karaoke rows.
    ids = shown(s, false);
    EXPECT_FALSE(ids.contains("karaoke"));
    EXPECT_FALSE(ids.contains("karaokeDivider"));
    // Outline rows stay for a double outline without a stroke; both off hides them.
    s.stroke = false;
    s.doubleOutline = true;
    EXPECT_TRUE(shown(s).contains("outlineWidth"));
    EXPECT_TRUE(shown(s).contains("outlineOuterHex"));
    s.doubleOutline = false;
    EXPECT_FALSE(shown(s).contains("strokeColorHex"));
    // A band image without a band: only the band reveal picker shows of the band rows.
    s.bandImageName = QStringLiteral("band.png");
    ids = shown(s);
    EXPECT_TRUE(ids.contains("bandReveal"));
    EXPECT_FALSE(ids.contains("bandImageName"));
    EXPECT_FALSE(ids.contains("bandOpacity"));
    // A band with an image: the image row, no colour or opacity.
    s.band = TelopStyle::Band::solid;
    ids = shown(s);
    EXPECT_TRUE(ids.contains("bandImageName"));
    EXPECT_FALSE(ids.contains("bandColorHex"));
    EXPECT_FALSE(ids.contains("bandLeadDelay")); // no motion yet
    // Any motion brings the lead slider; fade hides the stagger, typewriter shows it.
    s.textReveal = TextReveal::fade;
    ids = shown(s);
    EXPECT_TRUE(ids.contains("bandLeadDelay"));
    EXPECT_FALSE(ids.contains("charStagger"));
    s.textReveal = TextReveal::typewriter;
    EXPECT_TRUE(shown(s).contains("charStagger"));
    // All motion off: the lead slider goes even with a lead stored... unless the lead itself is motion.
    s.textReveal = TextReveal::none;
    // 0.0005 is small enough not to count as motion, so with textReveal none the lead row is
    // hidden again.
    s.bandLeadDelay = 0.0005;
    EXPECT_FALSE(shown(s).contains("bandLeadDelay"));
    // customPos brings in the position rows that were hidden for classic.
    s.customPos = true;
    EXPECT_TRUE(shown(s).contains("posY"));
}

namespace {

class StyleEditor : public ::testing::Test {
protected:
    void SetUp() override {
        // A separate folder per test keeps saved packages and imported band files from one test
        // out of the next.
        m_folder = TestSupport::makeTemporaryFolder(QStringLiteral("style"));
        m_document = std::make_unique<CorvaleDocument>();
        // Zero delay so writes made through the editor are not held back by the autosave delay.
        m_document->setAutosaveDelay(0);
        m_image = m_folder + "/band-source.png";
        QImage band(120, 30, QImage::Format_ARGB32);
        band.fill(QColor(200, 40, 40));
        // The PNG must exist before any import test runs; ASSERT stops the test here if it cannot
        // be written.
        ASSERT_TRUE(band.save(m_image));
    }
    // Saving gives the document a packagePath(); band image import is refused until then.
    void save() { m_document->saveAs(m_folder + "/Show.corvale"); }

    QString m_folder;
    QString m_image;
    std::unique_ptr<CorvaleDocument> m_document;
    QUndoStack m_undo;
};

} // namespace

TEST_F(StyleEditor, undoPolicyOfEachKindOfControl) {
    TelopStyleEditor editor(m_document.get(), &m_undo, TelopStyleEditor::Root::captions, true);
    editor.resize(360, 1400);
    editor.show();
    EXPECT_EQ(editor.chips().size(), 15);

    // Dragging a slider from start to end: many writes, no undo step.
    auto* slider = editor.control("fontScale")->findChild<QSlider*>();
    ASSERT_NE(slider, nullptr);
    for (int v = 0; v <= 1000; v += 100) {
        slider->setValue(v);
    }
    EXPECT_NEAR(editor.style().fontScale, 0.09, 1e-9);
    EXPECT_EQ(editor.valueText("fontScale"), QStringLiteral("90"));
    EXPECT_EQ(m_undo.count(), 0);
    // A colour: no undo step; the stored text is "#" and six digits.
    editor.setColour("textColorHex", QColor(255, 0, 128));
    EXPECT_EQ(editor.style().textColorHex, QStringLiteral("#FF0080"));
    EXPECT_EQ(m_undo.count(), 0);
    // A toggle: one step.
    auto* bold = qobject_cast<QCheckBox*>(editor.control("bold"));
    ASSERT_NE(bold, nullptr);
    bold->click();
    EXPECT_FALSE(editor.style().bold);
    EXPECT_EQ(m_undo.count(), 1);
    // A menu picker: one step.
    auto* reveal = editor.control("textReveal")->findChild<QComboBox*>();
    ASSERT_NE(reveal, nullptr);
    // Emitting activated rather than changing the current index imitates a user pick; item 2 is
    // typewriter, which also brings in the stagger row.
    emit reveal->activated(2);
    EXPECT_EQ(editor.style().textReveal, TextReveal::typewriter);
    EXPECT_EQ(m_undo.count(), 2);
    EXPECT_TRUE(editor.isShown("charStagger"));

    // A chip: exactly one step, and undoing it restores the whole previous style.
    const TelopStyle before = editor.style();
    // Chips follow catalogue order, so index 14 is typing.
    QTest::mouseClick(editor.chips()[14], Qt::LeftButton); // "typing"
    EXPECT_EQ(m_undo.count(), 3);
    EXPECT_EQ(editor.style().presetID, QStringLiteral("typing"));
    EXPECT_TRUE(editor.chips()[14]->property("selected").toBool());
    m_undo.undo();
    EXPECT_EQ(editor.style(), before);
    EXPECT_FALSE(editor.chips()[14]->property("selected").toBool());
    // The controls show the project's values after the undo.
    EXPECT_FALSE(bold->isChecked());
    EXPECT_EQ(editor.valueText("fontScale"), QStringLiteral("90"));
}

TEST_F(StyleEditor, topicTitleEditorHasNoKaraokeAndWritesItsOwnStyle) {
    // Built for topicTitle with karaoke off: 14 chips, no karaoke row, and preset writes go to
    // videoDesign.topicTitle.style only.
    TelopStyleEditor editor(m_document.get(), &m_undo, TelopStyleEditor::Root::topicTitle, false);
    editor.show();
    EXPECT_EQ(editor.chips().size(), 14);
    for (QWidget* chip : editor.chips()) {
        EXPECT_NE(chip->objectName(), QStringLiteral("karaokeGold"));
    }
    EXPECT_FALSE(editor.isShown("karaoke"));
    // captions is copied before the preset is applied so the test can prove the captions style is
    // left untouched.
    const TelopStyle captions = m_document->project().videoDesign.telop;
    editor.applyPreset(QStringLiteral("redband"));
    EXPECT_EQ(m_document->project().videoDesign.topicTitle.style.presetID, QStringLiteral("redband"));
    EXPECT_EQ(m_document->project().videoDesign.telop, captions);
}

TEST_F(StyleEditor, bandImageImportFailsClearlyBeforeTheFirstSave) {
    TelopStyleEditor editor(m_document.get(), &m_undo, TelopStyleEditor::Root::captions, true);
    editor.setValue("band", 1);
    const TelopStyle before = editor.style();
    // With no saved package, the import fails before touching the style. It sets an error text and
    // shows a visible alert; rejecting the alert clears the error.
    EXPECT_FALSE(editor.importBandImage(m_image));
    EXPECT_EQ(editor.bandImportError(), QStringLiteral("先にプロジェクトを保存してください"));
    ASSERT_NE(editor.bandImportAlert(), nullptr);
    EXPECT_EQ(editor.bandImportAlert()->windowTitle(), QStringLiteral("素材帯の取り込み"));
    EXPECT_TRUE(editor.bandImportAlert()->isVisible());
    EXPECT_EQ(editor.style(), before);
    editor.bandImportAlert()->reject();
    EXPECT_TRUE(editor.bandImportError().isEmpty());
}

TEST_F(StyleEditor, aRemovedBandImageStaysOnDiskWhileAnUndoStepNamesIt) {
    save();
    TelopStyleEditor editor(m_document.get(), &m_undo, TelopStyleEditor::Root::captions, true);
    editor.show();
    editor.setValue("band", 1);
    // The import copies the PNG into the package's Design folder under a generated name, read back
    // from the style.
    ASSERT_TRUE(editor.importBandImage(m_image));
    const auto name = editor.style().bandImageName;
    ASSERT_TRUE(name.has_value());
    const QString file = m_document->packagePath() + "/Design/" + *name;
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(editor.isShown("bandImageName"));
    EXPECT_FALSE(editor.isShown("bandColorHex"));
    // The inUse child is visible while an image is set; after removal the choose child is visible
    // instead.
    EXPECT_TRUE(editor.control("bandImageName")->findChild<QWidget*>("inUse")->isVisibleTo(&editor));

    // Removed with an undo step: the name is cleared, but the step still names the file, so it stays.
    const int steps = m_undo.count();
    // Removal pushes one undo step, and that step can restore the name, so the file must stay on
    // disk.
    editor.removeBandImage();
    EXPECT_EQ(m_undo.count(), steps + 1);
    EXPECT_FALSE(editor.style().bandImageName.has_value());
    EXPECT_TRUE(QFile::exists(file));
    m_undo.undo();
    EXPECT_EQ(editor.style().bandImageName, name);

    // With nothing left that names it, removing deletes the file.
    m_undo.clear();
    // A nullptr undo stack makes the edit write directly. This second editor works on the same
    // document, and the first editor's row follows the change.
    TelopStyleEditor noUndo(m_document.get(), nullptr, TelopStyleEditor::Root::captions, true);
    noUndo.removeBandImage();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(editor.control("bandImageName")->findChild<QWidget*>("choose")->isVisibleTo(&editor));
}

TEST_F(StyleEditor, screenshotsInTheThreeLooks) {
    // Written through mutate with no undo stack, so m_undo stays empty. posY 0.289 is chosen to
    // show the truncated 28% label, and wipeBand's 0.15 lead shows 帯+150.
    m_document->mutate(nullptr, [](CorvaleProject& p) {
        TelopStyle& s = p.videoDesign.telop;
        s = TelopPresets::apply(s, *TelopPresets::find(QStringLiteral("wipeBand")));
        s.karaoke = true;
        s.customPos = true;
        s.posY = 0.289;
    });
    const QList<std::pair<ThemeID, QString>> looks{{ThemeID::selvane, QStringLiteral("selvane")},
                                                   {ThemeID::nimora, QStringLiteral("nimora")},
                                                   {ThemeID::velmar, QStringLiteral("velmar")}};
    for (const auto& [look, name] : looks) {
        ThemeManager::shared().setThemeID(look);
        // window is the parent of the switcher and the editor, so all three are destroyed at the
        // end of each pass.
        BrandBackground window;
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(14);
        column->addWidget(new AspectSwitcher(VideoExportOptions::Aspect::landscape, {}, &window));
        auto* editor =
            new TelopStyleEditor(m_document.get(), &m_undo, TelopStyleEditor::Root::captions, true, &window);
        column->addWidget(editor);
        window.resize(380, 1320);
        window.show();
        // Short wait so layout and painting finish before the value labels are read and the window
        // is grabbed.
        QTest::qWait(50);
        EXPECT_EQ(editor->valueText("posY"), QStringLiteral("28%"));
        EXPECT_EQ(editor->valueText("bandLeadDelay"), QStringLiteral("帯+150"));
        Screenshots::save(window.grab(), QStringLiteral("caption-style-editor-%1.png").arg(name));
    }
    // ThemeManager is shared, so the theme is set back to selvane rather than left on velmar.
    ThemeManager::shared().setThemeID(ThemeID::selvane);
}
