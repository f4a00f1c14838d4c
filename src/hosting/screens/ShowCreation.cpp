/*
 * Chains a check onto HostingStore::createShow. When the user has not consented and the listed
 * show is still opted in, it sends setOptIn(false) once more. It then returns the created show
 * only if the store's list shows it opted out.
 */
#include "hosting/screens/ShowCreation.h"

#include "hosting/HostingStore.h"

#include <QPointer>

namespace {

using Result = std::optional<RemoteShowSummary>;

std::optional<RemoteShowSummary> listed(const HostingStore* store, const QString& slug) {
    for (const auto& s : store->shows()) {
        if (s.slug == slug) {
            return s;
        }
    }
    return std::nullopt;
}

} // namespace

namespace ShowCreation {

QFuture<Result> create(HostingStore* store, const QString& slug, const QString& title,
                       const QString& description, const QString& author, bool listingConsent) {
    QPointer<HostingStore> guard(store);
    return store->createShow(slug, title, description, author)
        .then(store,
              [guard, listingConsent](const Result& created) -> QFuture<Result> {
                  // No check is needed when creation failed, consent was given or the store is
                  // gone.
                  if (!created || listingConsent || !guard) {
                      return QtFuture::makeReadyFuture(created);
                  }
                  const auto entry = listed(guard, created->slug);
                  // A listed entry that is already off means the store's correction took.
                  if (entry && !entry->radioVelmarOptIn) {
                      return QtFuture::makeReadyFuture(created);
                  }
                  // The store's correction did not take: once more, then judge by the list.
                  const auto failureBefore = guard->lastError() ? guard->lastError()->id : QUuid();
                  // The retry sends the listed copy when there is one, else the created show. The
                  // failure id taken just before lets only that earlier card be cleared.
                  return guard->setOptIn(entry.value_or(*created), false)
                      .then(guard.data(), [guard, created, failureBefore]() -> Result {
                          const auto again = listed(guard, created->slug);
                          // Not listed, or still opted in: the creation counts as failed.
                          if (!again || again->radioVelmarOptIn) {
                              return std::nullopt;
                          }
                          // The earlier failure was mended: its card would only mislead.
                          if (guard->lastError() && guard->lastError()->id == failureBefore) {
                              guard->clearLastError();
                          }
                          return created;
                      });
              })
        .unwrap();
}

} // namespace ShowCreation
