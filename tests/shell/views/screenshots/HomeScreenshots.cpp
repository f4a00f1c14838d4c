// Pictures of the home window for a person to look at: each tab over a throw-away library with a few
// projects, the dark look, an empty library, the live banner in each look, the empty library, the delete
// confirmation and the open dialog in each look, and an editor window. Written to <build>/screenshots.

#include "../LibraryFixture.h"
#include "../RecordedTimers.h"
#include "app/Consent.h"
#include "app/QtTranslations.h"
#include "app/ThemeManager.h"
#include "app/views/ConfirmationBox.h"
#include "app/views/ForestBackground.h"
#include "app/views/PackageOpenDialog.h"
#include "app/views/ZephilThemeRoot.h"
#include "document/CorvaleDocument.h"
#include "guidance/OnboardingFlow.h"
#include "guidance/OrientationManager.h"
#include "guidance/views/OnboardingView.h"
#include "guidance/views/WhatsNewView.h"
#include "platform/AppPaths.h"
#include "platform/Icons.h"
#include "platform/Preferences.h"
#include "shell/HomeStartupTask.h"
#include "shell/views/AppHomeView.h"
#include "shell/views/LibraryView.h"
#include "shell/views/LiveBannerView.h"
#include "support/Screenshots.h"
#include "support/TestSupport.h"
#include "workspace/views/EditorWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using Screenshots::save;

// Like the editor fixture, but with a RecordedTimers instance installed for reminders, and a
// TearDown that waits for the notifier's timer work before those reminders are removed.
class HomeScreenshots : public ::testing::Test {
protected:
    void SetUp() override {
        Preferences::shared().setBool(QStringLiteral("didOnboard"), true);
        Consent::agree(false);
        OrientationManager::suppressForever(Preferences::shared());
        // The start-up's reminders never reach the desktop's service manager.
        RecordedReminders::install(std::make_shared<RecordedTimers>());
    }
    void TearDown() override {
        // Pending timer work finishes while the recorded timers are still installed.
        AppNotifier::shared().waitForTimerWork();
        RecordedReminders::installWithoutTimers();
        ThemeManager::shared().setThemeID(ThemeID::selvane);
    }
    TestSupport::ScopedTestRoot root;
};

// Adds five projects to the library with varied counts, flags and last-modified times: one hour,
// two, three, nine and thirty days back. One has a title long enough to overflow a row.
void fillLibrary() {
    const QDateTime now = QDateTime::currentDateTime();
    LibraryFixture::addProject(QStringLiteral("第12回 週末の雑談ラジオ"), 128, true, now.addSecs(-3600));
    LibraryFixture::addProject(QStringLiteral("収録 2026-07-14 21.00"), 0, true, now.addDays(-2));
    LibraryFixture::addProject(QStringLiteral("ゲスト回の打ち合わせ"), 0, false, now.addDays(-3));
    LibraryFixture::addProject(QStringLiteral("とても長いタイトルのエピソードで一行に収まらないときは末尾が省"
                                              "略されるはずです、という確認のための名前"),
                               12, true, now.addDays(-9));
    LibraryFixture::addProject(QStringLiteral("特別編 公開収録"), 46, true, now.addDays(-30));
}

// Shows the home, waits 750 ms, switches to `tab`, waits for the highlight and grabs. Callers
// build the home with 50 as its second argument, and eachTabWithAFewProjects expects the splash to
// be gone by the grab.
QPixmap showHome(AppHomeView& home, int tab) {
    home.show();
    QTest::qWait(150); // the splash's short wait and its fade (shortened for pictures)
    QTest::qWait(600);
    home.selectTab(tab);
    QTest::qWait(500); // the tab highlight's spring
    return home.grab();
}

} // namespace

TEST_F(HomeScreenshots, eachTabWithAFewProjects) {
    fillLibrary();
    AppHomeView home(nullptr, 50);
    // One home is reused for three tabs, visited in the order 1, 0, 2.
    for (int tab : {1, 0, 2}) {
        const QPixmap shot = showHome(home, tab);
        EXPECT_FALSE(home.isSplashVisible());
        save(shot, QStringLiteral("home-tab%1.png").arg(tab));
        // Tabs 1 and 0 have a library screen; after fillLibrary neither may show the empty state.
        if (tab != 2) {
            ASSERT_NE(home.currentLibraryScreen(), nullptr);
            EXPECT_FALSE(home.currentLibraryScreen()->showsEmptyState());
        }
    }
}

