/*
 * Shows one preview caption. Its pictures are rendered once through buildCaption() into a shared,
 * cost-limited cache and drawn by drawCaption() at a time chosen by the view's clocks. setInput()
 * stores the input, refresh() looks the caption up by cacheKey() and renders only on a miss, and
 * updateTimer() runs a 16 ms tick while the caption still moves. Settings left out of the key
 * (origin, stagger, wiggle, band reveal timing) are applied to a copy of the cached caption by
 * displayed() at each draw. localTime() picks the clock: a fixed test time, the caller's karaoke
 * time, a looping demonstration, or the time since the view was first shown.
 */
#include "video/render/views/AnimatedCaptionView.h"

#include "video/render/CaptionMotion.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

// The caption has no end in the preview: it goes when the caller removes it.
constexpr double openEnd = 1.0e6;
// A time past every word of a caption (the whole highlight shows).
constexpr double allSpoken = 1.0e5;

// Gives the shortest text that reads back as the same double, so the key text changes exactly when
// the value does.
QString num(double v) {
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}
QString flag(bool v) {
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
// The enum's value indexes its JSON name table, so keys hold the case's name.
template <typename E> QString name(E value) {
    return QString::fromLatin1(JsonEnumCases<E>::names[size_t(value)]);
}

int g_renders = 0;

// True when band and text are rendered as separate pictures. That happens for any text reveal
// other than none or fade, a band that does not reveal with the text, a band lead of more than a
// millisecond either way, or emphasis motion that is applied.
bool isLayered(const AnimatedCaptionView::Input& in) {
    const TelopStyle& t = in.telop;
    const bool emphasisMotion = in.applyEmphasis && in.design.emphasisMotion != EmphasisMotion::none;
    return !(t.textReveal == TextReveal::none || t.textReveal == TextReveal::fade) ||
           t.bandReveal != BandReveal::withText || std::abs(t.bandLeadDelay) > 0.001 || emphasisMotion;
}

// Width and height are truncated to whole points before scaling and rounding: a 320.7 × 180 box at
// scale 2 renders at 640 × 360.
QSize renderSizeOf(const AnimatedCaptionView::Input& in) {
    return QSize(int(std::lround(double(qint64(in.box.width())) * in.scaleFactor)),
                 int(std::lround(double(qint64(in.box.height())) * in.scaleFactor)));
}

} // namespace

AnimatedCaptionView::AnimatedCaptionView(const Input& input, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_tick.setInterval(16);
    // Each tick repaints only the area the motion can reach, then re-checks whether to keep
    // running, so the timer stops by itself once the caption settles.
    connect(&m_tick, &QTimer::timeout, this, [this] {
        update(motionRect());
        updateTimer();
    });
    setInput(input);
}

AnimatedCaptionView::Cache& AnimatedCaptionView::cache() {
    static Cache shared(64LL << 20);
    return shared;
}

int AnimatedCaptionView::renderCount() {
    return g_renders;
}

QString AnimatedCaptionView::cacheKey(const Input& in) {
    const TelopStyle& s = in.telop;
    const VideoDesign& d = in.design;
    QStringList words;
    for (const KaraokeWordInput& w : in.karaokeWords) {
        // Each timed word enters as text:start:end, so any change of timing renders the caption
        // again.
        words.append(w.text + ":" + num(w.start) + ":" + num(w.end));
    }
    const QStringList parts{
        in.text,
        QString::number(qint64(in.box.width())) + "x" + QString::number(qint64(in.box.height())),
        num(s.fontScale),
        s.textColorHex,
        name(s.band),
        s.bandColorHex,
        num(s.bandOpacity),
        flag(s.bold),
        flag(s.stroke),
        flag(s.doubleOutline),
        s.strokeColorHex,
        num(s.outlineWidth),
        s.outlineOuterHex,
        flag(s.vertical),
        flag(s.bandFullWidth),
        num(s.bandCornerFrac),
        num(s.bandPadH),
        num(s.bandPadV),
        name(s.textReveal),
        s.bandImageName.value_or(QString()),
        flag(in.applyEmphasis),
        flag(s.karaoke),
        s.karaokeColorHex,
        words.join(","),
        d.emphasisWords.join(","),
        d.emphasisColorHex,
        num(d.emphasisScale),
        flag(d.emphasisBold),
        flag(d.emphasisMarker),
        d.emphasisMarkerColorHex,
        name(d.emphasisMotion),
        flag(d.emphasisMarkerGradient),
        d.emphasisMarkerColor2Hex,
        // Whether the band and text are drawn as separate pictures (any band or text motion, or emphasis
        // motion) or as one: the renderer makes different pictures for the two.
        flag(isLayered(in)),
    };
    return parts.join("|");
}

