/*
 * Runs the in-app browser. BrowserPage applies BrowserPolicy to each navigation and hands some
 * addresses to a replaceable external opener. InAppBrowser is a window-modal dialog whose stack
 * holds a failure page and a web surface from WebEngineModule. Its hooks send navigations to
 * BrowserPage, switch the stack between page and failure card, and stop a 60-second load timer
 * when a load ends. InAppBrowserPresenter keeps one dialog open for its current link.
 */
#include "app/views/InAppBrowser.h"

#include "app/views/AppErrorCard.h"
#include "app/views/TextStyle.h"
#include "app/views/WebSurface.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

std::function<void(const QUrl&)>& externalOpener() {
    // A function-local static, so the default opener exists before any call to setExternalOpener
    // or openExternally.
    static std::function<void(const QUrl&)> opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

} // namespace

void BrowserPage::setExternalOpener(std::function<void(const QUrl&)> opener) {
    // An empty function restores the default, so openExternally always has something to call.
    externalOpener() = opener ? std::move(opener) : [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

void BrowserPage::openExternally(const QUrl& url) {
    externalOpener()(url);
}

bool BrowserPage::acceptNavigationRequest(const QUrl& url, bool isMainFrame) const {
    switch (BrowserPolicy::forNavigation(url, m_firstPage, isMainFrame)) {
    case BrowserPolicy::Decision::load:
        return true;
    case BrowserPolicy::Decision::openExternally:
        openExternally(url);
        return false;
    case BrowserPolicy::Decision::refuse:
        return false;
    }
    return false;
}

void BrowserPage::acceptNewWindowNavigation(const QUrl& url, bool isMainFrame,
                                            const std::function<void(const QUrl&)>& loadHere) const {
    // New-window requests from sub-frames are dropped without a decision.
    if (!isMainFrame) {
        return;
    }
    // Judged as a main-frame navigation because loadHere loads it into the main page.
    switch (BrowserPolicy::forNavigation(url, m_firstPage, true)) {
    case BrowserPolicy::Decision::load:
        loadHere(url);
        break;
    case BrowserPolicy::Decision::openExternally:
        openExternally(url);
        break;
    case BrowserPolicy::Decision::refuse:
        break;
    }
}

InAppBrowser::InAppBrowser(const QUrl& url, QWidget* parent) : QDialog(parent), m_url(url), m_rules(url) {
    setWindowModality(Qt::WindowModal);
    m_loadTimer.setSingleShot(true);
    connect(&m_loadTimer, &QTimer::timeout, this, [this] {
        // Only a load still running when the timer fires is stopped; the loadFinished hook stops
        // the timer for one that has ended.
        if (webView() && m_web->isLoading()) {
            m_web->stop();
            showFailure(QStringLiteral("ページを読み込めませんでした。(時間内に応答がありませんでした)"),
                        true);
        }
    });
    setMinimumSize(680, 620);
    const QString title = BrowserPolicy::title(url);
    setWindowTitle(title);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 8, 12, 8);
    auto* close = new QPushButton(QStringLiteral("閉じる"), bar);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* titleLabel = new QLabel(title, bar);
    titleLabel->setFont(TextStyle::font(TextStyle::Style::headline));
    titleLabel->setAlignment(Qt::AlignCenter);
    barLayout->addWidget(close);
    barLayout->addWidget(titleLabel, 1);
    // A gap as wide as the close button balances it, so the title sits in the middle of the bar.
    barLayout->addSpacing(close->sizeHint().width());
    layout->addWidget(bar);

    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);
    m_failurePage = new QWidget(m_stack);
    m_failureLayout = new QVBoxLayout(m_failurePage);
    m_failureLayout->setContentsMargins(40, 40, 40, 40);
    // showFailure inserts the card at index 1, between these two stretches, which centres it
    // vertically.
    m_failureLayout->addStretch();
    m_failureLayout->addStretch();
    m_stack->addWidget(m_failurePage);

    // The early return comes before any web surface is made, so webView() stays null.
    if (!BrowserPolicy::canOpenInApp(url)) {
        showFailure(QStringLiteral("安全な接続(https)ではないため、このページはアプリ内では開けません。"),
                    false);
        return;
    }
    WebSurfaceHooks hooks;
    // The deferred load checks this QPointer, so it does nothing once the dialog is gone.
    QPointer<InAppBrowser> self(this);
    hooks.acceptNavigation = [this](const QUrl& to, bool isMainFrame) {
        return m_rules.acceptNavigationRequest(to, isMainFrame);
    };
    hooks.newWindowNavigation = [this, self](const QUrl& to, bool isMainFrame) {
        m_rules.acceptNewWindowNavigation(to, isMainFrame, [self](const QUrl& address) {
            if (self && self->webView()) {
                self->m_web->load(address);
            }
        });
    };
    hooks.loadFailed = [this](const QString& reason) {
        QString cause = QStringLiteral("ページを読み込めませんでした。");
        // An empty reason leaves the cause without parentheses.
        if (!reason.isEmpty()) {
            cause += QStringLiteral("(") + reason + QStringLiteral(")");
        }
        showFailure(cause, true);
    };
    // Only a successful load switches back to the page; a failure goes through showFailure.
    hooks.loadSucceeded = [this] { m_stack->setCurrentWidget(m_webWidget); };
    hooks.loadFinished = [this](bool) { m_loadTimer.stop(); };
    WebSurfaceOptions options;
    // Failures are shown by the sheet, not by the engine's own error page.
    options.errorPage = false;
    // A null result means the module could not load; its error is shown without a retry.
    m_web = WebEngineModule::makeSurface(options, std::move(hooks), m_stack);
    if (!m_web) {
        showFailure(WebEngineModule::loadError(), false);
        return;
    }
    m_webWidget = m_web->widget();
    m_stack->addWidget(m_webWidget);
    m_stack->setCurrentWidget(m_webWidget);
    reloadPage();
}

