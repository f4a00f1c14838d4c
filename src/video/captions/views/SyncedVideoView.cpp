#include "video/captions/views/SyncedVideoView.h"

#include "audio/PlaybackClock.h"
#include "audio/PlaybackEngine.h"
#include "document/CorvaleDocument.h"
#include "platform/FileSafety.h"
#include "video/render/CameraMoment.h"

#include <QDir>
#include <QPainter>
#include <cmath>

SyncedVideoView::SyncedVideoView(CorvaleDocument* document, PlaybackEngine* player, PlaybackClock* clock,
                                 const std::optional<QString>& documentPath,
                                 const std::optional<VideoTrack>& video, bool fill, QWidget* parent)
    : QWidget(parent), m_document(document), m_player(player), m_clock(clock), m_documentPath(documentPath),
      m_video(video), m_fill(fill) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    connect(&m_avPlayer, &SyncedVideoPlayer::frameChanged, this, qOverload<>(&QWidget::update));
    // The file's length is known once it is open: a playhead past its end then clears the picture.
    connect(&m_avPlayer, &SyncedVideoPlayer::loaded, this, qOverload<>(&QWidget::update));
    if (player) {
        connect(player, &PlaybackEngine::isPlayingChanged, this, &SyncedVideoView::playingChanged);
    }
    if (clock) {
        connect(clock, &PlaybackClock::sourceTimeChanged, this,
                [this](SourceTime t) { sourceTimeChanged(t.seconds()); });
    }
}

bool SyncedVideoView::isPlaying() const {
    return m_player && m_player->isPlaying();
}

double SyncedVideoView::sourceTime() const {
    return m_clock ? m_clock->sourceTime().seconds() : 0.0;
}

void SyncedVideoView::setVideo(const std::optional<VideoTrack>& video) {
    const std::optional<QString> before = m_video ? std::optional(m_video->fileName) : std::nullopt;
    m_video = video;
    const std::optional<QString> after = m_video ? std::optional(m_video->fileName) : std::nullopt;
    updateFrameSize();
    if (before != after) {
        loadIfNeeded();
    }
}

void SyncedVideoView::setFill(bool fill) {
    if (m_fill != fill) {
        m_fill = fill;
        updateFrameSize();
        update();
    }
}

void SyncedVideoView::loadIfNeeded() {
    if (!m_video) {
        return;
    }
    if (m_loadedFileName && *m_loadedFileName == m_video->fileName) {
        return;
    }
    if (!m_documentPath || m_documentPath->isEmpty()) {
        return;
    }
    const auto folder = FileSafety::pathInside(*m_documentPath, CorvaleDocument::videoFolderName);
    const auto file = folder ? FileSafety::pathInside(*folder, m_video->fileName) : std::nullopt;
    // A name that is no safe file name inside the folder loads an empty item: nothing is shown.
    m_avPlayer.load(file.value_or(QString()));
    m_loadedFileName = m_video->fileName;
    sync(true);
}

void SyncedVideoView::sync(bool force) {
    if (!m_video || !m_loadedFileName) {
        return; // an empty player has nothing to seek
    }
    const double target = sourceTime() + m_video->offset;
    if (target < 0) {
        return;
    }
    const double current = m_avPlayer.currentTime();
    // "Within the limit" includes a gap of exactly the limit, whatever the last bit of the subtraction says.
    if (!force && std::abs(current - target) <= driftLimit + 1e-9) {
        return;
    }
    m_avPlayer.seek(target, seekTolerance, seekTolerance);
}

void SyncedVideoView::playingChanged(bool playing) {
    if (playing) {
        m_avPlayer.play();
    } else {
        m_avPlayer.pause();
    }
    sync(true);
}

void SyncedVideoView::sourceTimeChanged(double) {
    sync(!isPlaying());
    if (pastFileEnd() != m_pastEnd) {
        m_pastEnd = !m_pastEnd;
        update();
    }
}

bool SyncedVideoView::pastFileEnd() const {
    return m_video && m_loadedFileName &&
           !cameraHasPictureAt(sourceTime() + m_video->offset, m_avPlayer.duration());
}

QRectF SyncedVideoView::pictureRect(QSizeF frame) const {
    const QRectF area(rect());
    if (frame.isEmpty() || area.isEmpty()) {
        return area;
    }
    const double sx = area.width() / frame.width();
    const double sy = area.height() / frame.height();
    const double s = m_fill ? std::max(sx, sy) : std::min(sx, sy);
    const QSizeF size(frame.width() * s, frame.height() * s);
    return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                  size.height());
}

void SyncedVideoView::paintEvent(QPaintEvent*) {
    m_pastEnd = pastFileEnd();
    const QImage frame = m_avPlayer.currentFrame();
    if (frame.isNull() || m_pastEnd) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipRect(rect());
    p.drawImage(pictureRect(QSizeF(frame.size())), frame);
}

void SyncedVideoView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loadIfNeeded();
}

void SyncedVideoView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_avPlayer.pause();
}

void SyncedVideoView::updateFrameSize() {
    // Frames are decoded no larger than they are shown: fitted into the view, or, when they fill it, large
    // enough to cover it (the track's size gives the picture's aspect; without it, twice the view). The
    // track's size is the stored one and the player turns frames upright, so the covering size is taken
    // for both the stored and the turned aspect: fitting either into the larger box still covers the view.
    const qreal dpr = devicePixelRatioF();
    QSizeF size(width() * dpr, height() * dpr);
    if (m_fill) {
        if (m_video && m_video->width > 0 && m_video->height > 0) {
            const auto covering = [&](double w, double h) {
                const double k = std::max(size.width() / w, size.height() / h);
                return QSizeF(w * k, h * k);
            };
            size = covering(m_video->width, m_video->height)
                       .expandedTo(covering(m_video->height, m_video->width));
        } else {
            size *= 2;
        }
    }
    m_avPlayer.setMaximumFrameSize(QSize(int(std::ceil(size.width())), int(std::ceil(size.height()))));
}

void SyncedVideoView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateFrameSize();
}
