#pragma once

// A window's phone link as its clip hand-over: clips on their way, clips the phones still hold, and
// every clip received.

#include "cameras/PhoneClipSource.h"
#include "cameras/RemoteCameraBrowser.h"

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
