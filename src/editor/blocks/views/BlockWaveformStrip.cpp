/*
 * Shows a block's waveform with context seconds on both sides, the kept range highlighted and two
 * trim handles whose drags report new times through the trim callback. setBlock() is the entry
 * point: it clears everything when the block's id changes, rewires the clock connection and
 * reloads peaks when taskKey() differs from the last load. Peaks come from BlockWaveformLoader
 * through a QFutureWatcher, and a captured key discards answers that arrive too late. While an
 * edge is dragged, updateZoom() fetches finer peaks around the edge for ZoomBubble, a child of the
 * window; a request counter keeps only the newest.
 */
#include "editor/blocks/views/BlockWaveformStrip.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "app/views/StylePainter.h"
#include "audio/PlaybackClock.h"
#include "editor/blocks/BlockWaveformLoader.h"
#include "editor/blocks/views/BlockViewStyle.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

// The playhead line of a strip: the only part that follows the clock.
class StripPlayhead : public QWidget {
public:
    explicit StripPlayhead(QWidget* parent) : QWidget(parent) {
        // Passes presses through to the strip below; its height is set each time updatePlayhead()
        // places it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(2, 10);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(0, 0, 1.5, height()), Brand::recDot());
    }
};

// The magnifier over a dragged edge, floating above the strip in its window.
class ZoomBubble : public QWidget {
public:
    static constexpr int canvasWidth = 240;
    static constexpr int canvasHeight = 52;

    // The bubble is a child of the window, not of the strip, so it can float outside the strip's
    // bounds; the QPointer lets paint stop once the strip is gone.
    explicit ZoomBubble(BlockWaveformStrip* strip, QWidget* host) : QWidget(host), m_strip(strip) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("zoomBubble"));
        // The canvas plus margins for padding, shadow and the time label: 268 by 97.
        resize(canvasWidth + 16 + 12, canvasHeight + 16 + 3 + 14 + 12);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_strip) {
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The box is inset more at the bottom than at the top, leaving room for the shadow drawn 4
        // points below.
        const QRectF box = QRectF(rect()).adjusted(6, 4, -6, -8);
        // Shadow, material and hairline.
        StylePainter::paintShadow(p, StyleKit::continuousRoundedRect(box, 10), QColor(0, 0, 0, 51), 8,
                                  QPointF(0, 4));
        const QColor material = Brand::isDark() ? QColor(40, 44, 48, 235) : QColor(250, 250, 250, 235);
        p.setPen(Qt::NoPen);
        p.setBrush(material);
        p.drawPath(StyleKit::continuousRoundedRect(box, 10));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 102), 0.5));
        p.drawPath(StyleKit::continuousRoundedRect(StyleKit::strokeInset(box, 0.5), 10));

        const QRectF canvas(box.left() + 8, box.top() + 8, canvasWidth, canvasHeight);
        const QList<float>& values = m_strip->zoomPeaks();
        const std::optional<double> edge = m_strip->zoomEdgeTime();
        if (!values.isEmpty() && edge) {
            const auto window = m_strip->zoomWindow();
            // The 0.001 floor keeps the divisions below finite for an empty window.
            const double lz = std::max(window.second - window.first, 0.001);
            // The kept range in canvas coordinates; a bar counts as kept when its left x falls
            // inside it.
            const double xs = canvasWidth * (m_strip->keptStart() - window.first) / lz;
            const double xe = canvasWidth * (m_strip->keptEnd() - window.first) / lz;
            // With 120 values each bar gets 2 points and is 1.5 wide, leaving a 0.5 gap.
            const double step = double(canvasWidth) / values.size();
            const double barWidth = std::max(step - 0.5, 0.5);
            QPainterPath context;
            QPainterPath kept;
            for (int i = 0; i < values.size(); ++i) {
                const double x = i * step;
                // Peaks are scaled by 2.2 and capped at 1, so 0.3 becomes 0.66, about 34 of 52
                // points; the 1-point floor keeps silence visible as a line.
                const double amplitude = std::min(double(values[i]) * 2.2, 1.0);
                const double h = std::max(canvasHeight * amplitude, 1.0);
                const QRectF bar(canvas.left() + x, canvas.top() + canvasHeight / 2.0 - h / 2, barWidth, h);
                (x >= xs && x <= xe ? kept : context).addRect(bar);
            }
            p.fillPath(context, Brand::withOpacity(Brand::ink(), 0.25));
            p.fillPath(kept, Brand::withOpacity(Brand::leaf(), 0.9));
            // The red line marks the dragged edge's time, centred on its x.
            const double xEdge = canvasWidth * (*edge - window.first) / lz;
            p.fillRect(QRectF(canvas.left() + xEdge - 0.75, canvas.top(), 1.5, canvasHeight),
                       Brand::recDot());
        }
        // The time label is drawn even before the zoom peaks arrive.
        if (edge) {
            p.setFont(BlockViewStyle::monoDigits(10));
            p.setPen(Brand::withOpacity(Brand::ink(), 0.6));
            p.drawText(QRectF(box.left(), canvas.bottom() + 3, box.width(), 14), Qt::AlignCenter,
                       BlockWaveformStrip::timeString(*edge));
        }
    }

