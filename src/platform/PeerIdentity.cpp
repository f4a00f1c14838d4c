/*
 * Creates and keeps this device's identity for peer connections: a self-signed P-256 certificate
 * and its private key, stored together in one PEM file. From it come the fingerprint and a
 * six-digit pairing code that both sides can compare. loadOrCreate reads the file and writes a
 * newly generated identity only when it cannot read a usable one. PeerPinStore keeps the
 * fingerprints the user has paired with in a JSON file. It writes each change at once and restores
 * its in-memory list when the write fails.
 */
#include "platform/PeerIdentity.h"

#include "platform/AppPaths.h"
#include "platform/FileSafety.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

namespace {

// Lets unique_ptr release OpenSSL objects through their own free functions.
template <class T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Copies what was written into a memory BIO; the result is empty when nothing was written.
QByteArray bioBytes(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, int(size)) : QByteArray();
}

const char* identityFileName = "peer-identity.pem";

} // namespace

QString PeerIdentity::fingerprint() const {
    return PeerIdentities::fingerprint(certificate);
}

namespace PeerIdentities {

// Returns a null identity on any failure. Version value 2 means an X.509 v3 certificate. Subject
// and issuer are the same name, so the certificate is self-signed by its own key. Key and
// certificate are passed through PEM to become Qt types.
PeerIdentity generate(const QString& commonName) {
    KeyPtr key(EVP_EC_gen("P-256"));
    CertPtr cert(X509_new());
    if (!key || !cert) {
        return {};
    }
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) {
        return {};
    }
    // Clearing the top bit keeps the 128-bit serial a positive ASN.1 integer.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    ASN1_INTEGER* serialNumber = BN_to_ASN1_INTEGER(bn, nullptr);
    BN_free(bn);
    X509_set_serialNumber(cert.get(), serialNumber);
    ASN1_INTEGER_free(serialNumber);
    // Validity starts one day in the past, so a peer whose clock is up to a day behind still
    // accepts the certificate; it ends about 20 years ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 20L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    const QByteArray cn =
        (commonName.isEmpty() ? QStringLiteral("Zephil Studio") : commonName).left(60).toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.constData()), int(cn.size()), -1, 0);
    X509_set_issuer_name(cert.get(), name);
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) {
        return {};
    }
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    BioPtr certBio(BIO_new(BIO_s_mem()));
    if (!PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
        !PEM_write_bio_X509(certBio.get(), cert.get())) {
        return {};
    }
    PeerIdentity identity;
    identity.privateKey = QSslKey(bioBytes(keyBio.get()), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    identity.certificate = QSslCertificate(bioBytes(certBio.get()), QSsl::Pem);
    return identity.isNull() ? PeerIdentity{} : identity;
}

// The key and the first certificate are read from the same file. If either is missing or
// unparsable, a new identity is generated and overwrites the file, and the fingerprint changes
// with it.
std::optional<PeerIdentity> loadOrCreate(const QString& folder, const QString& commonName, QString* error) {
    if (!AppPaths::ensureFolder(folder, true)) {
        if (error) {
            *error = QStringLiteral("接続用の鍵を保存するフォルダを作成できませんでした");
        }
        return std::nullopt;
    }
    const QString path = QDir(folder).filePath(QString::fromLatin1(identityFileName));
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray pem = file.readAll();
        PeerIdentity identity;
        identity.privateKey = QSslKey(pem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
        const auto certs = QSslCertificate::fromData(pem, QSsl::Pem);
        if (!certs.isEmpty()) {
            identity.certificate = certs.first();
        }
        if (!identity.isNull()) {
            return identity;
        }
    }
    PeerIdentity identity = generate(commonName);
    if (identity.isNull()) {
        if (error) {
            *error = QStringLiteral("接続用の鍵を作成できませんでした");
        }
        return std::nullopt;
    }
    // The key comes first and then the certificate, the layout the read path above parses.
    const QByteArray pem = identity.privateKey.toPem() + identity.certificate.toPem();
    QString reason;
    if (!FileSafety::writeAtomically(path, pem, &reason)) {
        if (error) {
            *error = QStringLiteral("接続用の鍵を保存できませんでした: ") + reason;
        }
        return std::nullopt;
    }
    // The file becomes readable and writable only by its owner once written.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return identity;
}