TEST_F(HomeScreenshots, aProjectThatCannotBeReadSaysWhyInItsRow) {
    fillLibrary();
    // A package with an Audio folder and a project.json whose blocks value is an object holding a
    // start field.
    const QString broken = AppPaths::libraryFolder() + QStringLiteral("/壊れた回.corvale");
    QDir().mkpath(broken + QStringLiteral("/Audio"));
    QFile project(broken + QStringLiteral("/project.json"));
    // If the file cannot be written, the test stops here and no picture is taken.
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    project.write(R"({"blocks":{"start":0}})");
    project.close();
    AppHomeView home(nullptr, 50);
    save(showHome(home, 1), QStringLiteral("library-unreadable-row.png"));
    ASSERT_NE(home.currentLibraryScreen(), nullptr);
    // Five projects from fillLibrary plus the unreadable one: it still gets its own row.
    EXPECT_EQ(home.currentLibraryScreen()->model()->rowCount(), 6);
}

TEST_F(HomeScreenshots, darkLookAndANarrowWindow) {
    fillLibrary();
    ThemeManager::shared().setThemeID(ThemeID::velmar);
    AppHomeView home(nullptr, 50);
    save(showHome(home, 1), QStringLiteral("home-velmar.png"));
    // The look changes on a home that is already open, so this picture shows the live restyle,
    // followed by the narrow resize.
    ThemeManager::shared().setThemeID(ThemeID::nimora);
    QTest::qWait(200);
    home.resize(620, 640);
    QTest::qWait(200);
    save(home.grab(), QStringLiteral("home-nimora-narrow.png"));
    ThemeManager::shared().setThemeID(ThemeID::selvane);
}

TEST_F(HomeScreenshots, emptyLibraryAndTheSplash) {
    // With 60000 the splash is still up at 900 ms; cancelling the startup task hides it within 50
    // ms. No fillLibrary here, so both tabs show an empty library.
    AppHomeView home(nullptr, 60000);
    home.show();
    QTest::qWait(900);
    EXPECT_TRUE(home.isSplashVisible());
    save(home.grab(), QStringLiteral("home-splash.png"));
    home.startupTask()->cancel();
    QTest::qWait(50);
    EXPECT_FALSE(home.isSplashVisible());
    save(home.grab(), QStringLiteral("home-empty-tab1.png"));
    home.selectTab(0);
    QTest::qWait(400);
    save(home.grab(), QStringLiteral("home-empty-tab0.png"));
}

// `dialog` drawn over the middle of `window`, as the user sees a window-modal dialog.
QPixmap over(const QPixmap& window, const QPixmap& dialog) {
    QPixmap shot = window;
    QPainter p(&shot);
    const QSizeF size = dialog.deviceIndependentSize();
    const QSizeF area = window.deviceIndependentSize();
    p.fillRect(QRectF(QPointF(0, 0), area), QColor(0, 0, 0, 60));
    p.drawPixmap(
        QPointF((area.width() - size.width()) / 2, std::max(0.0, (area.height() - size.height()) / 3)),
        dialog);
    return shot;
}

TEST_F(HomeScreenshots, emptyLibraryDeleteConfirmationAndOpenDialogInEachLook) {
    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        const QString look = ThemeIDs::rawValue(id);
        // One per look, so the first home of every pass has to find an empty library, as the
        // assert below checks, even though the previous pass filled one.
        TestSupport::ScopedTestRoot lookRoot;
        {
            AppHomeView home(nullptr, 50);
            save(showHome(home, 1), "library-empty-" + look + ".png");
            ASSERT_TRUE(home.currentLibraryScreen()->showsEmptyState());
        }
        fillLibrary();
        // A plain folder next to the .corvale packages, so the open dialog lists it too.
        QDir().mkpath(AppPaths::libraryFolder() + "/素材");
        {
            AppHomeView home(nullptr, 50);
            // The home is grabbed before any dialog opens; `over` then lays each dialog on this
            // same picture.
            const QPixmap window = showHome(home, 1);
            LibraryView* screen = home.currentLibraryScreen();
            ASSERT_NE(screen, nullptr);
            // Asks to delete the first row; cancelDelete below backs out, so nothing is removed.
            screen->requestDelete(*screen->model()->item(0));
            QTest::qWait(200);
            ASSERT_NE(screen->deleteConfirmation(), nullptr);
            save(over(window, screen->deleteConfirmation()->grab()), "delete-confirmation-" + look + ".png");
            screen->cancelDelete();

            PackageOpenDialog dialog(&home);
            dialog.resize(760, 460);
            dialog.show();
            auto* list = dialog.findChild<QListView*>("listView");
            ASSERT_NE(list, nullptr);
            // Polls the dialog's list for at least six rows, up to 200 × 10 ms = 2 s, then goes on
            // regardless.
            for (int i = 0; i < 200 && list->model()->rowCount(list->rootIndex()) < 6; ++i) {
                QTest::qWait(10);
            }
            QTest::qWait(150);
            save(over(window, dialog.grab()), "open-dialog-" + look + ".png");
        }
    }
    ThemeManager::shared().setThemeID(ThemeID::selvane);
}

