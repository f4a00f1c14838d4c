#pragma once

// The pull of one phone clip: a TLS connection to the phone's clip service, a request line with the clip's
// id, and the reply (an 8-byte big-endian length, then the movie file) streamed into a new
// "remote-<UUID>.mov" in the private temporary folder.
//
// The connection goes only to the address of the phone's live control session, and the phone must answer
// with the key pinned for it. A length of 0, a length the free disk space cannot hold (less a reserve) and
// a reply that stops short are failures; a phone that sends nothing for `idleTimeoutMs` is given up. Only
// the announced number of bytes is written; anything after them is ignored. A failed pull leaves no file.
//
// Threads: fetch() is called on the main thread; the connections run on the client's own thread
// ("zs-cliptransfer-client"); progress and completion come back on the main thread, the completion once
// per fetch. A client that is destroyed stops its pulls, removes their files and calls back no more.

#include "platform/PeerIdentity.h"

#include <QHostAddress>
#include <QObject>
#include <QThread>
#include <QUuid>
#include <functional>
#include <optional>

struct ClipEndpoint {
    QHostAddress address;
    quint16 port = 0;
    QString fingerprint; // the key the phone must answer with
};

class ClipTransferClient : public QObject {
    Q_OBJECT

public:
    explicit ClipTransferClient(PeerIdentity identity, QObject* parent = nullptr);
    ~ClipTransferClient() override;

    int idleTimeoutMs = 30000;
    qint64 diskReserveBytes = 256 * 1024 * 1024;
    // Where clips are written (the private temporary folder unless set).
    QString folder;

    void fetch(const QUuid& clipID, const ClipEndpoint& endpoint, std::function<void(double)> progress,
               std::function<void(std::optional<QString>)> completion);

    // The request line of a clip: its id in upper case and a line feed (37 bytes).
    static QByteArray requestLine(const QUuid& clipID);

private:
    PeerIdentity m_identity;
    QThread m_thread;
    QObject* m_worker = nullptr; // lives on m_thread; parent of every running fetch
};
