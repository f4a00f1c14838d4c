/*
 * Derives the output numbers from the chosen options and converts the options to and from JSON.
 * outputSize scales the aspect's 1080p base size by the resolution factor. videoBitrate multiplies
 * the quality, resolution and codec factors, and estimatedBytes adds the audio rate and turns bits
 * per second over a duration into bytes.
 */
#include "model/VideoExportOptions.h"

#include "model/JsonCodec.h"

#include <cmath>
#include <limits>

namespace {

// A value outside the enum falls back to the 1080p factor, as the other tables below fall back to
// their middle entries.
double sizeFactor(VideoExportOptions::Resolution r) {
    switch (r) {
    case VideoExportOptions::Resolution::p720:
        return 2.0 / 3.0;
    case VideoExportOptions::Resolution::p1080:
        return 1.0;
    case VideoExportOptions::Resolution::p2160:
        return 2.0;
    }
    return 1.0;
}

double baseBitrate(VideoExportOptions::Resolution r) {
    switch (r) {
    case VideoExportOptions::Resolution::p720:
        return 2500000;
    case VideoExportOptions::Resolution::p1080:
        return 5000000;
    case VideoExportOptions::Resolution::p2160:
        return 20000000;
    }
    return 5000000;
}

double qualityFactor(VideoExportOptions::Quality q) {
    switch (q) {
    case VideoExportOptions::Quality::light:
        return 0.6;
    case VideoExportOptions::Quality::standard:
        return 1.0;
    case VideoExportOptions::Quality::high:
        return 1.6;
    }
    return 1.0;
}

// Examples: 1920 × 2/3 rounds to 1280 and 1080 × 2/3 to 720; an odd result such as 721 drops to
// 720, and anything below 2 becomes 2.
double evenSide(double base, double factor) {
    const qint64 n = qint64(std::round(base * factor)); // halves away from zero
    return double(n < 2 ? 2 : n / 2 * 2);
}

} // namespace

QSizeF VideoExportOptions::outputSize() const {
    double w = 1920, h = 1080;
    switch (aspect) {
    case Aspect::landscape:
        break;
    case Aspect::portrait:
        w = 1080;
        h = 1920;
        break;
    case Aspect::square:
        w = 1080;
        h = 1080;
        break;
    }
    const double f = sizeFactor(resolution);
    return QSizeF(evenSide(w, f), evenSide(h, f));
}

// Example: high quality, 2160p and hevc give 1.6 × 20000000 × 0.6 = 19200000; light quality, 720p
// and h264 give 1500000.
qint64 VideoExportOptions::videoBitrate() const {
    const double codecFactor = codec == Codec::hevc ? 0.6 : 1.0;
    return qint64(qualityFactor(quality) * baseBitrate(resolution) * codecFactor);
}

qint64 VideoExportOptions::audioBitrate(AudioQuality audio) {
    return audio == AudioQuality::high ? 256000 : 128000;
}

qint64 VideoExportOptions::estimatedBytes(double durationSeconds) const {
    const qint64 total = videoBitrate() + audioBitrate(audio);
    // Multiplying by 0.125 converts bits to bytes. Example: 60 s at standard 1080p h264 with
    // standard audio gives 5128000 × 60 / 8 = 38460000.
    const double bytes = durationSeconds * double(total) * 0.125;
    // Not finite or beyond the range: nothing sensible to estimate.
    if (!(bytes > 0)) {
        return 0;
    }
    // This constant rounds to 2^63 as a double, so every value the cast could not hold is caught.
    if (bytes >= 9223372036854775807.0) {
        return std::numeric_limits<qint64>::max();
    }
    return qint64(bytes);
}

VideoExportOptions VideoExportOptions::fromJson(const JsonObjectReader& r) {
    VideoExportOptions o;
    r.update(u"aspect", o.aspect);
    r.update(u"layout", o.layout);
    r.update(u"captions", o.captions);
    r.update(u"resolution", o.resolution);
    r.update(u"quality", o.quality);
    r.update(u"audio", o.audio);
    r.update(u"codec", o.codec);
    return o;
}

void VideoExportOptions::toJson(JsonObjectWriter& w) const {
    w.set(u"aspect", aspect);
    w.set(u"layout", layout);
    w.set(u"captions", captions);
    w.set(u"resolution", resolution);
    w.set(u"quality", quality);
    w.set(u"audio", audio);
    w.set(u"codec", codec);
}
