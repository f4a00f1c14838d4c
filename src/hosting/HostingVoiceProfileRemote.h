#pragma once

// The voice-print store's way to the account: the session token from the keychain and the voice-profile
// calls of this client. The program installs it with VoiceProfileStore::setRemote().

#include "audio/VoiceProfileStore.h"

class HostingVoiceProfileRemote final : public VoiceProfileRemote {
public:
    bool isSignedIn() const override;
    QFuture<void> put(const QList<QJsonObject>& profiles) override;
    QFuture<QList<QJsonObject>> get() override;
};