private:
    QPointer<BlockWaveformStrip> m_strip;
};

BlockWaveformStrip::BlockWaveformStrip(QWidget* parent) : QWidget(parent) {
    // Tracking lets mouseMoveEvent see moves with no button held, which the resize cursor over the
    // handles needs.
    setMouseTracking(true);
    setMinimumSize(200, 44);
    setAccessibleName(QStringLiteral("ブロックの波形"));
    m_playhead = new StripPlayhead(this);
    m_playhead->hide();
}

BlockWaveformStrip::~BlockWaveformStrip() {
    if (m_bubble) {
        delete m_bubble;
    }
}

QString BlockWaveformStrip::taskKey() const {
    const QString file = m_audioPath ? QFileInfo(*m_audioPath).fileName() : QString();
    // The key holds the id, start and end in truncated tenths, and the file name without its
    // directory. A start of 12.34 gives 123, so a move of under a tenth of a second does not
    // reload.
    return m_block.id.toString(QUuid::WithoutBraces) + QLatin1Char('-') +
           QString::number(static_cast<long long>(m_block.start * 10)) + QLatin1Char('-') +
           QString::number(static_cast<long long>(m_block.end * 10)) + QLatin1Char('-') + file;
}

bool BlockWaveformStrip::isLoading() const {
    return m_loadWatcher && m_loadWatcher->isRunning();
}

void BlockWaveformStrip::setBlock(const TranscriptBlock& block, const std::optional<QString>& audioPath,
                                  PlaybackClock* clock, bool isCurrent) {
    // Only a change of id counts as another block; for the same block, changed times reach a
    // reload through taskKey().
    const bool sameBlock = block.id == m_block.id;
    m_block = block;
    if (!sameBlock) {
        // A recycled strip shows another block: nothing of the old one stays.
        m_peaks.clear();
        m_window = {0, 1};
        m_loadedKey.clear();
        // A drag held on the old block ends without a report, so no trim lands on the new one.
        if (m_dragging || m_pressedEdge) {
            endDrag(std::nullopt, std::nullopt);
        }
    }
    m_audioPath = audioPath;
    // Only the current block's strip follows the clock; the connection is rebuilt only when the
    // clock or that state changes.
    if (m_clock != clock || m_isCurrent != isCurrent) {
        QObject::disconnect(m_clockConnection);
        m_clock = clock;
        m_isCurrent = isCurrent;
        if (m_clock && m_isCurrent) {
            m_clockConnection =
                connect(m_clock, &PlaybackClock::sourceTimeChanged, this, [this] { updatePlayhead(); });
        }
    }
    // Placed on every call, since the window or the current state may have moved.
    updatePlayhead();
    if (taskKey() != m_loadedKey) {
        loadPeaks();
    }
    update();
}

