/*
 * Draws a thin progress track with marker ticks and a knob, and turns left-button drags into a
 * seek. The length comes from the file's frame count and sample rate. The position comes from the
 * clock, whose sourceTimeChanged only triggers a repaint, or from m_dragTime while a drag runs.
 * Press and move only update m_dragTime; release clears it and emits the seek.
 */
#include "editor/blocks/views/SeekBarView.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "app/views/StylePainter.h"
#include "audio/AudioFileReader.h"
#include "audio/PlaybackClock.h"
#include "editor/blocks/views/BlockViewStyle.h"

#include <QFileInfo>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

SeekBarView::SeekBarView(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("再生位置"));
}

void SeekBarView::setFileURL(const QString& path) {
    // An empty path, a repeated path or a missing file is ignored, so a file is opened again only
    // for a new path.
    if (path.isEmpty() || path == m_loadedURL || !QFileInfo::exists(path)) {
        return;
    }
    try {
        AudioFileReader reader(path);
        const double rate = reader.sampleRate();
        const int64_t frames = reader.frameCount();
        if (rate <= 0 || frames < 1) {
            return;
        }
        // E.g. 2,646,000 frames at 44,100 Hz give 60 s.
        m_duration = double(frames) / rate;
        m_loadedURL = path;
    } catch (const std::exception&) {
        return; // the previous length stays, without a message
    }
    update();
}

void SeekBarView::setMarkers(const QList<Marker>& markers) {
    m_markers = markers;
    update();
}

void SeekBarView::setClock(PlaybackClock* clock) {
    if (clock == m_clock) {
        return;
    }
    QObject::disconnect(m_clockConnection);
    m_clock = clock;
    if (m_clock) {
        m_clockConnection = connect(m_clock, &PlaybackClock::sourceTimeChanged, this, [this] { update(); });
    }
    update();
}

double SeekBarView::progress() const {
    if (m_duration <= 0) {
        return 0;
    }
    // A drag in progress wins over the clock, so the knob follows the pointer rather than
    // playback.
    const double t = m_dragTime ? *m_dragTime : (m_clock ? m_clock->sourceTime().seconds() : 0.0);
    return std::clamp(t / m_duration, 0.0, 1.0);
}

QString SeekBarView::format(double t) {
    if (!std::isfinite(t) || t < 0) {
        t = 0;
    }
    const long long s = static_cast<long long>(t);
    // Counts whole seconds, truncated: 3725.9 s reads "01:02:05". Non-finite or negative input
    // reads "00:00:00".
    return QString::asprintf("%02lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

double SeekBarView::bubbleOffset(double p, double w) {
    // Puts the bubble 28 points left of the knob, no further left than 0 and no further right than
    // w - 60. At w = 400, p = 0.5 gives 172, p = 0 gives 0 and p = 1 gives 340.
    return std::min(std::max(p * w - 28, 0.0), w - 60);
}

double SeekBarView::clampedTime(double x) const {
    const double w = width();
    // Callers check width() > 0 first; the result is clamped to 0 … duration.
    return std::min(std::max(x / w * m_duration, 0.0), m_duration);
}

void SeekBarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double top = bubbleRoom;
    const double mid = top + barHeight / 2.0;
    const double pr = progress();
    p.setPen(Qt::NoPen);
    p.setBrush(Brand::withOpacity(Brand::ink(), 0.10));
    p.drawPath(StyleKit::capsule(QRectF(0, mid - 2.5, w, 5)));
    // The filled part is at least 3 points wide, so a sliver of colour shows even at progress 0.
    QLinearGradient gradient(0, 0, std::max(pr * w, 3.0), 0);
    gradient.setColorAt(0, Brand::leafBright());
    gradient.setColorAt(1, Brand::leaf());
    p.setBrush(gradient);
    p.drawPath(StyleKit::capsule(QRectF(0, mid - 2.5, std::max(pr * w, 3.0), 5)));
    if (m_duration > 0) {
        for (const Marker& marker : m_markers) {
            const double x = w * marker.time / m_duration;
            p.setBrush(BlockViewStyle::markerColor(marker.kind));
            p.drawPath(StyleKit::capsule(QRectF(x - 1, mid - 5, 2, 10)));
        }
    }
    // The knob.
    const QRectF knob(pr * w - 6.5, mid - 6.5, 13, 13);
    QPainterPath circle;
    circle.addEllipse(knob);
    StylePainter::paintShadow(p, circle, QColor(0, 0, 0, 64), 2, QPointF(0, 1));
    p.setBrush(Qt::white);
    p.drawEllipse(knob);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Brand::leafBright(), 2));
    p.drawEllipse(knob.adjusted(1, 1, -1, -1));
    if (m_dragTime) {
        QFont font = BlockViewStyle::monoDigits(11);
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        const QString text = format(*m_dragTime);
        const QFontMetricsF fm(font);
        // The bubble is centred 24 points above the bar's middle, inside bubbleRoom.
        const QRectF bubble(bubbleOffset(pr, w), mid - 24 - (fm.height() + 6) / 2,
                            fm.horizontalAdvance(text) + 14, fm.height() + 6);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 191));
        p.drawPath(StyleKit::capsule(bubble));
        p.setPen(Qt::white);
        p.drawText(bubble, Qt::AlignCenter, text);
    }
}

void SeekBarView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // A press is treated as the first move, so a click alone shows the bubble at that spot.
        mouseMoveEvent(event);
    }
}

void SeekBarView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        return;
    }
    if (m_duration > 0 && width() > 0) {
        m_dragTime = clampedTime(event->position().x());
        update();
    }
}

void SeekBarView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_dragTime.reset();
    update();
    // The seek uses the release position, not the last m_dragTime. Nothing is emitted while the
    // length is unknown or the widget has no width.
    if (m_duration > 0 && width() > 0) {
        emit seekRequested(clampedTime(event->position().x()));
    }
}