TEST_F(HomeScreenshots, liveBannerInEachLook) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Builds an approved 60-minute reservation starting at `start`, with a fixed label and an
    // optional title.
    auto reservation = [](const QDateTime& start, std::optional<QString> title) {
        LiveReservation r;
        r.slotStart = start.toString(Qt::ISODateWithMs);
        r.labelJst = QStringLiteral("7/20(月) 21:00");
        r.durationMin = 60;
        r.status = QStringLiteral("approved");
        r.title = std::move(title);
        return r;
    };
    LiveBannerModel soon;
    // 2 h 5 min 30 s ahead, which is 7530 s, with a title.
    soon.setReservation(reservation(now.addSecs(2 * 3600 + 5 * 60 + 30), QStringLiteral("夜のラジオ")));
    LiveBannerModel open;
    // Two minutes ahead, with no title.
    open.setReservation(reservation(now.addSecs(120), std::nullopt));
    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        // A fresh background per look; both banner views are its children and go with it at the
        // end of the pass, while the two models outlive the loop.
        BrandBackground window;
        window.resize(560, 200);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(20, 20, 20, 20);
        column->addWidget(new LiveBannerView(&soon, &window));
        column->addWidget(new LiveBannerView(&open, &window));
        column->addStretch();
        window.show();
        QTest::qWait(150);
        save(window.grab(), "live-banner-" + ThemeIDs::rawValue(id) + ".png");
    }
    ThemeManager::shared().setThemeID(ThemeID::selvane);
}

TEST_F(HomeScreenshots, editorWindow) {
    const QString path = LibraryFixture::addProject(QStringLiteral("第12回 週末の雑談ラジオ"), 128, true,
                                                    QDateTime::currentDateTime());
    EditorWindow window(CorvaleDocument::open(path));
    // The window lives on the stack, so it must not delete itself when closed.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.resize(900, 600);
    window.show();
    QTest::qWait(200);
    save(window.grab(), QStringLiteral("editor.png"));
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // The same start-up as the editor screenshots, with Japanese Qt translations installed first.
    QtTranslations::installJapanese();
    Icons::installTheme();
    zephilTheme();
    return RUN_ALL_TESTS();
}

// The first-run sheet over the home window: a slide, the look page, and the consent page before and after
// the required box is ticked, in each look.
TEST_F(HomeScreenshots, onboardingInEachLook) {
    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        // Both keys that SetUp or an earlier pass set are cleared, so the home shows the first-run
        // sheet again.
        Preferences::shared().remove(QStringLiteral("didOnboard"));
        Preferences::shared().remove(Consent::agreedTermsVersionKey);
        AppHomeView home(nullptr, 0);
        home.show();
        OnboardingView* view = nullptr;
        // Waits for the sheet to appear, up to 100 × 20 ms = 2 s.
        for (int i = 0; i < 100 && !(view = home.findChild<OnboardingView*>()); ++i) {
            QTest::qWait(20);
        }
        ASSERT_NE(view, nullptr);
        QWidget* sheet = view->window();
        const QString look = ThemeIDs::rawValue(id);
        QTest::qWait(300);
        save(sheet->grab(), "onboarding-slide-" + look + ".png");
        // Moving from the first slide to the look page takes designPage() clicks; one more click
        // reaches the consent page.
        for (int i = 0; i < OnboardingFlow::designPage(); ++i) {
            view->mainButton()->click();
        }
        QTest::qWait(200);
        save(sheet->grab(), "onboarding-look-" + look + ".png");
        view->mainButton()->click();
        QTest::qWait(200);
        save(sheet->grab(), "onboarding-consent-" + look + ".png");
        // Ticking the required box; the next grab shows the page after agreement.
        view->termsCheck()->click();
        QTest::qWait(100);
        save(sheet->grab(), "onboarding-consent-agreed-" + look + ".png");
        sheet->close();
    }
}

// Every release note, as the library's menu shows them, in each look.
TEST_F(HomeScreenshots, whatsNewInEachLook) {
    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        AppHomeView home(nullptr, 0);
        home.show();
        QTest::qWait(200);
        ASSERT_NE(home.currentLibraryScreen(), nullptr);
        // Opened from the library screen, so the home has to reach that screen within the 200 ms
        // wait.
        home.currentLibraryScreen()->showAllReleaseNotes();
        WhatsNewView* view = home.findChild<WhatsNewView*>();
        ASSERT_NE(view, nullptr);
        QTest::qWait(300);
        save(view->window()->grab(), "whatsnew-" + ThemeIDs::rawValue(id) + ".png");
        // Closed before the next look's home is built.
        view->closeButton()->click();
    }
}
