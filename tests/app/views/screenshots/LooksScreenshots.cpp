// Pictures of the style kit for a person to look at: each look with its cards, pills, panels, skeletons,
// the look picker and a toast; an error card and a toast alone; the splash. They are
// written to <build>/screenshots.

#include "app/ThemeManager.h"
#include "app/ToastCenter.h"
#include "app/views/AppErrorCard.h"
#include "app/views/ForestBackground.h"
#include "app/views/GlassSurfaces.h"
#include "app/views/InAppBrowser.h"
#include "app/views/SplashView.h"
#include "app/views/TextStyle.h"
#include "app/views/ThemePickerView.h"
#include "app/views/ThemeSettingsView.h"
#include "app/views/ToastOverlay.h"
#include "app/views/ZSSkeleton.h"
#include "app/views/ZephilThemeRoot.h"
#include "platform/AppPaths.h"
#include "platform/Icons.h"
#include "support/Screenshots.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using Screenshots::save;

// Makes a word-wrapping label in a text style, owned by parent.
QLabel* label(const QString& text, TextStyle::Style style, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(TextStyle::font(style));
    l->setWordWrap(true);
    return l;
}

// A busy server, as the hosting client's row reads.
AppError networkError() {
    AppError e;
    e.category = AppError::Category::network;
    e.title = "処理に失敗しました";
    e.cause = "サーバー側で一時的な問題が発生しました(503)。";
    e.nextStep = "少し時間をおいて再試行してください。";
    e.retry = [] {};
    e.recoveryLabel = "設定を開く";
    e.recovery = [] {};
    return e;
}

AppError genericError() {
    // Built through AppError::from from an exception message and a title, unlike networkError,
    // which sets its fields directly.
    return AppError::from(std::runtime_error("ファイルを保存できませんでした。"), "書き出しに失敗しました");
}

// card and toast point into the widget tree that window owns, so they are valid only while window
// lives.
struct Showcase {
    std::unique_ptr<BrandBackground> window;
    ToastCenter toasts;
    AppErrorCard* card = nullptr;
    ToastOverlay* toast = nullptr;
};

// Builds a 980 × 760 window with two columns in an 11 : 9 stretch. The left column holds a glass
// card with two error cards, two pills and a panel of skeletons; the right column holds the look
// picker. A toast is shown on top.
std::unique_ptr<Showcase> makeShowcase() {
    auto s = std::make_unique<Showcase>();
    s->window = std::make_unique<BrandBackground>();
    BrandBackground* w = s->window.get();
    w->resize(980, 760);
    auto* columns = new QHBoxLayout(w);
    columns->setContentsMargins(28, 28, 28, 28);
    columns->setSpacing(28);

    auto* left = new QVBoxLayout();
    left->setSpacing(18);
    auto* card = new GlassCard(18, w);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    cardLayout->setSpacing(10);
    cardLayout->addWidget(label("ガラスカード", TextStyle::Style::headline, card));
    // Kept in Showcase so its rectangle can be cropped for the card picture.
    s->card = new AppErrorCard(
        networkError(), [] {}, card);
    cardLayout->addWidget(s->card);
    // The second card gets an empty callback.
    cardLayout->addWidget(new AppErrorCard(genericError(), {}, card));
    left->addWidget(card);

    auto* pills = new QHBoxLayout();
    for (const char* text : {"録音中", "文字起こし"}) {
        auto* pill = new PillGlass(true, w);
        auto* pl = new QHBoxLayout(pill);
        pl->setContentsMargins(14, 6, 14, 6);
        pl->addWidget(label(text, TextStyle::Style::subheadline, pill));
        pills->addWidget(pill);
    }
    pills->addStretch();
    left->addLayout(pills);

    auto* panel = new ForestGlassPanel(14, 0.18, w);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(14, 12, 14, 12);
    panelLayout->addWidget(label("ガラスパネル:読み込み中の表示", TextStyle::Style::subheadline, panel));
    panelLayout->addWidget(new ZSSkeleton(14, 7, panel));
    panelLayout->addWidget(new ZSSkeleton(14, 7, panel));
    left->addWidget(panel);

    left->addStretch();
    columns->addLayout(left, 11);

    auto* right = new QVBoxLayout();
    right->addWidget(new ThemePickerView(&ThemeManager::shared(), w));
    right->addStretch();
    columns->addLayout(right, 9);

    // The toast sits 24 px above the window's bottom and is shown right away, so it is on screen
    // by the time of the grab.
    s->toast = toastLayer(w, &s->toasts, 24);
    ToastMessage m;
    m.text = "ブロックを削除しました";
    m.style = ToastMessage::Style::success;
    m.actionLabel = "取り消す";
    m.action = [] {};
    m.duration = 60;
    s->toasts.show(m);
    return s;
}

} // namespace

