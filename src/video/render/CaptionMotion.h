#pragma once

// The timing curves of caption motion: the exit fade, the band's reveal, the per-character reveals, the
// motion of emphasis words, the idle wiggle and the spoken part of a karaoke word. Pure functions of time,
// shared by the exported frame (DesignCompositionInstruction) and the live preview, so both move a caption
// the same way at the same instant.
//
// Units: times in seconds; offsets in font sizes, x to the right and y downwards (screen coordinates);
// rectangles in the caption box's own coordinates (top-left origin, y downwards).
//
// The band lead: a positive bandLeadDelay runs the band's reveal that many seconds ahead of the caption's
// start (it is already that far along on the caption's first frame); a negative one starts the band that
// many seconds after the text. bandLocal() is the only place this sign is decided.
//
// Emphasis: pulse grows and shrinks a word; bounce hops it upwards by up to 0.16 font sizes. Both are
// applied by the export and by the preview.

#include "model/TelopStyle.h"
#include "model/TopicTitleStyle.h"

#include <QList>
#include <QPointF>
#include <QRectF>

namespace CaptionMotion {

struct BandState {
    double opacity = 0; // 0 to 1
    double wipe = 0;    // revealed fraction of the band's width from its left edge
    double scale = 0;   // horizontal scale about the band's centre
    double slide = -1;  // horizontal offset as a fraction of the band's width; negative is to the left
    friend bool operator==(const BandState&, const BandState&) = default;
};

struct EmphasisOffset {
    double scale = 1; // about the word's centre
    double dy = 0;    // font sizes, downwards (negative hops up)
};

// How a character piece looks at its own reveal time.
struct CharPose {
    double alpha = 1;
    double scale = 1; // about the piece's centre
    double dx = 0;    // font sizes, to the right
    double dy = 0;    // font sizes, downwards
};

// e(p) = 1 − p below 1, else 0.
double easeOutRemainder(double p);
// The ease-out-back curve: 0 at 0, past 1 on the way, exactly 1 from p = 1 on.
double easeOutBack(double p);

// The caption's opacity factor near its end (0.3 s fade, or half the duration when shorter).
double exitOpacity(double local, double duration, bool animated);

// The band's time: the caption-local time shifted by the lead (see above).
double bandLocal(double local, double bandLeadDelay);
// The band's reveal state at its own time; nothing shows at or before 0; the reveal lasts 0.32 s.
BandState bandState(BandReveal reveal, double bandLocal);

// A per-character reveal: the duration of one character's entrance, and its pose at `charLocal` seconds
// after its own start. `index` places the assemble scatter. Only typewriter, riseUp, pop, wave, assemble
// and kinetic are per-character reveals.
bool isPerCharacter(TextReveal reveal);
double charRevealDuration(TextReveal reveal);
CharPose charPose(TextReveal reveal, double charLocal, int index);

// The text's fade-in for fade and karaoke (linear over 0.3 s from the caption's start).
double textFadeIn(double local);

// The motion of emphasis occurrence `index` at `time` (seconds of any steady clock).
EmphasisOffset emphasisMotion(EmphasisMotion motion, double time, int index);

// The idle wiggle's offset in pixels (x right, y down) at programme time `time` for a font size.
QPointF wiggleOffset(double time, double fontSize);

// The spoken part of a karaoke word at caption-local time: whole from its end on, nothing before its
// start, otherwise the first fraction of the word's total width, earlier lines filled first.
QList<QRectF> spokenRects(double start, double end, const QList<QRectF>& rects, double local);

} // namespace CaptionMotion
