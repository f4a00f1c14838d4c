/*
 * Installs the Japanese translation catalogues from QtTranslations::installJapanese() around each
 * test and checks that Qt's own widgets, the standard dialog buttons and the non-native file
 * dialog, show Japanese text.
 */
#include "app/QtTranslations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

// Installs the catalogues for one test and takes them away after it.
class QtTranslationsTest : public ::testing::Test {
protected:
    void SetUp() override { m_installed = QtTranslations::installJapanese(); }
    void TearDown() override {
        for (QTranslator* t : m_installed) {
            // The fixture owns each translator it got back, so each is removed from the
            // application before it is deleted.
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }
    QList<QTranslator*> m_installed;
};

} // namespace

TEST_F(QtTranslationsTest, standardButtonsSpeakJapaneseWhateverTheSystemLocale) {
    ASSERT_FALSE(m_installed.isEmpty()) << "Qt's Japanese translations are a required package";
    // With an English default locale, Japanese texts can only come from the installed catalogues;
    // line-end restore puts the system locale back for later tests.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); // the system's is not asked
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save |
                             QDialogButtonBox::Discard);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "キャンセル");
    EXPECT_EQ(buttons.button(QDialogButtonBox::Save)->text(), "保存");
    EXPECT_NE(buttons.button(QDialogButtonBox::Discard)->text(), "Discard");
    QLocale::setDefault(QLocale::system());
}

TEST_F(QtTranslationsTest, qtsOwnFileDialogSpeaksJapanese) {
    QFileDialog dialog;
    // Only Qt's own dialog builds QLabel children whose texts can be read here.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QStringList labels;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        labels << label->text();
    }
    EXPECT_FALSE(labels.contains("Look in:")) << labels.join(" | ").toStdString();
    EXPECT_FALSE(labels.contains("File &name:")) << labels.join(" | ").toStdString();
}
