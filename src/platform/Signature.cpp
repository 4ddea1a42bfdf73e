/*
 * Verification parses the PEM key through a memory BIO into an OpenSSL key, checks that it is
 * Ed25519 and runs a one-shot digest verify. The hashing and key-reading helpers go through QFile,
 * and each returns an empty array rather than a partial result on any read error.
 */
#include "Signature.h"

#include <QCryptographicHash>
#include <QFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace hv {

namespace {
constexpr int kSignatureSize = 64;
constexpr qint64 kMaxKeyFileSize = 64 * 1024;
} // namespace

bool VerifyEd25519(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKeyPem)
{
    // Sizes are checked before any parsing, so a 63- or 65-byte signature is refused without
    // touching OpenSSL.
    if (signature.size() != kSignatureSize || publicKeyPem.isEmpty())
        return false;
    // Each unique_ptr frees its OpenSSL object on every return path below.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(publicKeyPem.constData(), int(publicKeyPem.size())),
                                                  &BIO_free);
    if (!bio)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr),
                                                            &EVP_PKEY_free);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 signs without a separate digest, so the digest argument stays null and the whole
    // message goes to EVP_DigestVerify in one call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
                            size_t(data.size()))
        == 1;
}

QByteArray FileSha256Hex(const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        return {};
    return hash.result().toHex();
}

QByteArray ReadKeyFile(const QString& publicKeyPath)
{
    QFile file(publicKeyPath);
    // A file over 64 KiB is refused whole rather than cut short.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxKeyFileSize)
        return {};
    const QByteArray key = file.read(kMaxKeyFileSize);
    return file.error() == QFileDevice::NoError ? key : QByteArray();
}

} // namespace hv
