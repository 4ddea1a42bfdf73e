#pragma once
// Ed25519 signatures of downloaded programs.
#include <QByteArray>
#include <QString>

namespace hv {

// True when `signature` (the 64 raw signature bytes) is a valid Ed25519
// signature of `data` under the public key in PEM form ("PUBLIC KEY").
// Anything malformed (key, signature length, other key type) is False.
bool VerifyEd25519(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKeyPem);

// The SHA-256 of a file as 64 lower-case hexadecimal digits, read in pieces
// (memory stays small however large the file). Empty when it cannot be read.
QByteArray FileSha256Hex(const QString& filePath);

// A key file's text (at most 64 KiB); empty when it cannot be read.
QByteArray ReadKeyFile(const QString& publicKeyPath);

} // namespace hv
