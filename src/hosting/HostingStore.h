#pragma once

// The observable session with the hosting service: token, the user's shows, and the progress and outcome
// of the running operation. The hosting screens drive it; it never throws to them.
//
// Design note
// - Main thread only. Every operation returns a QFuture at once and is back on the main thread before it
//   changes a property; operations may overlap (isBusy is one flag, not a lock).
// - Every operation except signIn needs the token; without one it returns its empty result at once.
// - A failure is published as lastError (the error caught and its title); the app shell turns it into the
//   user-facing error when it shows it, and clears it when dismissed. Only the show-list refresh signs out,
//   and only on HTTP 401.
// - shows is written through to the cache file on every change.
// - Upload progress arrives on the network thread and is applied on the main thread only while the publish
//   that reported it is still running, so a late report never revives a finished progress bar.

#include "hosting/HostingAPI.h"
#include "hosting/HostingRecords.h"

#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

// A failure the store caught, with the title the user sees above it.
struct HostingFailure {
    QUuid id;
    DomainError error;
    QString title;
};

class HostingStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY sessionTokenChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(bool hasUploadProgress READ hasUploadProgress NOTIFY uploadProgressChanged)
    Q_PROPERTY(double uploadFraction READ uploadFraction NOTIFY uploadProgressChanged)
    Q_PROPERTY(bool hasLastError READ hasLastError NOTIFY lastErrorChanged)
    Q_PROPERTY(QString publishedFeedURL READ publishedFeedURLText NOTIFY publishedFeedURLChanged)
    Q_PROPERTY(bool isLoadingShows READ isLoadingShows NOTIFY isLoadingShowsChanged)

public:
    static inline const QString signInFailedTitle = QStringLiteral("サインインできませんでした");
    static inline const QString operationFailedTitle = QStringLiteral("処理に失敗しました");
    static inline const QString tokenNotSavedTitle = QStringLiteral("サインイン情報を保存できませんでした");
    static inline const QString importingText = QStringLiteral("フィードを読み込み中…");
    static inline const QString uploadingText = QStringLiteral("音声をアップロード中…");
    static inline const QString publishingText = QStringLiteral("エピソードを公開中…");

    // Token from the keychain; with a token, the show list from the cache (written back at once).
    explicit HostingStore(QObject* parent = nullptr);

    const std::optional<QString>& sessionToken() const { return m_sessionToken; }
    bool isSignedIn() const { return m_sessionToken.has_value(); }
    const QList<RemoteShowSummary>& shows() const { return m_shows; }
    // Replaces the list and writes it to the cache.
    void setShows(const QList<RemoteShowSummary>& shows);
    bool isBusy() const { return m_isBusy; }
    const QString& statusText() const { return m_statusText; }
    const std::optional<double>& uploadProgress() const { return m_uploadProgress; }
    bool hasUploadProgress() const { return m_uploadProgress.has_value(); }
    double uploadFraction() const { return m_uploadProgress.value_or(0.0); }
    const std::optional<HostingFailure>& lastError() const { return m_lastError; }
    bool hasLastError() const { return m_lastError.has_value(); }
    // For the screen that showed the error, once dismissed.
    void clearLastError();
    const std::optional<QString>& publishedFeedURL() const { return m_publishedFeedURL; }
    QString publishedFeedURLText() const { return m_publishedFeedURL.value_or(QString()); }
    bool isLoadingShows() const { return m_isLoadingShows; }

    // Whether the user consented to the partner listing (read after creating a show). The app shell
    // installs its consent reader; until then the Boolean preference "rssListingConsent" is read.
    void setListingConsentProvider(std::function<bool()> provider) { m_listingConsent = std::move(provider); }

    // ---- Session and list ----
    QFuture<void> signIn(const QString& identityToken);
    void signOut();
    QFuture<void> refreshShows();

    // ---- Show management ----
    QFuture<bool> join(const QString& code);
    QFuture<void> setOptIn(const RemoteShowSummary& show, bool optIn);
    QFuture<std::optional<RemoteShowSummary>> importShow(const QString& rssURL, const QString& slug);
    QFuture<std::optional<RemoteShowSummary>> createShow(const QString& slug, const QString& title,
                                                         const QString& description, const QString& author);
    QFuture<bool> updateShow(const QString& slug, const QJsonObject& patch);
    QFuture<std::optional<RemoteShowDetail>> showDetail(const QString& slug);
    QFuture<std::optional<QString>> uploadArtwork(const QString& filePath, const QString& mimeType);
    QFuture<QList<RemoteEpisode>> episodes(const QString& slug);
    QFuture<bool> deleteEpisode(const QString& slug, const QString& episodeID);
    QFuture<std::optional<QString>> createInvite(const QString& slug);
    QFuture<QStringList> members(const QString& slug);
    QFuture<bool> removeMember(const QString& slug, const QString& memberSub);

    // ---- Publishing ----
    QFuture<void> publish(const QString& audioFilePath, const RemoteShowSummary& show, const QString& title,
                          const QString& notes, double durationSec, const QList<HostingChapter>& chapters);

signals:
    void sessionTokenChanged();
    void showsChanged();
    void isBusyChanged();
    void statusTextChanged();
    void uploadProgressChanged();
    void lastErrorChanged();
    void publishedFeedURLChanged();
    void isLoadingShowsChanged();

private:
    void setSessionToken(const std::optional<QString>& token);
    void setBusy(bool busy);
    void setStatusText(const QString& text);
    void setUploadProgress(const std::optional<double>& progress);
    void setPublishedFeedURL(const std::optional<QString>& url);
    void setLoadingShows(bool loading);
    void publishError(const DomainError& error, const QString& title);
    void applyUploadProgress(quint64 publishGeneration, double fraction);
    void endPublish(quint64 publishGeneration);

    // Runs `call`, then `onSuccess` on the main thread, or publishes the failure (unless `publish` is false),
    // runs `onFailure` and yields its result.
    template <class T, class Success, class Failure>
    auto handle(QFuture<T> call, Success onSuccess, Failure onFailure, const QString& title,
                bool publish = true);

    std::optional<QString> m_sessionToken;
    QList<RemoteShowSummary> m_shows;
    bool m_isBusy = false;
    QString m_statusText;
    std::optional<double> m_uploadProgress;
    std::optional<HostingFailure> m_lastError;
    std::optional<QString> m_publishedFeedURL;
    bool m_isLoadingShows = false;

    std::function<bool()> m_listingConsent;
    // Which publish may still move the progress bar; a new publish or its end makes older reports stale.
    quint64 m_publishGeneration = 0;
    bool m_publishRunning = false;
};
