/*
 * Converts voice profiles between two JSON forms and builds a profile's per-bin weights from an
 * audio file. The document-model form stores the creation time as seconds from a fixed reference
 * instant and stores weights as their shortest decimals. The server form uses a text timestamp and
 * drops malformed weight entries. The builder reads the first channel and cuts it into
 * SpectralFrames frames. It averages the magnitudes of frames whose energy reaches 1.2 times the
 * median, then scales the average to its peak and takes the square root.
 */
#include "audio/VoiceProfile.h"

#include "audio/AudioFileReader.h"
#include "audio/SpectralFrames.h"
#include "model/JsonCodec.h"

#include <QJsonArray>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace {

// A function-local static that is built once on first use; both date conversions measure from it.
const QDateTime& referenceDate() {
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

// The double that prints as the float's shortest decimal form, so 0.8f is stored as 0.8.
double shortestDouble(float value) {
    if (!std::isfinite(value)) {
        return double(value);
    }
    char text[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same float.
    // Parsing that text as a double gives 0.8 rather than 0.800000011920929.
    const auto written = std::to_chars(text, text + sizeof text, value);
    // Preset to the widened float, so a failed parse leaves that value.
    double result = double(value);
    std::from_chars(text, written.ptr, result);
    return result;
}

bool isBlank(QChar c) {
    // Tab has a control category, not Separator_Space, so it is tested on its own.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

namespace VoiceProfileDates {

double toReferenceSeconds(const QDateTime& date) {
    // msecsTo counts whole milliseconds, so any finer part is lost; dates before the reference
    // give negative seconds.
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

QDateTime fromReferenceSeconds(double seconds) {
    // Rounds to the nearest millisecond.
    return referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
}

} // namespace VoiceProfileDates

VoiceProfile VoiceProfile::fromJson(const JsonValue& value) {
    const JsonPath& root = JsonPath::root();
    if (value.type() != JsonValue::Type::object) {
        JsonDetail::throwType(root, "オブジェクト");
    }
    // A missing or null key raises the missing error and a wrong type raises the type error, both
    // at that key's path. A number is accepted through isNumber() instead of an exact type tag.
    const auto member = [&](const char16_t* key, JsonValue::Type type,
                            const char* expected) -> const JsonValue& {
        const JsonValue* v = value.find(QStringView(key));
        if (!v || v->isNull()) {
            JsonDetail::throwMissing(JsonPath(root, QStringView(key)));
        }
        const bool ok = type == JsonValue::Type::number ? v->isNumber() : v->type() == type;
        if (!ok) {
            JsonDetail::throwType(JsonPath(root, QStringView(key)), expected);
        }
        return *v;
    };
    VoiceProfile p;
    const QString idText = member(u"id", JsonValue::Type::string, "文字列").toString();
    const auto id = jsonUuidFromText(idText);
    if (!id) {
        JsonDetail::throwInvalid(JsonPath(root, QStringView(u"id")), idText);
    }
    p.id = *id;
    p.name = member(u"name", JsonValue::Type::string, "文字列").toString();
    // A single non-number element rejects the whole profile; an empty array is accepted here,
    // unlike in fromServer.
    for (const JsonValue& w : member(u"weights", JsonValue::Type::array, "配列").toArray()) {
        if (!w.isNumber()) {
            JsonDetail::throwType(JsonPath(root, QStringView(u"weights")), "数値");
        }
        p.weights.append(float(w.toDouble()));
    }
    p.createdAt = VoiceProfileDates::fromReferenceSeconds(
        member(u"createdAt", JsonValue::Type::number, "数値").toDouble());
    return p;
}

JsonValue VoiceProfile::toJson() const {
    JsonArray w;
    w.reserve(size_t(weights.size()));
    for (float v : weights) {
        // A non-finite weight has no JSON number, so encoding fails with an error that names the
        // field.
        if (!std::isfinite(v)) {
            throw JsonEncodingError(QStringLiteral("weights"));
        }
        w.emplace_back(shortestDouble(v));
    }
    JsonObject o;
    // Members are pushed in the fixed order createdAt, id, name, weights.
    o.push_back({QStringLiteral("createdAt"), JsonValue(VoiceProfileDates::toReferenceSeconds(createdAt))});
    o.push_back({QStringLiteral("id"), JsonValue(jsonUuidText(id))});
    o.push_back({QStringLiteral("name"), JsonValue(name)});
    o.push_back({QStringLiteral("weights"), JsonValue(std::move(w))});
    return JsonValue(std::move(o));
}

std::optional<VoiceProfile> VoiceProfile::fromServer(const QJsonObject& object) {
    const QJsonValue idValue = object.value(QStringLiteral("id"));
    const QJsonValue nameValue = object.value(QStringLiteral("name"));
    if (!idValue.isString() || !nameValue.isString()) {
        return std::nullopt;
    }
    const auto id = jsonUuidFromText(idValue.toString());
    if (!id) {
        return std::nullopt;
    }
    VoiceProfile p;
    p.id = *id;
    p.name = nameValue.toString();
    for (const QJsonValue& w : object.value(QStringLiteral("weights")).toArray()) {
        // Non-number entries are skipped silently. The profile is refused only when no weight is
        // left, which includes a missing weights key.
        if (w.isDouble()) {
            p.weights.append(float(w.toDouble()));
        }
    }
    if (p.weights.isEmpty()) {
        return std::nullopt;
    }
    const QDateTime date =
        QDateTime::fromString(object.value(QStringLiteral("createdAt")).toString(), Qt::ISODate);
    // A missing or unparsable date falls back to the current time.
    p.createdAt = date.isValid() ? date.toUTC() : QDateTime::currentDateTimeUtc();
    return p;
}

QJsonObject VoiceProfile::serverDict() const {
    QJsonArray w;
    for (float v : weights) {
        w.append(double(v));
    }
    // The timestamp format has whole seconds, so a round trip through this form drops
    // milliseconds.
    return QJsonObject{
        {QStringLiteral("id"), jsonUuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("weights"), w},
        {QStringLiteral("createdAt"), createdAt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))},
    };
}

QString VoiceProfile::trimmedName(const QString& name) {
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && isBlank(name[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(name[end - 1])) {
        --end;
    }
    return name.mid(begin, end - begin);
}

namespace VoiceProfileBuilder {

std::optional<QList<float>> build(const QString& path) {
    constexpr int frameLength = SpectralFrames::frameLength;
    constexpr int bins = SpectralFrames::binCount;
    std::vector<float> samples;
    try {
        AudioFileReader reader(path);
        const int64_t total = reader.frameCount();
        const int channels = reader.channelCount();
        // A file shorter than one frame could give no frame at all.
        if (total < frameLength || channels < 1) {
            return std::nullopt;
        }
        // The header's length is only a claim: room grows with what is really read, from at most ten
        // minutes set aside at the start.
        samples.reserve(size_t(std::min<int64_t>(total, int64_t(reader.sampleRate() * 600) + 65536)));
        // Reads in pieces of 65536 frames and keeps only channel 0; other channels are ignored.
        AudioBuffer piece(channels, 65536);
        try {
            while (int64_t(samples.size()) < total) {
                const int64_t got =
                    reader.read(piece, std::min<int64_t>(65536, total - int64_t(samples.size())));
                // A short file or a failed read ends the loop early, so fewer than total samples
                // may be analysed.
                if (got <= 0) {
                    break;
                }
                samples.insert(samples.end(), piece.channel(0), piece.channel(0) + got);
            }
        } catch (const std::exception&) {
            // A failure part-way: what was read is analysed.
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // For example, 44100 samples give (44100 − 1024) / 256 + 1 = 169 frames.
    const int64_t frameCount = SpectralFrames::frameCount(int64_t(samples.size()));
    if (frameCount < 1) {
        return std::nullopt;
    }
    std::optional<SpectralFrames> frames;
    try {
        // The SpectralFrames constructor throws when the FFT cannot be set up.
        frames.emplace();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::vector<float> energies(static_cast<size_t>(frameCount));
    std::vector<std::array<float, bins>> spectra(static_cast<size_t>(frameCount));
    for (int64_t f = 0; f < frameCount; ++f) {
        const float* frame = samples.data() + f * SpectralFrames::hop;
        energies[size_t(f)] = frames->energy(frame);
        frames->magnitudes(frame, spectra[size_t(f)].data());
    }
    std::vector<float> sorted = energies;
    std::sort(sorted.begin(), sorted.end());
    // sorted[size / 2] is the upper median. With energies 1, 2, 3 and 4, the threshold is 3.6, so
    // only the frame of energy 4 counts as voiced.
    const float threshold = 1.2f * sorted[sorted.size() / 2];

    std::array<double, bins> sum{};
    int64_t voiced = 0;
    for (int64_t f = 0; f < frameCount; ++f) {
        if (energies[size_t(f)] >= threshold) {
            for (int k = 0; k < bins; ++k) {
                sum[size_t(k)] += spectra[size_t(f)][size_t(k)];
            }
            ++voiced;
        }
    }
    // When no frame reaches the threshold, every frame is averaged instead.
    if (voiced == 0) {
        for (const auto& s : spectra) {
            for (int k = 0; k < bins; ++k) {
                sum[size_t(k)] += s[size_t(k)];
            }
        }
        voiced = frameCount;
    }
    double peak = 0;
    for (double& v : sum) {
        v /= double(voiced);
        peak = std::max(peak, v);
    }
    // The negated comparison also rejects a NaN peak; a silent file gives no profile.
    if (!(peak > 1e-9)) {
        return std::nullopt;
    }
    QList<float> weights;
    weights.reserve(bins);
    for (double v : sum) {
        // Each weight lies in [0, 1] and the peak bin gets 1. The square root lifts weak bins, so
        // a ratio of 0.25 becomes 0.5. min() keeps rounding from pushing a ratio past 1.
        weights.append(float(std::sqrt(std::min(v / peak, 1.0))));
    }
    return weights;
}

} // namespace VoiceProfileBuilder
