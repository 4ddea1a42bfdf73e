#pragma once
// Ed25519 signatures of downloaded programs.
#include <QByteArray>
#include <QString>

namespace hv {

// True when `signature` (the 64 raw signature bytes) is a valid Ed25519
// signature of `data` under the public key in PEM form ("PUBLIC KEY").
// Anything malformed (key, signature length, other key type) is False.
bool VerifyEd25519(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKeyPem);

// The same for files: the signed file, its signature file and the key file.
// A file that cannot be read is False.
bool VerifyFileSignature(const QString& filePath, const QString& signaturePath, const QString& publicKeyPath);

} // namespace hv