void AnimatedCaptionView::setInput(const Input& input) {
    m_input = input;
    // refresh() must run before updateTimer(), because isSettled() reads the caption that
    // refresh() sets.
    refresh();
    updateTimer();
    update();
}

void AnimatedCaptionView::refresh() {
    const QSizeF box = m_input.box;
    // A box of 1 point or less in either direction gets no caption and no key, so the next usable
    // box renders.
    if (!(box.width() > 1 && box.height() > 1)) {
        m_caption.reset();
        m_key.clear();
        return;
    }
    const QString key = cacheKey(m_input);
    // When the key is unchanged and a caption is already held, the cache is skipped entirely and
    // the shared pointer stays as it is.
    if (m_caption && key == m_key) {
        return;
    }
    m_key = key;
    // The builder works on this copy, which it captures by reference and uses only during
    // getOrCreate.
    const Input in = m_input;
    m_caption = cache().getOrCreate(key, [&in]() -> std::pair<std::shared_ptr<const Caption>, qint64> {
        // Counts every run of the builder, failed builds included.
        ++g_renders;
        const TelopStyle& telop = in.telop;
        DesignCompositionInstruction::CaptionSource source;
        source.start = ProgramTime(0);
        source.end = ProgramTime(openEnd);
        source.text = in.text;
        source.telop = telop;
        if (telop.bandImageName && in.bandPath) {
            source.bandImage = QImage(*in.bandPath); // unreadable: drawn with the style's own band
        }
        if (telop.karaoke) {
            // A karaoke caption with no timed words becomes one word spanning the whole text,
            // lasting demoPeriod from demoLead, to match the demonstration loop in localTime().
            // Karaoke takes precedence over emphasis words.
            if (in.karaokeWords.isEmpty()) {
                source.words.append(TimedWord{in.text, demoLead, demoLead + in.demoPeriod});
            }
            for (const KaraokeWordInput& w : in.karaokeWords) {
                source.words.append(TimedWord{w.text, w.start, w.end});
            }
        } else if (in.applyEmphasis && !in.design.emphasisWords.isEmpty()) {
            source.emphasis = CaptionEmphasis::fromDesign(in.design);
        }
        source.emphasisMotion = in.applyEmphasis ? in.design.emphasisMotion : EmphasisMotion::none;
        auto built = buildCaption(source, renderSizeOf(in));
        if (!built) {
            // A failed build returns null with no cost, and refresh() then clears m_key.
            return {nullptr, 0};
        }
        auto shared = std::make_shared<const Caption>(std::move(*built));
        return {shared, shared->byteCost()};
    });
    if (!m_caption) {
        m_key.clear(); // nothing rendered: tried again at the next change
    }
}

bool AnimatedCaptionView::isDemo() const {
    return m_input.telop.karaoke && m_input.karaokeWords.isEmpty() && !m_input.karaokeTime;
}

double AnimatedCaptionView::localTime() const {
    if (m_fixed) {
        return *m_fixed;
    }
    if (m_input.telop.karaoke) {
        if (m_input.karaokeTime) {
            // With timed words the caller's time is used as given. In the demonstration the single
            // word starts at demoLead, so the time is shifted by that lead.
            return *m_input.karaokeTime + (m_input.karaokeWords.isEmpty() ? demoLead : 0.0);
        }
        if (m_input.karaokeWords.isEmpty()) {
            // The 0.01 s floor keeps fmod away from a zero period. Example: a period of 2.6 at
            // wall time 10.0 s gives 1.0 + 2.2 = 3.2.
            const double period = std::max(m_input.demoPeriod, 0.01);
            const double wall = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
            return demoLead + std::fmod(wall, period);
        }
        return allSpoken;
    }
    return m_shown.isValid() ? double(m_shown.elapsed()) / 1000.0 : 0.0;
}

double AnimatedCaptionView::entranceLength() const {
    const TelopStyle& s = m_input.telop;
    const qsizetype pieces = m_caption ? m_caption->slices.size() : 0;
    // One second, plus the band lead, plus one stagger per slice. A lead of 0.3, a stagger of 0.05
    // and 10 slices give 1.8 s. A negative stagger counts as zero.
    return 1.0 + std::abs(s.bandLeadDelay) + std::max(s.charStagger, 0.0) * double(pieces);
}

