/*
 * Shows the peaks of a whole recording with marker stripes, a playhead and press-and-hold
 * scrubbing. loadPeaks() runs computePeaks on a worker thread through QtConcurrent and a future
 * watcher; the finished handler stores the peaks and length only if the path is still the current
 * one. The playhead is a separate child widget moved on each clock tick, so the peaks are not
 * repainted then. A held press turns into a scrub: ScrubMagnifier reads scrubTime(), scrubWindow()
 * and scrubSlice() back from the view, and release emits seekRequested.
 */
#include "editor/blocks/views/WaveformView.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "app/views/StylePainter.h"
#include "audio/AudioBuffer.h"
#include "audio/AudioFileReader.h"
#include "audio/PlaybackClock.h"
#include "editor/blocks/views/BlockViewStyle.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

// The playhead line with its glow; the only part of the waveform that follows the clock.
class WaveformPlayhead : public QWidget {
public:
    // This is the room for the glow on each side of the line. The widget is placed glow points
    // left of the playhead x and is 2 * glow + 2 wide.
    static constexpr int glow = 4;
    explicit WaveformPlayhead(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRectF line(glow, 0, 1.5, height());
        QPainterPath path;
        path.addRect(line);
        StylePainter::paintShadow(p, path, Brand::withOpacity(Brand::recDot(), 0.8), glow, QPointF());
        p.fillRect(line, Brand::recDot());
    }
};

// The scrub magnifier: the time and the peaks of the 20 seconds around the scrub time.
class ScrubMagnifier : public QWidget {
public:
    // Parented to the window rather than the view so it can be drawn above the view's bounds; it
    // reads all its data back through m_view.
    explicit ScrubMagnifier(WaveformView* view, QWidget* host) : QWidget(host), m_view(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("scrubMagnifier"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_view || !m_view->scrubTime()) {
            return;
        }
        const double t = *m_view->scrubTime();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The time label.
        const QString label = WaveformView::preciseFormat(t);
        QFont font = BlockViewStyle::monoDigits(12);
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        const QFontMetricsF fm(font);
        const QSizeF labelSize(fm.horizontalAdvance(label) + 16, fm.height() + 6);
        const QRectF labelRect((width() - labelSize.width()) / 2, 0, labelSize.width(), labelSize.height());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 191));
        p.drawPath(StyleKit::capsule(labelRect));
        p.setPen(Qt::white);
        p.drawText(labelRect, Qt::AlignCenter, label);
        // The zoom.
        const QRectF canvas(0, labelRect.bottom() + 2, width(), 44);
        const QColor background = Brand::isDark() ? QColor(30, 32, 36, 242) : QColor(255, 255, 255, 242);
        const QPainterPath shape = StyleKit::continuousRoundedRect(canvas, 6);
        p.fillPath(shape, background);
        const auto [start, end] = m_view->scrubWindow(t);
        const QList<float> slice = m_view->scrubSlice(t);
        if (!slice.isEmpty()) {
            // Each peak gets an equal share of the width minus a 0.5 point gap, never narrower
            // than 0.5.
            const double step = canvas.width() / slice.size();
            const double barWidth = std::max(step - 0.5, 0.5);
            QPainterPath bars;
            for (int i = 0; i < slice.size(); ++i) {
                // Peaks are magnified 2.2 times and capped at the full 44 points. A peak of 0.2
                // gives 19.4 points, and any peak from about 0.46 up fills the canvas.
                const double h = std::max(canvas.height() * std::min(double(slice[i]) * 2.2, 1.0), 1.0);
                bars.addRect(QRectF(canvas.left() + i * step, canvas.center().y() - h / 2, barWidth, h));
            }
            p.fillPath(bars, Brand::leaf());
            // The scrub line sits at t's share of the window. Subtracting 1 centres the 2-point
            // line, and the 0.001 floor avoids dividing by zero.
            const double x = canvas.width() * (t - start) / std::max(end - start, 0.001) - 1;
            p.fillRect(QRectF(canvas.left() + x, canvas.top(), 2, canvas.height()), Brand::recDot());
        }
        p.setPen(QPen(QColor(128, 128, 128, 102), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(StyleKit::continuousRoundedRect(StyleKit::strokeInset(canvas, 1), 5.5));
    }

private:
    QPointer<WaveformView> m_view;
};

