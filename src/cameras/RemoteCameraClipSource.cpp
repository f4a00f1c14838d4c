/*
 * Presents a RemoteCameraBrowser as a PhoneClipSource. The browser's transfer, clip-list and
 * peer-list signals are all forwarded as transferChanged, and received clips are passed on with
 * their start as a UTC QDateTime. The browser is held through a QPointer, so once it is destroyed
 * every query returns its empty value.
 */
#include "cameras/RemoteCameraClipSource.h"

RemoteCameraClipSource::RemoteCameraClipSource(RemoteCameraBrowser* browser, QObject* parent)
    : PhoneClipSource(parent), m_browser(browser) {
    connect(browser, &RemoteCameraBrowser::transferChanged, this, &PhoneClipSource::transferChanged);
    connect(browser, &RemoteCameraBrowser::availableClipsChanged, this, &PhoneClipSource::transferChanged);
    connect(browser, &PhoneCameras::peersChanged, this, &PhoneClipSource::transferChanged);
    connect(browser, &PhoneCameras::clipReceived, this, [this](const CameraClip& clip) {
        // Seconds become whole milliseconds by truncation, so 12.3456 s becomes 12345 ms; a clip
        // without a start gets an invalid QDateTime.
        emit clipReceived(ReceivedClip{
            clip.path,
            clip.startedAt ? QDateTime::fromMSecsSinceEpoch(qint64(*clip.startedAt * 1000.0), Qt::UTC)
                           : QDateTime(),
            clip.name});
    });
}

std::optional<double> RemoteCameraClipSource::transferProgress() const {
    return m_browser ? m_browser->transferProgress() : std::nullopt;
}

int RemoteCameraClipSource::pendingClipCount() const {
    return m_browser ? m_browser->pendingClipCount() : 0;
}

void RemoteCameraClipSource::fetchPendingClips() {
    if (m_browser) {
        m_browser->fetchPendingClipsFromAll();
    }
}

std::optional<QDateTime> RemoteCameraClipSource::audioStartedAt() const {
    // Empty both when the browser is gone and when no audio start was set.
    if (!m_browser || !m_browser->audioStartedAt()) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(qint64(*m_browser->audioStartedAt() * 1000.0), Qt::UTC);
}
