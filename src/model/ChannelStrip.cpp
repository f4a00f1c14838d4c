/*
 * Builds the fallback strip list for a channel count and converts strips to and from JSON.
 * fromJson needs only index and name; every other setting keeps a new strip's value when its key
 * is absent. denoiseAmount stays absent unless it is stored, and toJson matches this by writing it
 * only when present.
 */
#include "model/ChannelStrip.h"

#include "model/JsonCodec.h"

QList<ChannelStrip> ChannelStrip::defaultStrips(int channelCount) {
    QList<ChannelStrip> strips;
    for (int i = 0; i < channelCount; ++i) {
        ChannelStrip s;
        s.index = i;
        // For example, with 12 channels, indices 0–3 become Mic 1–4, indices 4–9 become CH 5 to CH
        // 10 (muted), and indices 10 and 11 become Main L and Main R, panned hard left and right
        // and muted.
        if (channelCount == 2) {
            s.name = i == 0 ? QStringLiteral("L") : QStringLiteral("R");
            s.pan = i == 0 ? -1.0 : 1.0;
        } else if (channelCount == 12) {
            if (i < 4) {
                s.name = QStringLiteral("Mic %1").arg(i + 1);
            } else if (i < 10) {
                s.name = QStringLiteral("CH %1").arg(i + 1);
                s.isMuted = true;
            } else {
                s.name = i == 10 ? QStringLiteral("Main L") : QStringLiteral("Main R");
                s.pan = i == 10 ? -1.0 : 1.0;
                s.isMuted = true;
            }
        } else {
            // Any other count, such as 1 or 8, names the strips CH 1 upward, centred and unmuted.
            s.name = QStringLiteral("CH %1").arg(i + 1);
        }
        strips.append(s);
    }
    return strips;
}

ChannelStrip ChannelStrip::fromJson(const JsonObjectReader& r) {
    ChannelStrip s;
    s.index = r.required<int>(u"index");
    s.name = r.required<QString>(u"name");
    r.update(u"trim", s.trim);
    r.update(u"gain", s.gain);
    r.update(u"pan", s.pan);
    r.update(u"isMuted", s.isMuted);
    r.update(u"isSolo", s.isSolo);
    r.update(u"eqBass", s.eqBass);
    r.update(u"eqMid", s.eqMid);
    r.update(u"eqTreble", s.eqTreble);
    s.denoiseAmount = r.optional<double>(u"denoiseAmount");
    return s;
}

void ChannelStrip::toJson(JsonObjectWriter& w) const {
    w.set(u"index", index);
    w.set(u"name", name);
    w.set(u"trim", trim);
    w.set(u"gain", gain);
    w.set(u"pan", pan);
    w.set(u"isMuted", isMuted);
    w.set(u"isSolo", isSolo);
    w.set(u"eqBass", eqBass);
    w.set(u"eqMid", eqMid);
    w.set(u"eqTreble", eqTreble);
    w.setIfPresent(u"denoiseAmount", denoiseAmount);
}