WaveformView::WaveformView(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("録音全体の波形"));
    m_elapsed.start();
    m_playhead = new WaveformPlayhead(this);
    m_playhead->hide();
}

WaveformView::~WaveformView() {
    // The magnifier belongs to the window, not to this view, so it is deleted here. The QPointer
    // is null if the window has already deleted it.
    if (m_magnifier) {
        delete m_magnifier;
    }
}

qint64 WaveformView::now() const {
    // When m_now is set, it replaces the elapsed timer as the clock for hold timing.
    return m_now ? m_now() : m_elapsed.elapsed();
}

std::pair<QList<float>, double> WaveformView::computePeaks(const QString& path, int binCount) {
    AudioFileReader reader(path);
    const int64_t length = reader.frameCount();
    const double rate = reader.sampleRate();
    if (length < 1 || !std::isfinite(rate) || rate <= 0) {
        return {{}, 0.0};
    }
    const double duration = double(length) / rate;
    // Uses integer division: 1000 frames into 140 bins gives 7 frames per bin, so 142 full bins
    // plus one of 6 frames, 143 values in all. The count can therefore exceed binCount.
    const int64_t framesPerBin = std::max<int64_t>(1, length / std::max(binCount, 1));
    const int channels = reader.channelCount();
    if (channels <= 0) {
        return {{}, duration};
    }
    AudioBuffer buffer(channels, readFrames, rate);
    QList<float> peaks;
    peaks.reserve(binCount + 8);
    float binMax = 0;
    int64_t binCountSoFar = 0;
    while (reader.position() < length) {
        const int64_t got = reader.read(buffer, readFrames);
        if (got <= 0) {
            break;
        }
        for (int64_t f = 0; f < got; ++f) {
            float value = 0;
            for (int c = 0; c < channels; ++c) {
                // A frame's value is the largest absolute sample over its channels, and a bin
                // keeps the largest frame value.
                value = std::max(value, std::abs(buffer.channel(c)[f]));
            }
            binMax = std::max(binMax, value);
            if (++binCountSoFar >= framesPerBin) {
                peaks.append(binMax);
                binMax = 0;
                binCountSoFar = 0;
            }
        }
    }
    // The last partial bin is kept so the tail of the file is shown.
    if (binCountSoFar >= 1) {
        peaks.append(binMax);
    }
    return {peaks, duration};
}

QString WaveformView::preciseFormat(double t) {
    if (!std::isfinite(t) || t < 0) {
        t = 0;
    }
    const long long s = static_cast<long long>(t);
    // Tenths are truncated: 3725.37 s gives "01:02:05.3".
    const int tenths = int((t - double(s)) * 10);
    return QString::asprintf("%02lld:%02lld:%02lld.%d", s / 3600, (s % 3600) / 60, s % 60, tenths);
}

double WaveformView::time(double x, double width) const {
    if (width <= 0) {
        return 0;
    }
    return std::min(std::max(x / width * m_duration, 0.0), m_duration);
}

void WaveformView::setFileURL(const QString& path) {
    m_fileURL = path;
    loadPeaks();
}

void WaveformView::setMarkers(const QList<Marker>& markers) {
    m_markers = markers;
    update();
}

void WaveformView::setClock(PlaybackClock* clock) {
    if (clock == m_clock) {
        return;
    }
    QObject::disconnect(m_clockConnection);
    m_clock = clock;
    if (m_clock) {
        m_clockConnection =
            connect(m_clock, &PlaybackClock::sourceTimeChanged, this, [this] { updatePlayhead(); });
    }
    updatePlayhead();
}