InAppBrowser::~InAppBrowser() {
    // The page goes first: its hooks reach into this sheet.
    delete m_webWidget.data();
}

void InAppBrowser::reloadPage() {
    if (!webView()) {
        return;
    }
    // Time-out of 60 seconds: the engine's own default is longer; a timer stops a load that takes longer.
    m_web->load(m_url);
    m_loadTimer.start(60000);
}

void InAppBrowser::showFailure(const QString& cause, bool canRetry) {
    AppError error;
    error.category = AppError::Category::network;
    error.title = QStringLiteral("ページを開けませんでした");
    error.cause = cause;
    error.nextStep = canRetry ? QStringLiteral("通信状態を確認して再試行してください。")
                              : QStringLiteral("ブラウザで開くこともできます。");
    if (canRetry) {
        error.retry = [this] {
            // Retry does nothing when no web surface exists.
            if (webView()) {
                m_stack->setCurrentWidget(m_webWidget);
                reloadPage();
            }
        };
    }
    // Any http or https address gets an action that opens it in the browser; the lambda holds its
    // own copy of the URL.
    const QUrl url = m_url;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        error.recoveryLabel = QStringLiteral("ブラウザで開く");
        error.recovery = [url] { BrowserPage::openExternally(url); };
    }
    // One card at a time: the earlier card is scheduled for deletion before the new one goes in.
    if (m_failure) {
        m_failure->deleteLater();
    }
    m_failure = new AppErrorCard(std::move(error), {}, m_failurePage);
    m_failureLayout->insertWidget(1, m_failure);
    m_stack->setCurrentWidget(m_failurePage);
    emit failureShown();
}

InAppBrowserPresenter::InAppBrowserPresenter(QWidget* window) : QObject(window), m_window(window) {}

void InAppBrowserPresenter::setLink(std::optional<BrowserLink> link) {
    // Same address with a live sheet: nothing changes; if that sheet has been deleted, the link
    // opens a new one.
    if (link && m_link && *link == *m_link && m_sheet) {
        return; // the same address keeps its sheet
    }
    if (m_sheet) {
        InAppBrowser* old = m_sheet;
        m_sheet = nullptr;
        // m_sheet is cleared and the signals are cut first, so the old sheet's finished signal
        // cannot clear the new link.
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    m_link = std::move(link);
    emit linkChanged();
    if (!m_link) {
        return;
    }
    auto* sheet = new InAppBrowser(m_link->url, m_window);
    // The sheet deletes itself when closed, and the QPointer m_sheet then reads null.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Only the current sheet clears the link; a replaced sheet that finishes late is ignored.
        if (m_sheet == sheet) {
            m_sheet = nullptr;
            m_link.reset();
            emit linkChanged();
        }
    });
    m_sheet = sheet;
    // open() shows the sheet window-modal and returns at once.
    sheet->open();
}

InAppBrowserPresenter* inAppBrowser(QWidget* window) {
    // Parented to window, so it is deleted along with it.
    return new InAppBrowserPresenter(window);
}