TEST(AppLooks, eachLookWithItsCardsPillsPanelsPickerAndToast) {
    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        auto s = makeShowcase();
        s->window->show();
        QTest::qWait(900); // the toast's spring and the skeleton's first sweep
        const QPixmap shot = s->window->grab();
        save(shot, "look-" + ThemeIDs::rawValue(id) + ".png");

        // The background's top-left corner is the look's first gradient stop (glows aside, within a margin).
        const QColor corner = shot.toImage().pixelColor(2, 2);
        const QColor top = ThemeIDs::theme(id).bgTop;
        EXPECT_LT(std::abs(corner.red() - top.red()) + std::abs(corner.green() - top.green()) +
                      std::abs(corner.blue() - top.blue()),
                  90)
            << ThemeIDs::rawValue(id).toStdString();

        // The card's rectangle is mapped to window coordinates so that a crop of the window can be
        // taken around it.
        const QRect cardRect(s->card->mapTo(s->window.get(), QPoint(0, 0)), s->card->size());
        save(s->window->grab(cardRect.adjusted(-12, -12, 12, 12)), "card-" + ThemeIDs::rawValue(id) + ".png");
        // ASSERT because the crop below uses the toast's geometry.
        ASSERT_TRUE(s->toast->isVisible());
        save(s->window->grab(s->toast->geometry().adjusted(-24, -24, 24, 24)),
             "toast-" + ThemeIDs::rawValue(id) + ".png");
    }
    // Puts the shared look back, because these tests have no fixture to do it.
    ThemeManager::shared().setThemeID(ThemeID::selvane);
}

TEST(AppLooks, splash) {
    ThemeManager::shared().setThemeID(ThemeID::velmar); // the splash keeps its own colours
    SplashView splash;
    splash.resize(720, 480);
    splash.show();
    QTest::qWait(900);
    EXPECT_DOUBLE_EQ(splash.logoScale(), 1.0);
    const QPixmap shot = splash.grab();
    save(shot, "splash.png");
    const QColor corner = shot.toImage().pixelColor(1, 1);
    // The corner's red and green are checked within 0.03 of fixed values, whatever look is
    // current.
    EXPECT_NEAR(corner.redF(), 0.05, 0.03);
    EXPECT_NEAR(corner.greenF(), 0.24, 0.03);
    ThemeManager::shared().setThemeID(ThemeID::selvane);
}

TEST(AppLooks, settingsPageInEachLook) {
    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        ThemeSettingsView page;
        page.resize(700, 520);
        page.show();
        // Waits for the page to lay out and paint before the grab.
        QTest::qWait(100);
        save(page.grab(), "settings-" + ThemeIDs::rawValue(id) + ".png");
    }
    ThemeManager::shared().setThemeID(ThemeID::selvane);
}

TEST(AppLooks, browserShowsAFailedLoad) {
    // Set before the browser is created so that the web engine reads them when it starts.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QTcpServer server;
    // Listening on port 0 takes a free local port; closing the server then leaves nothing to
    // answer there, so the load fails.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const int port = server.serverPort();
    server.close();
    InAppBrowser sheet(QUrl(QStringLiteral("https://127.0.0.1:%1/terms").arg(port)));
    QSignalSpy failures(&sheet, &InAppBrowser::failureShown);
    sheet.show();
    // Waits up to 30 s for the browser to show its failure.
    ASSERT_TRUE(failures.wait(30000));
    QTest::qWait(100);
    save(sheet.grab(), "browser-failure.png");
}

int main(int argc, char** argv) {
    // A real X server when there is one; the offscreen platform otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    }
    ::testing::InitGoogleTest(&argc, argv);
    // The web engine needs shared graphics contexts, set before the application exists (as the program does).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // A temporary folder becomes the app's root for this run and is removed after all tests.
    const QString root = TestSupport::makeTemporaryFolder(QStringLiteral("screenshots"));
    AppPaths::setRoot(root);
    // Icons and the theme are installed once, before any test runs.
    Icons::installTheme();
    zephilTheme();
    const int result = RUN_ALL_TESTS();
    // The folder is removed after the tests and before returning their result.
    QDir(root).removeRecursively();
    return result;
}
