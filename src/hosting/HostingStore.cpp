/*
 * Keeps the hosting service's signed-in state for the UI: the session token, the user's show list,
 * busy and status text, upload progress, the published feed URL and the last error, each announced
 * by its own change signal. Each service call except signIn checks for a token first and answers
 * at once with an empty result when there is none. Otherwise it calls HostingAPI and, through
 * handle(), runs its success or failure step on this object's thread; a failure is published as
 * lastError and becomes an empty result. Every change to the show list goes through setShows,
 * which also writes it to HostingCache. publish() chains the upload, the episode creation and a
 * refresh, and tags its progress with a generation number.
 */
#include "hosting/HostingStore.h"

#include "hosting/HostingCache.h"
#include "hosting/HostingKeychain.h"
#include "platform/Preferences.h"
#include "platform/PublishedValue.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace {

template <class T> QFuture<T> ready(T value) {
    return QtFuture::makeReadyFuture<T>(std::move(value));
}

// Exceptions that are not DomainErrors become one generic error with domain "Hosting", code 0 and
// what() as its detail, so publishError always receives a DomainError.
DomainError asDomainError(const std::exception& e) {
    if (const auto* domain = dynamic_cast<const DomainError*>(&e)) {
        return *domain;
    }
    return DomainError(QStringLiteral("Hosting"), 0, QStringLiteral("予期しないエラーが発生しました"),
                       QVariantMap{{QStringLiteral("detail"), QString::fromUtf8(e.what())}});
}

} // namespace

// Because onFailed follows then(onSuccess), an exception thrown inside onSuccess is caught and
// published too. Both steps run on this object's thread through the context argument. When publish
// is false, a failure still gives onFailure's result but leaves lastError alone.
template <class T, class Success, class Failure>
auto HostingStore::handle(QFuture<T> call, Success onSuccess, Failure onFailure, const QString& title,
                          bool publish) {
    // A call cancelled while the store is still here (its request dropped as the network thread stops) ends
    // as a failure the user is not told of: Qt 6.4's onFailed alone would read the result it never gave.
    return call.then(this, std::move(onSuccess))
        .onCanceled(this, [onFailure] { return onFailure(); })
        .onFailed(this, [this, onFailure = std::move(onFailure), title, publish](const std::exception& e) {
            // Skipped for quiet calls such as members(); the caller then only sees the empty
            // result.
            if (publish) {
                publishError(asDomainError(e), title);
            }
            return onFailure();
        });
}

HostingStore::HostingStore(QObject* parent) : QObject(parent) {
    // The preference is read each time the lambda is called, not once here, so a change in consent
    // applies to the next created show; an absent preference counts as false.
    m_listingConsent = [] {
        return Preferences::shared().boolValue(QStringLiteral("rssListingConsent")).value_or(false);
    };
    // Without a stored token the store starts signed out, and no cached list is loaded.
    m_sessionToken = HostingKeychain::load();
    // The cached list is shown while signed in from a stored token; the constructor itself starts
    // no refresh.
    if (m_sessionToken && m_shows.isEmpty()) {
        setShows(HostingCache::loadShows());
    }
}

// Always writes the cache and emits, even for an unchanged list; since every list change comes
// through here, the cache follows the list.
void HostingStore::setShows(const QList<RemoteShowSummary>& shows) {
    m_shows = shows;
    HostingCache::saveShows(m_shows);
    emit showsChanged();
}

void HostingStore::clearLastError() {
    // The signal is emitted only when there was an error to clear.
    if (m_lastError) {
        m_lastError.reset();
        emit lastErrorChanged();
    }
}

void HostingStore::setSessionToken(const std::optional<QString>& token) {
    publishChange(this, m_sessionToken, token, &HostingStore::sessionTokenChanged);
}

void HostingStore::setBusy(bool busy) {
    publishChange(this, m_isBusy, busy, &HostingStore::isBusyChanged);
}

void HostingStore::setStatusText(const QString& text) {
    publishChange(this, m_statusText, text, &HostingStore::statusTextChanged);
}

void HostingStore::setUploadProgress(const std::optional<double>& progress) {
    publishChange(this, m_uploadProgress, progress, &HostingStore::uploadProgressChanged);
}