void BlockWaveformStrip::loadPeaks() {
    // The key is stored before the load starts; the finished handler compares the key it captured
    // with it.
    m_loadedKey = taskKey();
    if (m_loadWatcher) {
        // The running load goes on in the pool (it fills the cache); its answer is no longer wanted.
        m_loadWatcher->disconnect(this);
        m_loadWatcher->deleteLater();
        m_loadWatcher = nullptr;
    }
    // Without an audio path nothing is requested, and the peaks are left as they are.
    if (!m_audioPath) {
        return;
    }
    // Block 5–8 with 1.5 context seconds gives a window of 3.5–9.5; only the start is clamped, at
    // 0.
    const double start = std::max(0.0, m_block.start - m_contextSeconds);
    const double end = m_block.end + m_contextSeconds;
    m_window = {start, end};
    m_loadWatcher = new QFutureWatcher<QList<float>>(this);
    const QString key = m_loadedKey;
    connect(m_loadWatcher, &QFutureWatcherBase::finished, this, [this, key] {
        auto* watcher = m_loadWatcher;
        if (!watcher || key != m_loadedKey) {
            return;
        }
        // A future with no result leaves the peaks empty, so paint draws only the kept box and
        // handles.
        m_peaks = watcher->future().isValid() && watcher->future().resultCount() > 0 ? watcher->result()
                                                                                     : QList<float>();
        watcher->deleteLater();
        m_loadWatcher = nullptr;
        update();
        emit peaksLoaded();
    });
    m_loadWatcher->setFuture(
        BlockWaveformLoader::peaks(*m_audioPath, SourceTime(start), SourceTime(end), stripBins));
    updatePlayhead();
    update();
}

double BlockWaveformStrip::windowLength() const {
    return std::max(m_window.second - m_window.first, 0.001);
}

double BlockWaveformStrip::secondsPerPoint() const {
    // Converts drag points to seconds: a 6-second window across 300 points is 0.02 seconds a
    // point; 0 with no width.
    return width() > 0 ? windowLength() / width() : 0.0;
}

double BlockWaveformStrip::xStart() const {
    // The drag delta is included so the kept box and handle follow the pointer before any trim is
    // reported.
    return width() * (m_block.start + m_dragStartDelta - m_window.first) / windowLength();
}

double BlockWaveformStrip::xEnd() const {
    return width() * (m_block.end + m_dragEndDelta - m_window.first) / windowLength();
}

QPointF BlockWaveformStrip::handleCentre(Edge edge) const {
    if (edge == Edge::leading) {
        // Centres stay 5 points inside the strip, keeping a handle visible when its edge sits at
        // or beyond the strip's side, as a block starting at 0 does.
        return {std::max(xStart(), 5.0), height() / 2.0};
    }
    return {std::min(xEnd(), width() - 5.0), height() / 2.0};
}

std::optional<BlockWaveformStrip::Edge> BlockWaveformStrip::handleAt(const QPointF& pos) const {
    // The end handle is checked first: it is drawn over the start handle.
    for (Edge edge : {Edge::trailing, Edge::leading}) {
        const QPointF c = handleCentre(edge);
        // The hit area is the 5 by 28 handle grown by 10 on every side: 25 by 48.
        const QRectF hit(c.x() - 2.5 - 10, c.y() - 14 - 10, 5 + 20, 28 + 20);
        if (hit.contains(pos)) {
            return edge;
        }
    }
    return std::nullopt;
}

QString BlockWaveformStrip::timeString(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) {
        seconds = 0;
    }
    const long long whole = static_cast<long long>(seconds);
    // Like rowTime but with truncated hundredths: 75.468 gives "01:15.46".
    const int hundredths = int((seconds - double(whole)) * 100);
    const long long minutes = whole / 60;
    return QString::asprintf("%02lld:%02lld.%02d", minutes, whole - minutes * 60, hundredths);
}

void BlockWaveformStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const double w = r.width();
    const double h = r.height();
    const QPainterPath shape = StyleKit::continuousRoundedRect(r, 8);
    p.fillPath(shape, Brand::inset());
    // Clipping keeps bars, box and handles inside the rounded corners.
    p.setClipPath(shape);

    const double xs = xStart();
    const double xe = xEnd();
    if (!m_peaks.isEmpty()) {
        const double step = w / m_peaks.size();
        const double barWidth = std::max(step - 0.4, 0.4);
        QPainterPath context;
        QPainterPath kept;
        for (int i = 0; i < m_peaks.size(); ++i) {
            const double x = i * step;
            const double amplitude = std::min(double(m_peaks[i]) * 2.2, 1.0);
            const double bh = std::max(h * amplitude, 1.0);
            const QRectF bar(x, h / 2 - bh / 2, barWidth, bh);
            (x >= xs && x <= xe ? kept : context).addRect(bar);
        }
        // Bars are filled without antialiasing; it is turned back on for the box and the rounded
        // handles.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillPath(context, Brand::withOpacity(Brand::ink(), 0.2));
        p.fillPath(kept, Brand::withOpacity(Brand::leaf(), 0.65));
        p.setRenderHint(QPainter::Antialiasing);
    }
    // The kept box.
    const QRectF box(xs, 0, std::max(xe - xs, 2.0), h);
    p.fillRect(box, Brand::withOpacity(Brand::leaf(), 0.12));
    p.setPen(QPen(Brand::withOpacity(Brand::leaf(), 0.35), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    // The handles.
    for (Edge edge : {Edge::leading, Edge::trailing}) {
        const QPointF c = handleCentre(edge);
        const QRectF handle(c.x() - 2.5, c.y() - 14, 5, 28);
        const QPainterPath path = StyleKit::continuousRoundedRect(handle, 3);
        StylePainter::paintShadow(p, path, Brand::withOpacity(Brand::green(), 0.5), 2, QPointF());
        p.fillPath(path, Brand::leaf());
    }
    // The outline is drawn unclipped on the shape inset by 1.
    p.setClipping(false);
    p.setPen(QPen(Brand::withOpacity(Brand::ink(), 0.08), 1));
    p.drawPath(StyleKit::continuousRoundedRect(StyleKit::strokeInset(r, 1), 7.5));
}

void BlockWaveformStrip::updatePlayhead() {
    // Hidden unless this is the current block with a clock and the strip has a width.
    if (!m_isCurrent || !m_clock || width() <= 0) {
        m_playhead->hide();
        return;
    }
    const double t = m_clock->sourceTime().seconds();
    const double duration = m_window.second - m_window.first;
    if (duration > 0 && t >= m_window.first && t <= m_window.second) {
        // Window 3.5–9.5, time 5 and width 300 give x = 1.5 / 6 × 300 = 75.
        const int x = int(std::lround((t - m_window.first) / duration * width()));
        m_playhead->setGeometry(x, 0, 2, height());
        m_playhead->show();
        m_playhead->raise();
    } else {
        m_playhead->hide();
    }
}

void BlockWaveformStrip::resizeEvent(QResizeEvent*) {
    // x scales with the width, so a resize places the line again.
    updatePlayhead();
}

void BlockWaveformStrip::hideEvent(QHideEvent*) {
    // The bubble belongs to the window, so hiding the strip does not hide it.
    if (m_bubble) {
        m_bubble->hide();
    }
}

void BlockWaveformStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Each press clears any earlier drag state; only a press on a handle is kept by the strip.
    m_pressedEdge = handleAt(event->position());
    m_pressPos = event->position();
    m_dragging = false;
    if (!m_pressedEdge) {
        // A press on the waveform itself belongs to the row (selection and playback).
        event->ignore();
        return;
    }
    event->accept();
}

void BlockWaveformStrip::mouseMoveEvent(QMouseEvent* event) {
    // While no edge is held, moves only switch the cursor, and only when the hover state changes;
    // the event is ignored so the row sees it too.
    if (!m_pressedEdge) {
        const bool overHandle = handleAt(event->position()).has_value();
        if (overHandle != m_resizeCursor) {
            m_resizeCursor = overHandle;
            if (overHandle) {
                setCursor(Qt::SizeHorCursor);
            } else {
                unsetCursor();
            }
        }
        event->ignore();
        return;
    }
    const QPointF translation = event->position() - m_pressPos;
    // A drag starts once the pointer has moved dragThreshold points in any direction; after that,
    // every move counts.
    if (!m_dragging && std::hypot(translation.x(), translation.y()) < dragThreshold) {
        return;
    }
    m_dragging = true;
    // Only the horizontal movement changes the time.
    const double d = translation.x() * secondsPerPoint();
    if (*m_pressedEdge == Edge::leading) {
        m_dragStartDelta = d;
        updateZoom(m_block.start + d);
    } else {
        m_dragEndDelta = d;
        updateZoom(m_block.end + d);
    }
    update();
}

