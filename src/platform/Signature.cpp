#include "Signature.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace hv {

namespace {
constexpr int kSignatureSize = 64;
// Signed files larger than this are refused rather than read whole.
constexpr qint64 kMaxSignedFileSize = qint64(512) * 1024 * 1024;

bool readWhole(const QString& path, QByteArray& out, qint64 maxSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxSize)
        return false;
    out = file.readAll();
    return file.error() == QFileDevice::NoError;
}
} // namespace

bool VerifyEd25519(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKeyPem)
{
    if (signature.size() != kSignatureSize || publicKeyPem.isEmpty())
        return false;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(publicKeyPem.constData(), int(publicKeyPem.size())),
                                                  &BIO_free);
    if (!bio)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr),
                                                            &EVP_PKEY_free);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
                            size_t(data.size()))
        == 1;
}

bool VerifyFileSignature(const QString& filePath, const QString& signaturePath, const QString& publicKeyPath)
{
    QByteArray data, signature, key;
    if (!readWhole(filePath, data, kMaxSignedFileSize) || !readWhole(signaturePath, signature, kSignatureSize + 1)
        || !readWhole(publicKeyPath, key, 64 * 1024))
        return false;
    return VerifyEd25519(data, signature, key);
}

} // namespace hv