void HostingStore::setPublishedFeedURL(const std::optional<QString>& url) {
    publishChange(this, m_publishedFeedURL, url, &HostingStore::publishedFeedURLChanged);
}

void HostingStore::setLoadingShows(bool loading) {
    publishChange(this, m_isLoadingShows, loading, &HostingStore::isLoadingShowsChanged);
}

void HostingStore::publishError(const DomainError& error, const QString& title) {
    // Each call gets a fresh UUID, so two equal errors published one after the other are still
    // separate failures.
    m_lastError = HostingFailure{QUuid::createUuid(), error, title};
    emit lastErrorChanged();
}

// ---- Session and list ------------------------------------------------------------------------------------

QFuture<void> HostingStore::signIn(const QString& identityToken) {
    // Busy stays set through the show refresh that follows and is cleared only when that refresh
    // has finished, or on failure.
    setBusy(true);
    return HostingAPI::signIn(identityToken)
        .then(this,
              [this](const QString& token) {
                  // A token that the keychain cannot store does not stop the sign-in: it is still
                  // held for this run, and the reason is published under tokenNotSavedTitle.
                  if (auto notSaved = HostingKeychain::save(token)) {
                      publishError(*notSaved, tokenNotSavedTitle);
                  }
                  setSessionToken(token);
                  // Returning refreshShows' future makes the chain wait for it (unwrap flattens
                  // it). refreshShows handles its own failures, so the onFailed below sees
                  // failures of the sign-in call and of this step.
                  return refreshShows();
              })
        .unwrap()
        .then(this, [this] { setBusy(false); })
        .onFailed(this, [this](const std::exception& e) {
            publishError(asDomainError(e), signInFailedTitle);
            setBusy(false);
        });
}

void HostingStore::signOut() {
    // Order: keychain first, then the token; setShows({}) writes an empty list to the cache before
    // the cache is cleared.
    HostingKeychain::remove();
    setSessionToken(std::nullopt);
    setShows({});
    HostingCache::clear();
}

QFuture<void> HostingStore::refreshShows() {
    // Without a token nothing is sent, and the loading flag is left untouched.
    if (!m_sessionToken) {
        return QtFuture::makeReadyFuture();
    }
    setLoadingShows(true);
    return HostingAPI::myShows(*m_sessionToken)
        .then(this,
              [this](const QList<RemoteShowSummary>& shows) {
                  setShows(shows);
                  setLoadingShows(false);
              })
        .onFailed(this, [this](const std::exception& e) {
            const DomainError error = asDomainError(e);
            // A 401 means the token is no longer accepted, so the store signs out without
            // publishing an error. In either branch the loading flag is cleared afterwards.
            if (HostingAPIError::isHTTPStatus(error, 401)) {
                signOut();
            } else {
                publishError(error, operationFailedTitle);
            }
            setLoadingShows(false);
        });
}

// ---- Show management -------------------------------------------------------------------------------------

QFuture<bool> HostingStore::join(const QString& code) {
    // Without a token the answer is false at once, and busy is never set.
    if (!m_sessionToken) {
        return ready(false);
    }
    setBusy(true);
    return handle(
        HostingAPI::joinShow(*m_sessionToken, code),
        [this](const RemoteShowSummary& show) {
            // Joining a show that is already listed leaves the list as it is, and still yields
            // true.
            const bool known = std::any_of(m_shows.cbegin(), m_shows.cend(),
                                           [&](const RemoteShowSummary& s) { return s.slug == show.slug; });
            if (!known) {
                setShows(m_shows + QList<RemoteShowSummary>{show});
            }
            setBusy(false);
            return true;
        },
        [this] {
            setBusy(false);
            return false;
        },
        operationFailedTitle);
}

