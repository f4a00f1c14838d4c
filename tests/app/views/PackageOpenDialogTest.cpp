/*
 * Tests PackageOpenDialog, an open dialog over the library folder that lists folders and .corvale
 * packages and returns a package as one chosen item instead of a folder to enter. The fixture
 * builds a library under a scoped test root, show() waits for the list to load, and row() looks an
 * entry up by its displayed name. The tests then drive the list by mouse, keyboard, name field or
 * accept() and read result(), selectedPackage() and directory().
 */
#include "app/views/PackageOpenDialog.h"

#include "platform/AppPaths.h"
#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Polls every 10 ms, by default for up to 5 s, and checks once more at the end.
template <class F> bool waitFor(F done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QTest::qWait(10);
    }
    return done();
}

// A library with one package, one ordinary folder and one loose file.
class PackageOpenDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        library = AppPaths::libraryFolder();
        // The package is a folder holding an Audio folder and project.json; 素材 is a plain folder
        // with a package nested inside it, and メモ.txt is a loose file that should not be listed.
        QDir().mkpath(library + "/第1回.corvale/Audio");
        QFile json(library + "/第1回.corvale/project.json");
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        json.write("{}");
        json.close();
        QDir().mkpath(library + "/素材/中の回.corvale");
        QFile loose(library + "/メモ.txt");
        ASSERT_TRUE(loose.open(QIODevice::WriteOnly));
        loose.close();
        package = library + "/第1回.corvale";
    }

    // The dialog on screen with its list loaded.
    void show(PackageOpenDialog& dialog) {
        dialog.show();
        list = dialog.findChild<QListView*>("listView");
        ASSERT_NE(list, nullptr);
        // The file system model fills in asynchronously; two rows, the package and 素材, mean the
        // listing is complete and the loose file is filtered out.
        ASSERT_TRUE(waitFor([&] { return list->model()->rowCount(list->rootIndex()) == 2; }))
            << "rows: " << list->model()->rowCount(list->rootIndex());
    }
    QModelIndex row(const QString& name) const {
        for (int r = 0; r < list->model()->rowCount(list->rootIndex()); ++r) {
            const QModelIndex i = list->model()->index(r, 0, list->rootIndex());
            if (i.data().toString() == name) {
                return i;
            }
        }
        // An invalid index when no row has that name.
        return {};
    }

    TestSupport::ScopedTestRoot root;
    QString library;
    QString package;
    QListView* list = nullptr;
};

} // namespace

TEST_F(PackageOpenDialogTest, listsFoldersAndPackagesAndAPackageReadsAsAProject) {
    PackageOpenDialog dialog;
    show(dialog);
    EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), QDir(library).canonicalPath());
    EXPECT_EQ(dialog.windowTitle(), "プロジェクトを開く");
    ASSERT_TRUE(row("第1回.corvale").isValid());
    ASSERT_TRUE(row("素材").isValid());
    EXPECT_FALSE(row("メモ.txt").isValid()) << "nothing but folders and packages";
    const QModelIndex project = row("第1回.corvale");
    // Column 2 is the type column, where a package reads as a project and an ordinary folder does
    // not.
    EXPECT_EQ(project.siblingAtColumn(2).data().toString(), "Zephil Studio プロジェクト");
    EXPECT_NE(row("素材").siblingAtColumn(2).data().toString(), "Zephil Studio プロジェクト");
    EXPECT_TRUE(PackageOpenDialog::isPackage(package));
    EXPECT_FALSE(PackageOpenDialog::isPackage(library + "/素材"));
    // A .corvale path that does not exist is not a package, so the suffix alone is not enough.
    EXPECT_FALSE(PackageOpenDialog::isPackage(library + "/ない.corvale"));
}

TEST_F(PackageOpenDialogTest, doubleClickOrEnterOnAPackageChoosesItInsteadOfEnteringIt) {
    for (const char* gesture : {"double-click", "Enter"}) {
        PackageOpenDialog dialog;
        show(dialog);
        const QModelIndex project = row("第1回.corvale");
        ASSERT_TRUE(project.isValid());
        if (QString(gesture) == "Enter") {
            list->setFocus();
            list->setCurrentIndex(project);
            QTest::keyClick(list, Qt::Key_Return);
        } else {
            const QPoint at = list->visualRect(project).center();
            // A single click first selects the row, as it would before a user's double-click.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        }
        EXPECT_TRUE(waitFor([&] { return !dialog.isVisible(); }, 2000)) << gesture;
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << gesture;
        EXPECT_EQ(dialog.selectedPackage(), package) << gesture;
        // The directory stays at the library, showing the gesture chose the package instead of
        // opening it as a folder.
        EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), QDir(library).canonicalPath())
            << gesture << ": the package was entered like a folder";
    }
}

TEST_F(PackageOpenDialogTest, anOrdinaryFolderIsEnteredAndItsPackagesChosen) {
    PackageOpenDialog dialog;
    show(dialog);
    const QModelIndex folder = row("素材");
    ASSERT_TRUE(folder.isValid());
    const QPoint at = list->visualRect(folder).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    // A double-click on an ordinary folder moves the dialog into it, asynchronously.
    ASSERT_TRUE(waitFor([&] { return dialog.directory().dirName() == "素材"; }));
    EXPECT_TRUE(dialog.isVisible()) << "entering a folder keeps the dialog open";
    EXPECT_TRUE(dialog.selectedPackage().isEmpty());
    // The new folder's rows also load asynchronously.
    ASSERT_TRUE(waitFor([&] { return row("中の回.corvale").isValid(); }));

    // Typing a package's name and pressing "開く" chooses it.
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("中の回.corvale");
    auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_NE(buttons, nullptr);
    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    ASSERT_NE(open, nullptr);
    // The Open button must be enabled for the typed package name, even though that name is a
    // folder on disk.
    ASSERT_TRUE(open->isEnabled());
    open->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedPackage(), library + "/素材/中の回.corvale");
}

TEST_F(PackageOpenDialogTest, aSelectedPackageIsChosenByTheOpenButton) {
    PackageOpenDialog dialog;
    show(dialog);
    list->setCurrentIndex(row("第1回.corvale"));
    list->selectionModel()->select(row("第1回.corvale"),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Calling accept() directly checks that the selection alone decides the chosen package.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedPackage(), package);
}
