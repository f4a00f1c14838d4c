/*
 * Works out where a focus crop sits at a given time, and reads and writes focus regions and
 * face-track keyframes as JSON. rectAt asks center for the interpolated face position and places a
 * crop of the stored size around it, pushed back inside the unit picture. Without a non-empty
 * track it returns the stored rect unchanged.
 */
#include "model/FocusRegion.h"

#include "model/JsonCodec.h"

QPointF FocusRegion::center(const QList<FocusKeyframe>& track, double t) {
    if (track.isEmpty()) {
        return QPointF(0.5, 0.5);
    }
    const FocusKeyframe& first = track.first();
    const FocusKeyframe& last = track.last();
    if (t <= first.t) {
        return QPointF(first.x, first.y);
    }
    if (last.t <= t) {
        return QPointF(last.x, last.y);
    }
    // Because t lies strictly between the first and last keyframe times, this stops at the first
    // keyframe at or after t, never past the last one. With keyframes at 0, 2 and 4 and t = 3, it
    // stops at i = 2, so f = 0.5 between 2 and 4.
    qsizetype i = 1;
    while (i < track.size() - 1 && !(t <= track[i].t)) {
        ++i;
    }
    const FocusKeyframe& a = track[i - 1];
    const FocusKeyframe& b = track[i];
    double span = b.t - a.t;
    // Keeps the divisor positive, so keyframes that share a time still give a finite f.
    if (span <= 0.001) {
        span = 0.001;
    }
    const double f = (t - a.t) / span;
    return QPointF(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f);
}

NormRect FocusRegion::rectAt(double t) const {
    if (!faceTrack || faceTrack->isEmpty()) {
        return rect;
    }
    const QPointF c = center(*faceTrack, t);
    const double w = rect.w;
    const double h = rect.h;
    // Each axis is clamped to [0, 1 − size]. Example: width 0.4 with the face at x 0.9 gives 0.7,
    // which is pulled back to 0.6.
    double x = c.x() - w / 2;
    if (x <= 0) {
        x = 0;
    }
    if (x > 1 - w) {
        x = 1 - w;
    }
    double y = c.y() - h / 2;
    if (y <= 0) {
        y = 0;
    }
    if (y > 1 - h) {
        y = 1 - h;
    }
    return NormRect{x, y, w, h};
}

FocusRegion FocusRegion::fromJson(const JsonObjectReader& r) {
    FocusRegion f;
    // A record with no id gets a fresh one through idOrNew. The other fields go through update or
    // optional.
    f.id = r.idOrNew(u"id");
    r.update(u"name", f.name);
    r.update(u"rect", f.rect);
    f.speaker = r.optional<QString>(u"speaker");
    f.videoTrackID = r.optional<QUuid>(u"videoTrackID");
    r.update(u"shape", f.shape);
    f.faceTrack = r.optional<QList<FocusKeyframe>>(u"faceTrack");
    return f;
}

void FocusRegion::toJson(JsonObjectWriter& w) const {
    w.set(u"id", id);
    w.set(u"name", name);
    w.set(u"rect", rect);
    w.setIfPresent(u"speaker", speaker);
    w.setIfPresent(u"videoTrackID", videoTrackID);
    w.set(u"shape", shape);
    w.setIfPresent(u"faceTrack", faceTrack);
}

// Every field is read with required; none falls back to the defaults in the struct.
FocusKeyframe FocusKeyframe::fromJson(const JsonObjectReader& r) {
    return FocusKeyframe{r.required<double>(u"t"), r.required<double>(u"x"), r.required<double>(u"y")};
}

void FocusKeyframe::toJson(JsonObjectWriter& w) const {
    w.set(u"t", t);
    w.set(u"x", x);
    w.set(u"y", y);
}