QFuture<void> HostingStore::setOptIn(const RemoteShowSummary& show, bool optIn) {
    if (!m_sessionToken) {
        return QtFuture::makeReadyFuture();
    }
    // The slug is copied, because the caller's show may be gone when the reply arrives.
    const QString slug = show.slug;
    return handle(
        HostingAPI::setRadioVelmarOptIn(*m_sessionToken, slug, optIn),
        [this, slug, optIn] {
            // Found again by its slug: the list may have been refreshed since the caller took its copy.
            for (qsizetype i = 0; i < m_shows.size(); ++i) {
                if (m_shows[i].slug == slug) {
                    QList<RemoteShowSummary> updated = m_shows;
                    updated[i].radioVelmarOptIn = optIn;
                    setShows(updated);
                    break;
                }
            }
        },
        [] {}, operationFailedTitle);
}

QFuture<std::optional<RemoteShowSummary>> HostingStore::importShow(const QString& rssURL,
                                                                   const QString& slug) {
    using Result = std::optional<RemoteShowSummary>;
    if (!m_sessionToken) {
        return ready<Result>(std::nullopt);
    }
    setBusy(true);
    // The status text is cleared again on both outcomes.
    setStatusText(importingText);
    return handle(
        HostingAPI::importShow(*m_sessionToken, rssURL, slug),
        [this](const RemoteShowSummary& show) -> Result {
            // The imported show is appended to the current list as returned.
            setShows(m_shows + QList<RemoteShowSummary>{show});
            setBusy(false);
            setStatusText(QString());
            return show;
        },
        [this]() -> Result {
            setBusy(false);
            setStatusText(QString());
            return std::nullopt;
        },
        operationFailedTitle);
}

QFuture<std::optional<RemoteShowSummary>> HostingStore::createShow(const QString& slug, const QString& title,
                                                                   const QString& description,
                                                                   const QString& author) {
    using Result = std::optional<RemoteShowSummary>;
    if (!m_sessionToken) {
        return ready<Result>(std::nullopt);
    }
    setBusy(true);
    QFuture<QByteArray> call;
    QString feedURL;
    // requireValidSlug and the building of the request can throw here, before any future exists.
    // The catch turns such an error into a failed future, so it is published and clears busy
    // through handle like a service failure.
    try {
        HostingAPI::requireValidSlug(slug);
        // For example, slug "my-show" gives serviceBaseURL() followed by "/feed/my-show.xml".
        feedURL = HostingAPI::serviceBaseURL() + QStringLiteral("/feed/") + HostingAPI::segment(slug) +
                  QStringLiteral(".xml");
        call = HostingAPI::request(
            "shows", "POST", m_sessionToken,
            QJsonObject{{"slug", slug}, {"title", title}, {"description", description}, {"author", author}});
    } catch (...) {
        call = HostingAPI::failed<QByteArray>(std::current_exception());
    }
    return handle(
               call,
               [this, slug, title, feedURL](const QByteArray&) {
                   // The reply body is not read. The summary is built locally, with episodeCount
                   // 0, opt-in true, role "owner" and no artwork, so isOwn() is true for it.
                   const RemoteShowSummary show{slug,        title, 0, true, feedURL, QStringLiteral("owner"),
                                                std::nullopt};
                   setShows(m_shows + QList<RemoteShowSummary>{show});
                   // Without listing consent an opt-out is sent, and the result waits for it.
                   // setOptIn publishes its own failure and still completes normally, so the new
                   // show is returned either way; busy is cleared only after that.
                   QFuture<void> optOut =
                       m_listingConsent() ? QtFuture::makeReadyFuture() : setOptIn(show, false);
                   return optOut.then(this, [this, show]() -> Result {
                       setBusy(false);
                       return show;
                   });
               },
               [this]() {
                   // This branch returns a future too, so both branches give QFuture<Result> for
                   // the unwrap below.
                   setBusy(false);
                   return ready<Result>(std::nullopt);
               },
               operationFailedTitle)
        .unwrap();
}

