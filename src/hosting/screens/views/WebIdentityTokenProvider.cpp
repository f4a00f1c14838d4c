/*
 * A sign-in dialog opens the authorisation request in a web surface with a private profile and
 * passes each navigation through RedirectWatchingPage. A navigation to the redirect address is
 * refused and handed to finish(), which reads the token from it using the state that was sent.
 * finish() and done() together make sure `finished` is emitted exactly once, whichever way the
 * dialog ends. The provider keeps at most one sheet open at a time and turns its `finished`
 * signal, or its destruction, into the result of a QPromise.
 */
#include "hosting/screens/views/WebIdentityTokenProvider.h"

#include "app/views/TextStyle.h"
#include "app/views/WebSurface.h"
#include "platform/LocalServer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

bool RedirectWatchingPage::acceptNavigationRequest(const QUrl& url, bool isMainFrame,
                                                   const std::function<void(const QUrl&)>& redirected) const {
    // The redirect check runs before the frame check, so a redirect is caught in a subframe too;
    // returning false means it is never loaded.
    if (IdentityAuthorization::isRedirect(url, m_settings)) {
        redirected(url);
        return false;
    }
    // Subframes that are not the redirect load without the address rule; only main-frame
    // navigations are checked.
    if (!isMainFrame) {
        return true;
    }
    return LocalServer::isAcceptableAddress(url);
}

IdentitySignInSheet::IdentitySignInSheet(const IdentitySignInSettings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_rules(settings) {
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

    // The state is kept so that tokenFromRedirect can compare it with the one in the redirect. The
    // second random value goes only into the request and is not kept here.
    m_state = IdentityAuthorization::randomValue();
    m_request =
        IdentityAuthorization::authorizationRequest(settings, m_state, IdentityAuthorization::randomValue());
    WebSurfaceHooks hooks;
    hooks.acceptNavigation = [this](const QUrl& url, bool isMainFrame) {
        // The hook itself only answers whether the page may load; finishing is queued, so the
        // refusal is returned before the dialog closes.
        return m_rules.acceptNavigationRequest(url, isMainFrame, [this](const QUrl& redirect) {
            // Later: the engine is still inside its navigation callback here.
            QMetaObject::invokeMethod(
                this,
                [this, redirect] { finish(IdentityAuthorization::tokenFromRedirect(redirect, m_state)); },
                Qt::QueuedConnection);
        });
    };
    WebSurfaceOptions options;
    options.privateProfile = true; // off the record: nothing of the sign-in stays on disk
    m_surface = WebEngineModule::makeSurface(options, std::move(hooks), this);
    // When the module cannot load, the error text takes the page's place and no request is made;
    // closing the sheet then ends the request with nothing, through done().
    if (!m_surface) {
        auto* failure = new QLabel(WebEngineModule::loadError(), this);
        failure->setWordWrap(true);
        failure->setAlignment(Qt::AlignCenter);
        column->addWidget(failure, 1);
        return;
    }
    m_view = m_surface->widget();
    column->addWidget(m_view, 1);
    m_surface->load(m_request);
}

IdentitySignInSheet::~IdentitySignInSheet() {
    // The page goes first: its hooks reach into this sheet.
    delete m_view.data();
}

void IdentitySignInSheet::finish(const std::optional<QString>& token) {
    // A second redirect, or the done() that accept() and reject() themselves run, finds the flag
    // set and emits nothing more.
    if (m_finished) {
        return;
    }
    m_finished = true;
    emit finished(token);
    token ? accept() : reject();
}

// Every way of closing (the close button's reject, closing the window) passes here; if no token
// was delivered first, the request ends with nothing.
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
    // While a sheet is open, a second request gets an immediately ready empty result; m_sheet is a
    // QPointer, so it clears once the sheet is deleted.
    if (m_sheet || !settings.isUsable()) {
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> future = promise->future();
    // The sheet is parented to the top-level window of `window`, or to nothing once that widget is
    // gone.
    m_sheet = new IdentitySignInSheet(settings, m_window ? m_window->window() : nullptr);
    // Deletion on close both clears m_sheet and fires the destroyed handler below.
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_sheet, &IdentitySignInSheet::finished, this, [promise](const std::optional<QString>& token) {
        promise->addResult(token);
        promise->finish();
    });
    // A sheet that goes without finishing (its window closed) still ends the request.
    connect(m_sheet, &QObject::destroyed, this, [promise] {
        // When `finished` already completed the promise, this handler adds nothing.
        if (!promise->future().isFinished()) {
            promise->addResult(std::optional<QString>());
            promise->finish();
        }
    });
    m_sheet->show();
    return future;
}