bool WaveformView::isLoading() const {
    return m_watcher != nullptr;
}

void WaveformView::loadPeaks() {
    // A path already shown or already being scanned starts no second scan. A missing file is
    // skipped, and a later setFileURL with the same path tries again.
    if (m_fileURL.isEmpty() || m_loadedURL == m_fileURL || m_loadingURL == m_fileURL) {
        return;
    }
    if (!QFileInfo::exists(m_fileURL)) {
        return;
    }
    if (m_watcher) {
        // The scan of the previous file runs on; its result is no longer wanted.
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
    const QString path = m_fileURL;
    m_loadingURL = path;
    m_watcher = new QFutureWatcher<std::pair<QList<float>, double>>(this);
    connect(m_watcher, &QFutureWatcherBase::finished, this, [this, path] {
        auto* watcher = m_watcher;
        // m_watcher is cleared first, so isLoading() is already false when peaksLoaded is emitted.
        m_watcher = nullptr;
        m_loadingURL.clear();
        watcher->deleteLater();
        if (path != m_fileURL || watcher->future().resultCount() == 0) {
            return;
        }
        const auto [peaks, duration] = watcher->result();
        // A duration of -1 marks a failed scan. m_loadedURL stays unset, so the same path can be
        // scanned again.
        if (duration < 0) {
            return;
        }
        m_peaks = peaks;
        m_duration = duration;
        m_loadedURL = path;
        updatePlayhead();
        update();
        emit peaksLoaded();
    });
    m_watcher->setFuture(QtConcurrent::run([path]() -> std::pair<QList<float>, double> {
        try {
            return computePeaks(path, bins);
        } catch (const std::exception&) {
            // No result: the view keeps what it shows and tries again with the next load.
            return {{}, -1.0};
        }
    }));
}

void WaveformView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    p.fillPath(StyleKit::continuousRoundedRect(rect(), 8), Brand::inset());
    if (!m_peaks.isEmpty() && w > 0) {
        const double step = w / m_peaks.size();
        const double barWidth = std::max(step - 0.5, 0.5);
        QPainterPath bars;
        for (int i = 0; i < m_peaks.size(); ++i) {
            const double bh = std::max(h * double(m_peaks[i]), 1.0);
            bars.addRect(QRectF(step * i, h / 2 - bh / 2, barWidth, bh));
        }
        // The bars are filled without antialiasing; it is turned back on for the marker stripes.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillPath(bars, Brand::withOpacity(Brand::leaf(), 0.55));
        p.setRenderHint(QPainter::Antialiasing);
    }
    if (m_duration > 0) {
        for (const Marker& marker : m_markers) {
            const double x = w * marker.time / m_duration;
            const double mw = marker.kind == MarkerKind::topic ? 2.5 : 2.0;
            p.fillRect(QRectF(x, 0, mw, h), BlockViewStyle::markerColor(marker.kind));
        }
    }
}

void WaveformView::updatePlayhead() {
    const double t = m_clock ? m_clock->sourceTime().seconds() : 0.0;
    // Hidden while the length is unknown, at time 0 or before, or with no width. Times past the
    // end are pinned to the right edge.
    if (m_duration <= 0 || t <= 0 || width() <= 0) {
        m_playhead->hide();
        return;
    }
    const double x = width() * std::min(t / m_duration, 1.0);
    m_playhead->setGeometry(int(std::lround(x)) - WaveformPlayhead::glow, 0, 2 * WaveformPlayhead::glow + 2,
                            height());
    m_playhead->show();
    m_playhead->raise();
}

void WaveformView::resizeEvent(QResizeEvent*) {
    updatePlayhead();
}

void WaveformView::hideEvent(QHideEvent*) {
    // The magnifier is a child of the window, so hiding the view would not hide it.
    if (m_magnifier) {
        m_magnifier->hide();
    }
}

void WaveformView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_pressed = true;
    pointerChanged(event->position().x());
}

