#pragma once

// A voice print: which of the 513 spectral bins (SpectralFrames) carry a registered person's voice.
//
// Local form (the list under the preference "voiceProfiles"): {"createdAt": seconds since
// 2001-01-01 00:00:00 UTC, "id": upper-case UUID, "name", "weights": [numbers]}, every key required.
// Server form (the hosting account's "me/voices"): the same keys with "createdAt" as an ISO 8601 date-time
// in UTC without fractional seconds ("2026-12-16T09:30:00Z").

#include "model/JsonCodec.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

struct VoiceProfile {
    QUuid id;
    QString name;
    QList<float> weights;
    QDateTime createdAt;

    // Throws JsonDecodingError (all four keys required).
    static VoiceProfile fromJson(const JsonValue& object);
    // Throws JsonEncodingError for a weight that is not finite.
    JsonValue toJson() const;

    // None when "id" is not a UUID string, "name" is not a string, or no weight is a number (elements that
    // are not numbers are skipped). A missing or unreadable "createdAt" gives the current time.
    static std::optional<VoiceProfile> fromServer(const QJsonObject& object);
    QJsonObject serverDict() const;

    // A name as entered, without the leading and trailing blanks (Unicode space separators, the ideographic
    // space included, and tab; line breaks stay).
    static QString trimmedName(const QString& name);

    friend bool operator==(const VoiceProfile&, const VoiceProfile&) = default;
};

namespace VoiceProfileDates {
// Seconds since 2001-01-01 00:00:00 UTC, as the local form stores them.
double toReferenceSeconds(const QDateTime& date);
QDateTime fromReferenceSeconds(double seconds);
} // namespace VoiceProfileDates

// Builds the 513 weights of a print from a recorded sample.
namespace VoiceProfileBuilder {
// The weights of the first channel of `path`: the mean spectrum of its voiced frames (energy at least 1.2 ×
// the median; all frames when none is), each bin √(min(mean ÷ peak, 1)). None when the file cannot be
// opened, holds fewer than 1024 frames or is silent. A read failure part-way analyses what was read.
// CPU-bound: call it off the main thread.
std::optional<QList<float>> build(const QString& path);
} // namespace VoiceProfileBuilder
