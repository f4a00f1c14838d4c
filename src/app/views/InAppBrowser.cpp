#include "app/views/InAppBrowser.h"

#include "app/views/AppErrorCard.h"
#include "app/views/TextStyle.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineSettings>

namespace {

std::function<void(const QUrl&)>& externalOpener() {
    static std::function<void(const QUrl&)> opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

// A page for a link that asks for a new window: its first navigation is judged like a link in the page,
// then the page goes away.
class NewWindowPage : public QWebEnginePage {
public:
    NewWindowPage(QUrl firstPage, QWebEnginePage* opener)
        : QWebEnginePage(opener->profile(), opener), m_firstPage(std::move(firstPage)), m_opener(opener) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (!isMainFrame) {
            return false;
        }
        switch (BrowserPolicy::forNavigation(url, m_firstPage, true)) {
        case BrowserPolicy::Decision::load:
            if (m_opener) {
                m_opener->load(url);
            }
            break;
        case BrowserPolicy::Decision::openExternally:
            BrowserPage::openExternally(url);
            break;
        case BrowserPolicy::Decision::refuse:
            break;
        }
        deleteLater();
        return false;
    }

private:
    QUrl m_firstPage;
    QPointer<QWebEnginePage> m_opener;
};

} // namespace

BrowserPage::BrowserPage(QUrl firstPage, QObject* parent)
    : QWebEnginePage(parent), m_firstPage(std::move(firstPage)) {}

void BrowserPage::setExternalOpener(std::function<void(const QUrl&)> opener) {
    externalOpener() = opener ? std::move(opener) : [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

void BrowserPage::openExternally(const QUrl& url) {
    externalOpener()(url);
}

bool BrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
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

QWebEnginePage* BrowserPage::createWindow(WebWindowType) {
    return new NewWindowPage(m_firstPage, this);
}

MacWebView::MacWebView(const QUrl& url, QWidget* parent) : QWebEngineView(parent), m_url(url) {
    auto* page = new BrowserPage(url, this);
    setPage(page);
    // Failures are shown by the sheet, not by the engine's own error page.
    page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && !info.isErrorPage()) {
            emit loadSucceeded();
        } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
            // A navigation this page turned away (a link sent to the system browser) ends as "aborted":
            // that is no failure to show.
            const bool aborted =
                info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain && info.errorCode() == -3;
            if (!aborted) {
                emit loadFailed(info.errorString());
            }
        }
    });
    reloadPage();
}

void MacWebView::reloadPage() {
    // Time-out of 60 seconds: the engine's own default is longer; a timer stops a load that takes longer.
    load(m_url);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        timer->deleteLater();
        if (page() && page()->isLoading()) {
            stop();
            emit loadFailed(QStringLiteral("時間内に応答がありませんでした"));
        }
    });
    connect(this, &QWebEngineView::loadFinished, timer, [timer] {
        timer->stop();
        timer->deleteLater();
    });
    timer->start(60000);
}

InAppBrowser::InAppBrowser(const QUrl& url, QWidget* parent) : QDialog(parent), m_url(url) {
    setWindowModality(Qt::WindowModal);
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
    barLayout->addSpacing(close->sizeHint().width());
    layout->addWidget(bar);

    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);
    m_failurePage = new QWidget(m_stack);
    m_failureLayout = new QVBoxLayout(m_failurePage);
    m_failureLayout->setContentsMargins(40, 40, 40, 40);
    m_failureLayout->addStretch();
    m_failureLayout->addStretch();
    m_stack->addWidget(m_failurePage);

    if (!BrowserPolicy::canOpenInApp(url)) {
        showFailure(QStringLiteral("安全な接続(https)ではないため、このページはアプリ内では開けません。"),
                    false);
        return;
    }
    m_web = new MacWebView(url, m_stack);
    m_stack->addWidget(m_web);
    m_stack->setCurrentWidget(m_web);
    connect(m_web, &MacWebView::loadFailed, this, [this](const QString& reason) {
        QString cause = QStringLiteral("ページを読み込めませんでした。");
        if (!reason.isEmpty()) {
            cause += QStringLiteral("(") + reason + QStringLiteral(")");
        }
        showFailure(cause, true);
    });
    connect(m_web, &MacWebView::loadSucceeded, this, [this] { m_stack->setCurrentWidget(m_web); });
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
            if (m_web) {
                m_stack->setCurrentWidget(m_web);
                m_web->reloadPage();
            }
        };
    }
    const QUrl url = m_url;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        error.recoveryLabel = QStringLiteral("ブラウザで開く");
        error.recovery = [url] { BrowserPage::openExternally(url); };
    }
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
    if (link && m_link && *link == *m_link && m_sheet) {
        return; // the same address keeps its sheet
    }
    if (m_sheet) {
        InAppBrowser* old = m_sheet;
        m_sheet = nullptr;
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
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_sheet == sheet) {
            m_sheet = nullptr;
            m_link.reset();
            emit linkChanged();
        }
    });
    m_sheet = sheet;
    sheet->open();
}

InAppBrowserPresenter* inAppBrowser(QWidget* window) {
    return new InAppBrowserPresenter(window);
}