QString defaultFolder() {
    return QDir(AppPaths::applicationSupportFolder()).filePath(QStringLiteral("PeerLink"));
}

// SHA-256 of the public key's DER, in upper-case hex: always 64 characters, the length
// PeerPinStore requires. Because only the key is hashed, a certificate re-signed for the same key
// keeps its fingerprint. Empty for a null certificate.
QString fingerprint(const QSslCertificate& certificate) {
    if (certificate.isNull()) {
        return {};
    }
    const QByteArray der = certificate.publicKey().toDer();
    if (der.isEmpty()) {
        return {};
    }
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex().toUpper());
}

// Sorting the two fingerprints gives both sides the same code whichever way round they pass them.
// The first 8 digest bytes are read big-endian, reduced mod 1000000 and zero-padded; a remainder
// of 42 gives "000042".
QString pairingCode(const QString& fingerprintA, const QString& fingerprintB) {
    const QString first = std::min(fingerprintA, fingerprintB);
    const QString second = std::max(fingerprintA, fingerprintB);
    const QByteArray digest =
        QCryptographicHash::hash((first + QLatin1Char('|') + second).toLatin1(), QCryptographicHash::Sha256);
    quint64 value = 0;
    for (int i = 0; i < 8; ++i) {
        value = (value << 8) | quint8(digest[i]);
    }
    return QStringLiteral("%1").arg(value % 1000000, 6, 10, QLatin1Char('0'));
}

} // namespace PeerIdentities

// An empty path gives an in-memory store that saves without writing. A missing or unreadable file
// gives an empty store. Entries whose fingerprint is not 64 characters are skipped, and an
// unreadable pairedAt becomes an invalid QDateTime.
PeerPinStore::PeerPinStore(QString file) : m_file(std::move(file)) {
    if (m_file.isEmpty()) {
        return;
    }
    QFile f(m_file);
    if (!f.open(QIODevice::ReadOnly)) {
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        const QString fp = o.value(QStringLiteral("fingerprint")).toString();
        if (fp.size() != 64) {
            continue;
        }
        m_pins.append({fp, o.value(QStringLiteral("displayName")).toString(),
                       QDateTime::fromString(o.value(QStringLiteral("pairedAt")).toString(), Qt::ISODate)});
    }
}

// An empty fingerprint is never pinned.
bool PeerPinStore::isPinned(const QString& fingerprint) const {
    return !fingerprint.isEmpty() && pin(fingerprint).has_value();
}

std::optional<PeerPinStore::Pin> PeerPinStore::pin(const QString& fingerprint) const {
    for (const Pin& p : m_pins) {
        if (p.fingerprint == fingerprint) {
            return p;
        }
    }
    return std::nullopt;
}

// Only the length is checked. A known fingerprint keeps its pairedAt and gets the new display
// name; a new one is stamped with the current UTC time. If saving fails, the list is restored and
// false is returned.
bool PeerPinStore::add(const QString& fingerprint, const QString& displayName) {
    if (fingerprint.size() != 64) {
        return false;
    }
    const QList<Pin> before = m_pins;
    bool found = false;
    for (Pin& p : m_pins) {
        if (p.fingerprint == fingerprint) {
            p.displayName = displayName;
            found = true;
        }
    }
    if (!found) {
        m_pins.append({fingerprint, displayName, QDateTime::currentDateTimeUtc()});
    }
    if (!save()) {
        m_pins = before;
        return false;
    }
    return true;
}

// Saves even when nothing matched, and restores the list if the write fails.
bool PeerPinStore::remove(const QString& fingerprint) {
    const QList<Pin> before = m_pins;
    m_pins.removeIf([&](const Pin& p) { return p.fingerprint == fingerprint; });
    if (!save()) {
        m_pins = before;
        return false;
    }
    return true;
}

bool PeerPinStore::save() const {
    if (m_file.isEmpty()) {
        return true;
    }
    QJsonArray array;
    for (const Pin& p : m_pins) {
        array.append(QJsonObject{{QStringLiteral("fingerprint"), p.fingerprint},
                                 {QStringLiteral("displayName"), p.displayName},
                                 {QStringLiteral("pairedAt"), p.pairedAt.toString(Qt::ISODate)}});
    }
    return FileSafety::writeAtomically(m_file, QJsonDocument(array).toJson());
}
