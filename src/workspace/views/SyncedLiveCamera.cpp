#include "workspace/views/SyncedLiveCamera.h"

#include "audio/PlaybackEngine.h"
#include "document/CorvaleDocument.h"
#include "video/captions/views/SyncedVideoView.h"

#include <QPointer>

namespace {

// One camera track of the project on the caption screens' synced view. The view is never shown: it is
// only the player kept on the clock; its pictures are composed by the design canvas.
class SyncedCamera : public LiveCamera {
public:
    SyncedCamera(CorvaleDocument* document, PlaybackEngine* engine)
        : m_document(document), m_engine(engine),
          m_view(std::make_unique<SyncedVideoView>(document, engine, engine ? engine->clock() : nullptr,
                                                   std::nullopt, std::nullopt, false)) {
        connect(m_view->videoPlayer(), &SyncedVideoPlayer::frameChanged, this, &LiveCamera::frameChanged);
    }

    void setTrack(const VideoTrack& track) override {
        const bool first = !m_view->video().has_value();
        if (m_document) {
            const QString package = m_document->packagePath();
            m_view->setDocumentPath(package.isEmpty() ? std::nullopt : std::optional<QString>(package));
        }
        m_view->setVideo(track); // loads and seeks only for another file
        applySize();
        if (first && m_engine && m_engine->isPlaying()) {
            // Made while the programme plays: start with it (the view hears only later changes).
            m_view->playingChanged(true);
        }
    }

    void setMaximumFrameSize(QSize size) override {
        if (size != m_size) {
            m_size = size;
            applySize();
        }
    }

    QImage frame() const override { return m_view->videoPlayer()->currentFrame(); }
    bool pastEnd() const override { return m_view->pastFileEnd(); }

private:
    void applySize() { m_view->videoPlayer()->setMaximumFrameSize(m_size); }

    QPointer<CorvaleDocument> m_document;
    QPointer<PlaybackEngine> m_engine;
    std::unique_ptr<SyncedVideoView> m_view;
    QSize m_size;
};

} // namespace

namespace SyncedLiveCamera {

LiveCameraMaker maker(CorvaleDocument* document, PlaybackEngine* engine) {
    QPointer<CorvaleDocument> doc(document);
    QPointer<PlaybackEngine> player(engine);
    return [doc, player]() -> std::unique_ptr<LiveCamera> {
        if (!doc || !player) {
            return nullptr;
        }
        return std::make_unique<SyncedCamera>(doc.data(), player.data());
    };
}

} // namespace SyncedLiveCamera