void BlockWaveformStrip::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressedEdge) {
        event->ignore();
        return;
    }
    const Edge edge = *m_pressedEdge;
    // A press and release on a handle without a drag clears the edge and reports nothing.
    if (!m_dragging) {
        m_pressedEdge.reset();
        return;
    }
    // The reported time comes from the release position, by the same sum as the last move.
    const double d = (event->position().x() - m_pressPos.x()) * secondsPerPoint();
    if (edge == Edge::leading) {
        endDrag(m_block.start + d, std::nullopt);
    } else {
        endDrag(std::nullopt, m_block.end + d);
    }
}

void BlockWaveformStrip::endDrag(std::optional<double> reportStart, std::optional<double> reportEnd) {
    // All drag and zoom state is cleared before the callback; raising the request count makes any
    // zoom load still running be ignored.
    m_pressedEdge.reset();
    m_dragging = false;
    m_dragStartDelta = 0;
    m_dragEndDelta = 0;
    m_zoomEdgeTime.reset();
    m_zoomPeaks.clear();
    ++m_zoomRequest;
    if (m_bubble) {
        m_bubble->hide();
    }
    update();
    if ((reportStart || reportEnd) && m_onTrim) {
        // The owner may rebuild or recycle this strip while handling the trim: call last.
        TrimCallback callback = m_onTrim;
        callback(reportStart, reportEnd);
    }
}

void BlockWaveformStrip::leaveEvent(QEvent*) {
    // A cursor shown during a drag stays until the drag ends.
    if (m_resizeCursor && !m_pressedEdge) {
        m_resizeCursor = false;
        unsetCursor();
    }
}

void BlockWaveformStrip::updateZoom(double edgeTime) {
    m_zoomEdgeTime = edgeTime;
    placeBubble();
    // Span 2 and edge 5.3 give a zoom window of 4.3–6.3; an edge at 0.4 starts it at 0.
    const double zoomStart = std::max(0.0, edgeTime - m_zoomSpan / 2);
    // While the new start is within 0.1 seconds of the current window and peaks are there, nothing
    // is fetched: the bubble only repaints its edge line.
    if (!m_zoomPeaks.isEmpty() && std::abs(zoomStart - m_zoomWindow.first) < 0.1) {
        if (m_bubble) {
            m_bubble->update();
        }
        return;
    }
    m_zoomWindow = {zoomStart, zoomStart + m_zoomSpan};
    if (m_bubble) {
        m_bubble->update();
    }
    if (!m_audioPath) {
        return;
    }
    const quint64 request = ++m_zoomRequest;
    auto* watcher = new QFutureWatcher<QList<float>>(this);
    // Every watcher deletes itself on finishing, even when its answer is stale.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, request] {
        watcher->deleteLater();
        // Only the newest request counts, and only while the edge is still held.
        if (request != m_zoomRequest || !m_zoomEdgeTime) {
            return;
        }
        m_zoomPeaks = watcher->future().resultCount() > 0 ? watcher->result() : QList<float>();
        if (m_bubble) {
            m_bubble->update();
        }
        emit zoomPeaksLoaded();
    });
    watcher->setFuture(BlockWaveformLoader::peaks(*m_audioPath, SourceTime(m_zoomWindow.first),
                                                  SourceTime(m_zoomWindow.second), zoomBins));
}

void BlockWaveformStrip::placeBubble() {
    QWidget* host = window();
    if (!host) {
        return;
    }
    if (!m_bubble) {
        // Made once, on the first drag, and reused for later drags.
        m_bubble = new ZoomBubble(this, host);
    }
    const QPoint topCentre = mapTo(host, QPoint(width() / 2, 0));
    // Centred on the strip's middle and placed above its top edge.
    m_bubble->move(topCentre.x() - m_bubble->width() / 2, topCentre.y() - 84 - 4);
    m_bubble->show();
    m_bubble->raise();
    m_bubble->update();
}

bool BlockWaveformStrip::isBubbleVisible() const {
    // Counts as visible only while an edge time is held.
    return m_bubble && m_bubble->isVisible() && m_zoomEdgeTime.has_value();
}

QWidget* BlockWaveformStrip::bubble() const {
    return m_bubble;
}