bool AnimatedCaptionView::isSettled() const {
    if (!m_caption) {
        return true;
    }
    const TelopStyle& s = m_input.telop;
    // Wiggle, emphasis motion and the demonstration loop move without end, so such captions never
    // settle.
    if (s.idleWiggle || m_caption->emphasisMotion != EmphasisMotion::none || isDemo()) {
        return false;
    }
    if (s.karaoke) {
        return true; // follows the time it is given
    }
    // Captions without motion settle at once; moving ones settle once localTime() reaches
    // entranceLength().
    return !s.hasMotion() || localTime() >= entranceLength();
}

void AnimatedCaptionView::updateTimer() {
    // A fixed time also stops the tick, since the picture then cannot change by itself.
    const bool run = isVisible() && !m_fixed && !isSettled();
    if (run && !m_tick.isActive()) {
        m_tick.start();
    } else if (!run && m_tick.isActive()) {
        m_tick.stop();
    }
}

void AnimatedCaptionView::setFixedTime(std::optional<double> local) {
    m_fixed = local;
    updateTimer();
    update();
}

AnimatedCaptionView::Caption AnimatedCaptionView::displayed() const {
    // What the key leaves out acts here, at display time: the place and the timing of the motion.
    Caption c = *m_caption;
    const TelopStyle& t = m_input.telop;
    c.origin = captionOrigin(t, c.box, renderSizeOf(m_input));
    c.charStagger = t.charStagger;
    c.idleWiggle = t.idleWiggle;
    c.animated = t.hasMotion();
    // Band reveal timing is copied only for layered captions that are not karaoke. This matches
    // the isLayered flag in the key, which decided how the band was rendered.
    if (!c.karaoke && isLayered(m_input)) {
        c.bandReveal = t.bandReveal;
        c.bandLeadDelay = t.bandLeadDelay;
    }
    return c;
}

QRect AnimatedCaptionView::motionRect() const {
    if (!m_caption) {
        return QRect();
    }
    // The caption's box, widened by what its motion can move a piece by: two font sizes covers the
    // entrances' offsets and scales (the assemble scatter reaches 1.6), the wiggle and emphasis growth.
    const Caption c = displayed();
    // k maps render pixels back to view points, and the 0.01 floor keeps it finite. At scale 2
    // with font size 40, the 80-pixel margin becomes 40 points on each side.
    const double k = 1.0 / std::max(m_input.scaleFactor, 0.01);
    const double margin = 2.0 * c.fontSize;
    const QRectF r(c.origin, c.box);
    return QRectF(r.adjusted(-margin, -margin, margin, margin).topLeft() * k,
                  r.adjusted(-margin, -margin, margin, margin).size() * k)
        .toAlignedRect()
        .intersected(rect());
}

QRectF AnimatedCaptionView::captionRect() const {
    if (!m_caption) {
        return QRectF();
    }
    const Caption c = displayed();
    const double k = 1.0 / std::max(m_input.scaleFactor, 0.01);
    return QRectF(c.origin * k, c.box * k);
}

void AnimatedCaptionView::drawAt(QPainter& painter, double local) const {
    if (!m_caption) {
        return;
    }
    painter.save();
    // Uses the same mapping as motionRect() and captionRect(), so the drawing lands inside the
    // rectangles they report.
    const double k = 1.0 / std::max(m_input.scaleFactor, 0.01);
    painter.scale(k, k);
    DesignCompositionInstruction::drawCaption(painter, displayed(), ProgramTime(local));
    painter.restore();
}

void AnimatedCaptionView::setOpacity(double opacity) {
    // Repaints only when the clamped value differs from the current one.
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity != m_opacity) {
        m_opacity = opacity;
        update();
    }
}

void AnimatedCaptionView::paintEvent(QPaintEvent*) {
    if (!m_caption || m_opacity <= 0) {
        return;
    }
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawAt(painter, localTime());
}

void AnimatedCaptionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The clock starts on the first show only, so hiding and showing the view again does not
    // replay the entrance.
    if (!m_shown.isValid()) {
        m_shown.start();
    }
    updateTimer();
}

void AnimatedCaptionView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The tick stays stopped while the view is hidden; showEvent() restarts it through
    // updateTimer().
    m_tick.stop();
}