void WaveformView::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressed) {
        pointerChanged(event->position().x());
    }
}

void WaveformView::pointerChanged(double x) {
    const double w = width();
    if (m_duration <= 0 || w <= 0) {
        return;
    }
    // The first call of a press records when and where it began; release resets m_pressBeganAt for
    // the next press.
    if (!m_pressBeganAt) {
        m_pressBeganAt = now();
        m_pressStartX = x;
    }
    const double held = double(now() - *m_pressBeganAt) / 1000.0;
    // The hold is checked only when the pointer reports, so scrubbing begins with the first move
    // after holdToScrubSeconds. Once begun, it lasts until release.
    if (m_isScrubbing || held > holdToScrubSeconds) {
        m_isScrubbing = true;
        // Scrubbing is relative to the press point, and the full width stands for
        // m_scrubWindowSeconds. Moving a quarter of the width therefore shifts the time by a
        // quarter of the window, which is finer than mapping x to the whole recording.
        const double t = time(m_pressStartX, w) + (x - m_pressStartX) / w * m_scrubWindowSeconds;
        m_scrubTime = std::min(std::max(t, 0.0), m_duration);
        placeMagnifier();
    }
}

void WaveformView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressed) {
        return;
    }
    m_pressed = false;
    const double w = width();
    std::optional<double> target;
    if (m_duration > 0 && w > 0) {
        // A scrub seeks to the scrub time; a plain click seeks to where the button was released.
        target = m_isScrubbing && m_scrubTime ? *m_scrubTime : time(event->position().x(), w);
    }
    m_pressBeganAt.reset();
    m_isScrubbing = false;
    m_scrubTime.reset();
    if (m_magnifier) {
        m_magnifier->hide();
    }
    if (target) {
        emit seekRequested(*target);
    }
}

std::pair<double, double> WaveformView::scrubWindow(double t) const {
    // The window is pinned at 0 at the start but shortened, not shifted, at the end. With a window
    // of 20 s and 100 s of audio, t = 95 gives 85 … 100.
    const double start = std::max(0.0, t - m_scrubWindowSeconds / 2);
    const double end = std::min(start + m_scrubWindowSeconds, m_duration);
    return {start, end};
}

QList<float> WaveformView::scrubSlice(double t) const {
    const auto [start, end] = scrubWindow(t);
    const qsizetype n = m_peaks.size();
    const double d = std::max(m_duration, 0.001);
    const qsizetype i0 = static_cast<qsizetype>(start / d * double(n));
    const qsizetype i1 = static_cast<qsizetype>(end / d * double(n));
    // At least one bin is returned unless the start index is past the end. With 140 peaks over 70
    // s, the range 10 … 30 s maps to indices 20 … 60, which is 40 peaks.
    const qsizetype last = std::min(std::max(i0 + 1, i1), n);
    if (last <= i0 || i0 < 0) {
        return {};
    }
    return m_peaks.mid(i0, last - i0);
}

void WaveformView::placeMagnifier() {
    QWidget* host = window();
    if (!host) {
        return;
    }
    if (!m_magnifier) {
        m_magnifier = new ScrubMagnifier(this, host);
    }
    // The magnifier is 16 points narrower than the view, at most 360 wide, and 68 high: a 22 point
    // label, a 2 point gap and the 44 point canvas.
    const int w = int(std::min(width() - 16.0, 360.0));
    const int h = 22 + 2 + 44;
    // Its centre is mapped from 8 points below the view's top, so it rises 26 points above the
    // waveform and covers its top.
    const QPoint centre = mapTo(host, QPoint(width() / 2, 8));
    m_magnifier->setGeometry(centre.x() - w / 2, centre.y() - h / 2, std::max(w, 1), h);
    m_magnifier->show();
    m_magnifier->raise();
    m_magnifier->update();
}

QWidget* WaveformView::magnifier() const {
    return m_magnifier;
}

QWidget* WaveformView::playhead() const {
    return m_playhead;
}
