#include "StartupFixture.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace hvtest {

TestKeyPair::TestKeyPair()
{
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1)
        EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    m_key = key;
}

TestKeyPair::~TestKeyPair() { EVP_PKEY_free(static_cast<EVP_PKEY*>(m_key)); }

QByteArray TestKeyPair::PublicKeyPem() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    QByteArray out;
    if (bio && m_key && PEM_write_bio_PUBKEY(bio, static_cast<EVP_PKEY*>(m_key)) == 1) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        out = QByteArray(data, int(size));
    }
    BIO_free(bio);
    return out;
}

QByteArray TestKeyPair::Sign(const QByteArray& data) const
{
    QByteArray signature(64, '\0');
    size_t size = size_t(signature.size());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = ctx && m_key
        && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(m_key)) == 1
        && EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                          reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()))
            == 1;
    EVP_MD_CTX_free(ctx);
    return ok ? signature.left(int(size)) : QByteArray();
}

} // namespace hvtest
