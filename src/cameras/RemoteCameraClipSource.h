#pragma once

// The editor window's view of a window's phone link: clips on their way, clips the phones still hold, and
// every clip received, as the editor's PhoneClipSource.

#include "cameras/RemoteCameraBrowser.h"
#include "editor/EditorServices.h"

#include <QPointer>

class RemoteCameraClipSource : public PhoneClipSource {
    Q_OBJECT

public:
    explicit RemoteCameraClipSource(RemoteCameraBrowser* browser, QObject* parent = nullptr);

    std::optional<double> transferProgress() const override;
    int pendingClipCount() const override;
    void fetchPendingClips() override;
    std::optional<QDateTime> audioStartedAt() const override;

private:
    QPointer<RemoteCameraBrowser> m_browser;
};
