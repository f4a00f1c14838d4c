// The hosting service's JSON records: any reply body fails with the service's JSON error or reads to a
// record (or, for an array, a list of shows or episodes) that writes out and reads back equal.

#include "FuzzSupport.h"
#include "hosting/HostingErrors.h"
#include "hosting/HostingJson.h"
#include "hosting/HostingRecords.h"
#include "hosting/LiveRecords.h"

#include <QJsonDocument>

namespace {

// Reads the object as Record, and a DomainError at that point is an accepted outcome. Once a
// record has read, though, writing it, reading its compact text back and comparing the two must
// all succeed, and any failure along the way stops the run.
template <class Record> void roundTrip(const QJsonObject& object) {
    Record record;
    try {
        record = Record::fromJson(object);
    } catch (const DomainError&) {
        return; // a clear error: fine
    }
    QJsonObject written;
    try {
        written = record.toJson();
    } catch (const DomainError& e) {
        FuzzSupport::fail("a record that read cannot be written", errorText(e));
    }
    // Through the wire form, as a cache or a request would carry it.
    const QByteArray text = QJsonDocument(written).toJson(QJsonDocument::Compact);
    // The record is read again from the compact bytes, not from the QJsonObject in memory. That
    // way the written form goes through the same HostingJson parser that a reply body goes
    // through.
    Record again;
    try {
        again = Record::fromJson(HostingJson::parseObject(text));
    } catch (const DomainError& e) {
        FuzzSupport::fail("a written record does not read",
                          errorText(e) + QStringLiteral(" ") + QString::fromUtf8(text));
    }
    // The requires-expression picks the check at compile time. Records with operator== are
    // compared directly; the others are compared by their written objects, so a field that toJson
    // leaves out goes unchecked for them.
    if constexpr (requires { again == record; }) {
        FUZZ_CHECK(again == record, QString::fromUtf8(text));
    } else {
        FUZZ_CHECK(again.toJson() == written, QString::fromUtf8(text));
    }
}

// Works like roundTrip but for listFromJson, and each entry is compared through its toJson output.
template <class Record> void roundTripList(const QJsonArray& array) {
    QList<Record> list;
    try {
        list = Record::listFromJson(array);
    } catch (const DomainError&) {
        return; // a clear error: fine
    }
    QJsonArray written;
    try {
        for (const Record& record : list) {
            written.append(record.toJson());
        }
    } catch (const DomainError& e) {
        FuzzSupport::fail("a list that read cannot be written", errorText(e));
    }
    const QByteArray text = QJsonDocument(written).toJson(QJsonDocument::Compact);
    QList<Record> again;
    try {
        again = Record::listFromJson(HostingJson::parse(text).toArray());
    } catch (const DomainError& e) {
        FuzzSupport::fail("a written list does not read",
                          errorText(e) + QStringLiteral(" ") + QString::fromUtf8(text));
    }
    // The sizes are checked first so that the loop below never indexes past the end of again.
    FUZZ_CHECK(again.size() == list.size(), QString::fromUtf8(text));
    for (qsizetype i = 0; i < list.size(); ++i) {
        FUZZ_CHECK(again[i].toJson() == list[i].toJson(), QString::fromUtf8(text));
    }
}

} // namespace

// The body is parsed once as a generic value. An array goes only through the two list readers and
// then returns. Anything else is read again by parseObject, whose error is checked in the same
// way.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const QByteArray body = FuzzSupport::bytes(data, size).toByteArray();
    try {
        const QJsonValue top = HostingJson::parse(body);
        if (top.isArray()) {
            roundTripList<RemoteShowSummary>(top.toArray());
            roundTripList<RemoteEpisode>(top.toArray());
            return 0;
        }
    } catch (const DomainError& e) {
        // Whatever the parse error, it must carry a non-empty text.
        FUZZ_CHECK(!errorText(e).isEmpty());
        return 0;
    }
    QJsonObject object;
    try {
        object = HostingJson::parseObject(body);
    } catch (const DomainError& e) {
        FUZZ_CHECK(!errorText(e).isEmpty());
        return 0;
    }
    // All thirteen record types are tried on the same object. A type that rejects it returns
    // quietly, so one object can round-trip as several types.
    roundTrip<RemoteShowSummary>(object);
    roundTrip<RemoteShowDetail>(object);
    roundTrip<RemoteEpisode>(object);
    roundTrip<HostingChapter>(object);
    roundTrip<RemoteUserInfo>(object);
    roundTrip<CloudTranscription>(object);
    roundTrip<BroadcasterProfile>(object);
    roundTrip<LiveSlot>(object);
    roundTrip<LiveSlotsResponse>(object);
    roundTrip<LiveOnboardingResponse>(object);
    roundTrip<StreamerCred>(object);
    roundTrip<LiveReservation>(object);
    roundTrip<LiveReservationsResponse>(object);
    return 0;
}