QFuture<bool> HostingStore::updateShow(const QString& slug, const QJsonObject& patch) {
    if (!m_sessionToken) {
        return ready(false);
    }
    setBusy(true);
    return handle(
        HostingAPI::request(QStringLiteral("shows/") + HostingAPI::segment(slug), "PATCH", m_sessionToken,
                            patch),
        [this, slug, patch](const QByteArray&) {
            for (qsizetype i = 0; i < m_shows.size(); ++i) {
                if (m_shows[i].slug != slug) {
                    continue;
                }
                // Only a string title or artworkURL in the patch is copied into the local summary;
                // other keys, or a null value, leave it as it was. For example,
                // {"title":"New","description":"…"} changes only the listed title.
                const bool newTitle = patch.value("title").isString();
                const bool newArtwork = patch.value("artworkURL").isString();
                if (newTitle || newArtwork) {
                    QList<RemoteShowSummary> updated = m_shows;
                    if (newTitle) {
                        updated[i].title = patch.value("title").toString();
                    }
                    if (newArtwork) {
                        updated[i].artworkURL = patch.value("artworkURL").toString();
                    }
                    setShows(updated);
                }
                // Only the first show with this slug is considered.
                break;
            }
            setBusy(false);
            return true;
        },
        [this] {
            setBusy(false);
            return false;
        },
        operationFailedTitle);
}

QFuture<std::optional<RemoteShowDetail>> HostingStore::showDetail(const QString& slug) {
    using Result = std::optional<RemoteShowDetail>;
    if (!m_sessionToken) {
        return ready<Result>(std::nullopt);
    }
    return handle(
        HostingAPI::showDetail(*m_sessionToken, slug), [](const RemoteShowDetail& d) -> Result { return d; },
        []() -> Result { return std::nullopt; }, operationFailedTitle);
}

QFuture<std::optional<QString>> HostingStore::uploadArtwork(const QString& filePath,
                                                            const QString& mimeType) {
    using Result = std::optional<QString>;
    if (!m_sessionToken) {
        return ready<Result>(std::nullopt);
    }
    return handle(
        HostingAPI::uploadArtwork(*m_sessionToken, filePath, mimeType),
        [](const QString& url) -> Result { return url; }, []() -> Result { return std::nullopt; },
        operationFailedTitle);
}

QFuture<QList<RemoteEpisode>> HostingStore::episodes(const QString& slug) {
    if (!m_sessionToken) {
        return ready(QList<RemoteEpisode>());
    }
    return handle(
        HostingAPI::showEpisodes(*m_sessionToken, slug),
        [](const QList<RemoteEpisode>& list) { return list; }, [] { return QList<RemoteEpisode>(); },
        operationFailedTitle);
}

QFuture<bool> HostingStore::deleteEpisode(const QString& slug, const QString& episodeID) {
    if (!m_sessionToken) {
        return ready(false);
    }
    // On success the list is refreshed so its counts follow the deletion, and true comes only
    // after that refresh ends. refreshShows handles its own failures, so a failed refresh still
    // yields true.
    return handle(
               HostingAPI::deleteEpisode(*m_sessionToken, slug, episodeID),
               [this] { return refreshShows().then(this, [] { return true; }); }, [] { return ready(false); },
               operationFailedTitle)
        .unwrap();
}

QFuture<std::optional<QString>> HostingStore::createInvite(const QString& slug) {
    using Result = std::optional<QString>;
    if (!m_sessionToken) {
        return ready<Result>(std::nullopt);
    }
    return handle(
        HostingAPI::createInvite(*m_sessionToken, slug), [](const QString& code) -> Result { return code; },
        []() -> Result { return std::nullopt; }, operationFailedTitle);
}

QFuture<QStringList> HostingStore::members(const QString& slug) {
    if (!m_sessionToken) {
        return ready(QStringList());
    }
    // Quiet: a failure gives an empty list without setting lastError.
    return handle(
        HostingAPI::showMembers(*m_sessionToken, slug), [](const QStringList& list) { return list; },
        [] { return QStringList(); }, operationFailedTitle, /*publish=*/false);
}

QFuture<bool> HostingStore::removeMember(const QString& slug, const QString& memberSub) {
    if (!m_sessionToken) {
        return ready(false);
    }
    return handle(
        HostingAPI::removeMember(*m_sessionToken, slug, memberSub), [] { return true; }, [] { return false; },
        operationFailedTitle);
}

// ---- Publishing
// --------------------------------------------------------------------------------------------

void HostingStore::applyUploadProgress(quint64 publishGeneration, double fraction) {
    // Progress from an older publish is dropped. If publish A has generation 1 and publish B then
    // takes 2, a late report from A with 1 no longer moves B's bar.
    if (m_publishRunning && publishGeneration == m_publishGeneration) {
        setUploadProgress(fraction);
    }
}

