/*
 * Tests InAppBrowser, a sheet that shows an https page inside the app, together with its presenter
 * and with BrowserPage, which decides where a navigation may go. Addresses that are not https are
 * never loaded and get a failure card whose recovery passes the address to the external opener.
 * engineInProcess() reads /proc/self/maps to check that the web engine library is mapped only once
 * a sheet really loads. BrowserPage::setExternalOpener is a static hook, so each test that points
 * it at a local list resets it before that list goes away.
 */
#include "app/views/InAppBrowser.h"

#include "QtPrinters.h"
#include "app/views/AppErrorCard.h"
#include "app/views/WebSurface.h"

#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A loopback port with nobody listening: a load there fails at once, without any network.
int closedPort() {
    // Port 0 lets the system pick a free port; closing the server right after leaves that port
    // with no listener.
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const int port = server.serverPort();
    server.close();
    return port;
}

void prepareEngine() {
    // The engine runs as root in CI and has no GPU here.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
}

// Whether the web engine's library is mapped into this process.
bool engineInProcess() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

QPushButton* buttonWithText(QWidget* parent, const QString& text) {
    for (QPushButton* b : parent->findChildren<QPushButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

} // namespace

TEST(InAppBrowser, aPageThatIsNotHttpsIsNotLoadedAndSaysWhy) {
    QWidget window;
    window.show();
    QList<QUrl> opened;
    BrowserPage::setExternalOpener([&](const QUrl& url) { opened << url; });
    InAppBrowser sheet(QUrl("http://example.test/terms"), &window);
    EXPECT_FALSE(engineInProcess()) << "a page that is not loaded brings no web engine";
    // The title is the address's host; about:blank below has none and gets an empty title.
    EXPECT_EQ(sheet.windowTitle(), "example.test");
    EXPECT_EQ(sheet.minimumSize(), QSize(680, 620));
    EXPECT_FALSE(sheet.webView()) << "nothing is loaded";
    ASSERT_TRUE(sheet.failureCard());
    EXPECT_TRUE(sheet.failureCard()->error().cause.contains("https"));
    ASSERT_TRUE(sheet.failureCard()->recoveryButton());
    QTest::mouseClick(sheet.failureCard()->recoveryButton(), Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUrl>{QUrl("http://example.test/terms")}) << "the user may still open it outside";
    BrowserPage::setExternalOpener({});

    InAppBrowser noHost(QUrl("about:blank"), &window);
    EXPECT_EQ(noHost.windowTitle(), "");
}

TEST(InAppBrowser, thePresenterKeepsOneSheetPerAddressAndClearsTheLinkOnClose) {
    QWidget window;
    window.show();
    InAppBrowserPresenter* presenter = inAppBrowser(&window);
    presenter->setLink(BrowserLink{QUrl("http://a.test/terms")});
    InAppBrowser* first = presenter->sheet();
    ASSERT_TRUE(first);
    // Setting the same address again keeps the existing sheet rather than building a new one.
    presenter->setLink(BrowserLink{QUrl("http://a.test/terms")});
    EXPECT_EQ(presenter->sheet(), first) << "the same address is the same sheet";

    presenter->setLink(BrowserLink{QUrl("http://a.test/privacy")});
    ASSERT_TRUE(presenter->sheet());
    EXPECT_NE(presenter->sheet(), first);
    EXPECT_EQ(presenter->sheet()->url(), QUrl("http://a.test/privacy"));

    QPushButton* close = buttonWithText(presenter->sheet(), "閉じる");
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    // Closing through the sheet's own button resets the presenter's link to empty and drops the
    // sheet.
    EXPECT_FALSE(presenter->link()) << "closing the sheet clears the link";
    EXPECT_FALSE(presenter->sheet());

    presenter->setLink(BrowserLink{QUrl("http://a.test/terms")});
    // Clearing the link closes the sheet it had opened.
    presenter->setLink(std::nullopt);
    EXPECT_FALSE(presenter->sheet());
}

// Starts the real web engine: a load that fails is shown, and navigations follow the rules.
TEST(InAppBrowser, aFailedLoadIsShownAndLinksFollowTheRules) {
    prepareEngine();
    QWidget window;
    window.resize(800, 700);
    window.show();
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/terms").arg(closedPort()));
    // Checked before any sheet exists, because constructing one for an https address maps the
    // engine in.
    EXPECT_FALSE(engineInProcess()) << "the program does not bring the web engine with it";
    InAppBrowser sheet(url, &window);
    ASSERT_TRUE(sheet.webView()) << WebEngineModule::loadError().toStdString();
    EXPECT_TRUE(engineInProcess()) << "the first page brings it";
    QSignalSpy failures(&sheet, &InAppBrowser::failureShown);
    sheet.open();
    // The engine reports the refused connection asynchronously, so up to 30 s are allowed for
    // failureShown.
    ASSERT_TRUE(failures.wait(30000)) << "the failure is shown, not swallowed";
    ASSERT_TRUE(sheet.failureCard());
    EXPECT_TRUE(sheet.failureCard()->isVisible());
    EXPECT_TRUE(sheet.failureCard()->error().cause.startsWith("ページを読み込めませんでした。"));
    ASSERT_TRUE(sheet.failureCard()->retryButton());

    QList<QUrl> opened;
    BrowserPage::setExternalOpener([&](const QUrl& u) { opened << u; });
    const BrowserPage page(url);
    // The same host, even without the port, is accepted in the page; another host is refused and
    // handed to the external opener; a file address is refused and opened nowhere.
    EXPECT_TRUE(page.acceptNavigationRequest(QUrl("https://127.0.0.1/privacy"), true));
    EXPECT_FALSE(page.acceptNavigationRequest(QUrl("https://other.test/"), true));
    EXPECT_FALSE(page.acceptNavigationRequest(QUrl("file:///etc/passwd"), true));
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://other.test/")});

    // A link that asks for a new window is judged like a link in the page and loads in it.
    struct NewWindowCase {
        QUrl to;
        bool isMainFrame;
        QList<QUrl> loadedHere;
        QList<QUrl> openedOutside;
    };
    const QUrl same("https://127.0.0.1/help");
    const QUrl other("https://other.test/page");
    // Each case gives the target, whether the request comes from the main frame, what loads in the
    // sheet and what opens outside; a request that is not from the main frame is neither loaded
    // nor opened.
    for (const NewWindowCase& c : QList<NewWindowCase>{{same, true, {same}, {}},
                                                       {other, true, {}, {other}},
                                                       {QUrl("file:///etc/passwd"), true, {}, {}},
                                                       {same, false, {}, {}}}) {
        opened.clear();
        QList<QUrl> loaded;
        page.acceptNewWindowNavigation(c.to, c.isMainFrame, [&](const QUrl& u) { loaded << u; });
        EXPECT_EQ(loaded, c.loadedHere) << c.to.toString().toStdString();
        EXPECT_EQ(opened, c.openedOutside) << c.to.toString().toStdString();
    }
    BrowserPage::setExternalOpener({});
}
