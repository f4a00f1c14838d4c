#pragma once

// Who this device is on the peer link, and which peers it trusts.
//
// Each device has one identity of its own: a private key and a self-signed certificate for it, made on
// first use and kept in the application data folder (a folder private to the user, the file readable by the
// user alone). Peers are known by the fingerprint of their public key (SHA-256, upper-case hexadecimal), so
// a device that makes a new key is a new peer.
//
// A peer becomes trusted once: when the user confirms that both devices show the same pairing code, its
// fingerprint is pinned in PeerPinStore. Later sessions with it need no confirmation; a peer that presents
// another key under a known name is a stranger and has to be paired again.

#include <QDateTime>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <optional>

struct PeerIdentity {
    QSslCertificate certificate = QSslCertificate();
    QSslKey privateKey = QSslKey();

    bool isNull() const { return certificate.isNull() || privateKey.isNull(); }
    QString fingerprint() const;
};

namespace PeerIdentities {

// A new key pair (P-256) with a self-signed certificate naming `commonName`; null on failure.
PeerIdentity generate(const QString& commonName);

// The identity kept in `folder` ("peer-identity.pem"), made and stored there when missing or unreadable.
// Nothing when no identity can be made or kept; `error` then says why.
std::optional<PeerIdentity> loadOrCreate(const QString& folder, const QString& commonName,
                                         QString* error = nullptr);

// The folder the application keeps its own identity and pins in ("PeerLink" in the data folder).
QString defaultFolder();

// SHA-256 of the certificate's public key, upper-case hexadecimal; empty for a null certificate.
QString fingerprint(const QSslCertificate& certificate);

// The six-digit code both sides show at pairing: it depends on both keys only, so a device in the middle
// (with a key of its own towards each side) makes the two codes differ.
QString pairingCode(const QString& fingerprintA, const QString& fingerprintB);

} // namespace PeerIdentities

// The peers the user has paired with, kept in "pinned-peers.json" of the identity folder (written whole).
class PeerPinStore {
public:
    struct Pin {
        QString fingerprint;
        QString displayName;
        QDateTime pairedAt;
    };

    // An empty `file` keeps the pins in memory only.
    explicit PeerPinStore(QString file = {});

    bool isPinned(const QString& fingerprint) const;
    std::optional<Pin> pin(const QString& fingerprint) const;
    QList<Pin> pins() const { return m_pins; }
    // Pins (or renames) a peer; false when the store cannot be written (the pin is then not kept).
    bool add(const QString& fingerprint, const QString& displayName);
    bool remove(const QString& fingerprint);

private:
    bool save() const;
    QString m_file;
    QList<Pin> m_pins;
};
