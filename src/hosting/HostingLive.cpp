/*
 * Calls the live-slot and reservation endpoints of the hosting service. Each function sends one
 * request with the session token through HostingAPI::request and, in a continuation, parses the
 * reply body into its record with HostingJson. liveBook alone uses requestRaw and reads the HTTP
 * status itself, so every reply to a booking ends as a LiveBookResult.
 */
#include "hosting/HostingAPI.h"
#include "hosting/HostingJson.h"

#include <QJsonDocument>

namespace HostingAPI {

namespace {

// The id goes through segment() before it is joined to the path; the same path serves cancelling
// (DELETE) and the go-live info (GET).
QString reservationPath(const QString& id) {
    return QStringLiteral("live/reservations/") + segment(id);
}

} // namespace

QFuture<LiveSlotsResponse> liveSlots(const QString& token) {
    return request("live/slots", "GET", token).then([](const QByteArray& body) {
        return LiveSlotsResponse::fromJson(HostingJson::parseRecordObject(body));
    });
}

QFuture<LiveReservationsResponse> liveReservations(const QString& token) {
    return request("live/reservations", "GET", token).then([](const QByteArray& body) {
        return LiveReservationsResponse::fromJson(HostingJson::parseRecordObject(body));
    });
}

QFuture<LiveOnboardingResponse> liveOnboarding(const QString& token) {
    return request("live/onboarding", "GET", token).then([](const QByteArray& body) {
        return LiveOnboardingResponse::fromJson(HostingJson::parseRecordObject(body));
    });
}

QFuture<BroadcasterProfile> liveApplyOnboarding(const QString& token, const QString& displayName) {
    return request("live/onboarding", "POST", token,
                   QJsonObject{{"displayName", displayName}, {"agreeGuidelines", true}})
        .then([](const QByteArray& body) {
            return BroadcasterProfile::fromJson(
                HostingJson::requireObject(HostingJson::parseRecordObject(body), "broadcaster"));
        });
}

QFuture<LiveBookResult> liveBook(const QString& token, const QString& slotStartUTC,
                                 const std::optional<QString>& title, const std::optional<QString>& note,
                                 const std::optional<QString>& showSlug) {
    // slotStartUTC is always sent; title, note and showSlug are added only when given, so an
    // absent one is left out rather than sent as null.
    QJsonObject body{{"slotStartUTC", slotStartUTC}};
    if (title) {
        body.insert("title", *title);
    }
    if (note) {
        body.insert("note", *note);
    }
    if (showSlug) {
        body.insert("showSlug", *showSlug);
    }
    // requestRaw yields the status together with the body, so the outcome of a booking is decided
    // from the status here.
    return requestRaw("live/reservations", "POST", token, body).then([](const RawReply& reply) {
        if (reply.status == 201) {
            const QJsonObject o = HostingJson::parseRecordObject(reply.body);
            return LiveBookResult::created(
                LiveReservation::fromJson(HostingJson::requireObject(o, "reservation")));
        }
        // Any status other than 201 is read as a refusal; its body, when it is a JSON object, may
        // carry a code or a message.
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &error);
        if (error.error == QJsonParseError::NoError && doc.isObject()) {
            const QJsonObject o = doc.object();
            const QJsonValue code = o.value("code");
            // The prefix test is case-sensitive: a code of "onboarding_pending" gives
            // needsOnboarding(true), and any other code starting with "onboarding" gives
            // needsOnboarding(false).
            if (code.isString() &&
                code.toString().startsWith(QStringLiteral("onboarding"), Qt::CaseSensitive)) {
                return LiveBookResult::needsOnboarding(code.toString() ==
                                                       QStringLiteral("onboarding_pending"));
            }
            if (o.value("message").isString()) {
                return LiveBookResult::rejected(o.value("message").toString());
            }
        }
        // A body that is not a JSON object, or that has neither such a code nor a string message,
        // gets its text from errorMessage.
        return LiveBookResult::rejected(errorMessage(reply.body));
    });
}

QFuture<void> liveCancel(const QString& token, const QString& id) {
    // The reply body is dropped; the future finishes when the request does.
    return request(reservationPath(id), "DELETE", token).then([](const QByteArray&) {});
}

QFuture<LiveGoLiveInfo> liveGoLiveInfo(const QString& token, const QString& id) {
    return request(reservationPath(id), "GET", token).then([](const QByteArray& body) {
        return LiveGoLiveInfo::fromJson(HostingJson::parseRecordObject(body));
    });
}

} // namespace HostingAPI
