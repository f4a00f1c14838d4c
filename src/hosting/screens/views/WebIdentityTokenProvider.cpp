#include "hosting/screens/views/WebIdentityTokenProvider.h"

#include "app/views/TextStyle.h"
#include "platform/LocalServer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>

RedirectWatchingPage::RedirectWatchingPage(IdentitySignInSettings settings, QWebEngineProfile* profile,
                                           QObject* parent)
    : QWebEnginePage(profile, parent), m_settings(std::move(settings)) {}

bool RedirectWatchingPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    if (IdentityAuthorization::isRedirect(url, m_settings)) {
        emit redirected(url);
        return false;
    }
    if (!isMainFrame) {
        return true;
    }
    return LocalServer::isAcceptableAddress(url);
}

IdentitySignInSheet::IdentitySignInSheet(const IdentitySignInSettings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
    setWindowTitle(QStringLiteral("サインイン"));
    setWindowModality(Qt::WindowModal);
    resize(520, 640);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(12, 8, 12, 8);
    auto* title = new QLabel(settings.authorizationURL.host(), this);
    title->setFont(TextStyle::font(TextStyle::Style::headline));
    bar->addWidget(title);
    bar->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    bar->addWidget(close);
    column->addLayout(bar);

    m_state = IdentityAuthorization::randomValue();
    m_request =
        IdentityAuthorization::authorizationRequest(settings, m_state, IdentityAuthorization::randomValue());
    m_profile = new QWebEngineProfile(this); // off the record: nothing of the sign-in stays on disk
    m_page = new RedirectWatchingPage(settings, m_profile, this);
    connect(m_page, &RedirectWatchingPage::redirected, this,
            [this](const QUrl& url) { finish(IdentityAuthorization::tokenFromRedirect(url, m_state)); });
    m_view = new QWebEngineView(this);
    m_view->setPage(m_page);
    column->addWidget(m_view, 1);
    m_view->load(m_request);
}

IdentitySignInSheet::~IdentitySignInSheet() {
    // The page goes before its profile.
    delete m_view;
    delete m_page;
}

void IdentitySignInSheet::finish(const std::optional<QString>& token) {
    if (m_finished) {
        return;
    }
    m_finished = true;
    emit finished(token);
    token ? accept() : reject();
}

void IdentitySignInSheet::done(int result) {
    if (!m_finished) {
        m_finished = true;
        emit finished(std::nullopt);
    }
    QDialog::done(result);
}

WebIdentityTokenProvider::WebIdentityTokenProvider(QWidget* window)
    : IdentityTokenProvider(window), m_window(window) {}

QFuture<std::optional<QString>> WebIdentityTokenProvider::requestIdentityToken() {
    const IdentitySignInSettings settings = IdentitySignInSettings::fromPreferences();
    if (m_sheet || !settings.isUsable()) {
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> future = promise->future();
    m_sheet = new IdentitySignInSheet(settings, m_window ? m_window->window() : nullptr);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_sheet, &IdentitySignInSheet::finished, this, [promise](const std::optional<QString>& token) {
        promise->addResult(token);
        promise->finish();
    });
    // A sheet that goes without finishing (its window closed) still ends the request.
    connect(m_sheet, &QObject::destroyed, this, [promise] {
        if (!promise->future().isFinished()) {
            promise->addResult(std::optional<QString>());
            promise->finish();
        }
    });
    m_sheet->show();
    return future;
}