void HostingStore::endPublish(quint64 publishGeneration) {
    // Busy is cleared whichever generation ends.
    setBusy(false);
    // A newer publish that is still running keeps its progress bar.
    if (publishGeneration == m_publishGeneration) {
        m_publishRunning = false;
        setUploadProgress(std::nullopt);
    }
}

QFuture<void> HostingStore::publish(const QString& audioFilePath, const RemoteShowSummary& show,
                                    const QString& title, const QString& notes, double durationSec,
                                    const QList<HostingChapter>& chapters) {
    if (!m_sessionToken) {
        return QtFuture::makeReadyFuture();
    }
    // The token is copied, so the whole chain uses the token it started with even if
    // m_sessionToken changes meanwhile.
    const QString token = *m_sessionToken;
    setBusy(true);
    setPublishedFeedURL(std::nullopt);
    const QFileInfo info(audioFilePath);
    // A missing file counts as 0 bytes here; the episode body sends at least 1.
    const qint64 size = info.exists() ? info.size() : 0;
    const QString suffix = info.suffix();
    // The test ignores case: "take.WAV" gives audio/wav, and every other suffix, m4a included,
    // gives audio/mp4.
    const QString mimeType =
        suffix.toLower() == QStringLiteral("wav") ? QStringLiteral("audio/wav") : QStringLiteral("audio/mp4");
    setStatusText(uploadingText);
    // Each publish takes a new generation; applyUploadProgress and endPublish compare against it.
    const quint64 generation = ++m_publishGeneration;
    m_publishRunning = true;
    setUploadProgress(0.0);
    // For example "audio/<upper-case UUID without braces>.m4a"; the suffix keeps the file's own
    // case.
    const QString pathname = QStringLiteral("audio/") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') +
                             suffix;

    QPointer<HostingStore> self(this);
    // The upload reports from its own thread: the application object is taken here, not read there while
    // the application may be ending.
    QObject* const app = QCoreApplication::instance();
    // Called on the upload's thread. The report is queued to the application object's thread, and
    // the QPointer drops it if the store has been deleted by then.
    auto progress = [self, app, generation](double fraction) {
        QMetaObject::invokeMethod(
            app,
            [self, generation, fraction] {
                if (self) {
                    self->applyUploadProgress(generation, fraction);
                }
            },
            Qt::QueuedConnection);
    };

    return HostingAPI::uploadBlob(token, audioFilePath, mimeType, pathname, progress)
        .then(this,
              [this, token, show, title, notes, durationSec, chapters, size,
               mimeType](const QString& audioURL) {
                  setStatusText(publishingText);
                  QJsonArray chapterList;
                  // toJson throws for a chapter whose start is not finite; that fails the chain
                  // before the episode is created, and onFailed below reports it.
                  for (const auto& c : chapters) {
                      chapterList.append(c.toJson());
                  }
                  const QJsonObject body{{"title", title},
                                         {"notes", notes},
                                         {"audioURL", audioURL},
                                         {"bytes", std::max<qint64>(size, 1)},
                                         {"durationSec", durationSec},
                                         {"mimeType", mimeType},
                                         {"chapters", chapterList}};
                  return HostingAPI::request(QStringLiteral("shows/") + HostingAPI::segment(show.slug) +
                                                 QStringLiteral("/episodes"),
                                             "POST", token, body);
              })
        .unwrap()
        .then(this,
              [this, feedURL = show.feedURL](const QByteArray&) {
                  setStatusText(QString());
                  setPublishedFeedURL(feedURL);
                  // The list is refreshed so the show's episode count follows; endPublish runs
                  // only after that refresh.
                  return refreshShows();
              })
        .unwrap()
        .then(this, [this, generation] { endPublish(generation); })
        .onFailed(this, [this, generation](const std::exception& e) {
            // Reached on a failure of the upload, of the episode creation or of the chapter
            // conversion: the status text is cleared, the error published and the progress bar
            // ended for this generation.
            setStatusText(QString());
            publishError(asDomainError(e), operationFailedTitle);
            endPublish(generation);
        });
}
