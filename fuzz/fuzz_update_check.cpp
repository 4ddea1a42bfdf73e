// What the start-up's update check reads from outside: the main server's
// version text, and the updater and its signature fetched from the web host.
//
// Input: byte 0 picks the part. Even: the rest is the server's version text.
// Odd: byte 1 chooses a bit to flip, the next 64 bytes are a signature as
// downloaded, the rest is the downloaded program (offered as version 1.3.0).
//
// Version: a text is taken exactly when it is dot-separated runs of one to
// nine digits (blanks around it aside), its parts become the version's
// numbers, and it is never newer than itself. Signature: a downloaded
// signature never verifies under the shipped key; a true signature made with
// a key of this run verifies, and so does a true signature of the offer of the
// program's file for its version; the same signature with one bit changed in
// it or in the program, or with a byte more, or for another version, does not.
#include "FuzzApplication.h"
#include "FuzzSupport.h"
#include "Folders.h"
#include "Signature.h"
#include "Updater.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstddef>
#include <cstdint>

namespace {

QByteArray shippedKey;
EVP_PKEY* runKey = nullptr;
QByteArray runPublicKey;

QByteArray readFile(const QString& path)
{
    QFile f(path);
    HV_FUZZ_CHECK(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    HV_FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    HV_FUZZ_CHECK(f.write(bytes) == bytes.size());
}

QByteArray sign(const QByteArray& data)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    HV_FUZZ_CHECK(ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, runKey) == 1);
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    HV_FUZZ_CHECK(EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                                 reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size())) == 1);
    EVP_MD_CTX_free(ctx);
    HV_FUZZ_CHECK(length == 64);
    return signature;
}

bool hasVersionForm(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 9)
            return false;
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
    }
    return true;
}

void versionText(const QString& text)
{
    const QVersionNumber v = hv::ParseVersionText(text);
    HV_FUZZ_CHECK(v.isNull() != hasVersionForm(text));
    if (v.isNull()) {
        HV_FUZZ_CHECK(!hv::IsNewerVersion(text, QVersionNumber(0)));
        return;
    }
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    HV_FUZZ_CHECK(v.segmentCount() == parts.size());
    for (int i = 0; i < parts.size(); ++i)
        HV_FUZZ_CHECK(v.segmentAt(i) == parts.at(i).toInt());
    HV_FUZZ_CHECK(!hv::IsNewerVersion(text, v));
    HV_FUZZ_CHECK(hv::IsNewerVersion(text, hv::ProgramVersion()) == (QVersionNumber::compare(hv::ProgramVersion(), v) < 0));
}

void downloaded(uint8_t flip, const QByteArray& signature, const QByteArray& program)
{
    // Junk from the web host never passes under the real key.
    HV_FUZZ_CHECK(!hv::VerifyEd25519(program, signature, shippedKey));

    const QByteArray good = sign(program);
    HV_FUZZ_CHECK(hv::VerifyEd25519(program, good, runPublicKey));
    QByteArray badSignature = good;
    badSignature[flip % 64] = char(badSignature.at(flip % 64) ^ (1 << (flip % 8)));
    HV_FUZZ_CHECK(!hv::VerifyEd25519(program, badSignature, runPublicKey));
    if (!program.isEmpty()) {
        QByteArray badProgram = program;
        badProgram[flip % program.size()] = char(badProgram.at(flip % program.size()) ^ (1 << (flip % 8)));
        HV_FUZZ_CHECK(!hv::VerifyEd25519(badProgram, good, runPublicKey));
    }

    static const QString programPath = hv::DataFile(QStringLiteral("hvupdate.exe"));
    static const QString keyPath = hv::DataFile(QStringLiteral("fuzz-key.pem"));
    const QVersionNumber version(1, 3, 0);
    writeFile(programPath, program);
    const QByteArray offer =
        sign(hv::UpdateOfferText(version, QCryptographicHash::hash(program, QCryptographicHash::Sha256).toHex()));
    HV_FUZZ_CHECK(hv::VerifyUpdateOffer(programPath, version, offer, keyPath));
    HV_FUZZ_CHECK(!hv::VerifyUpdateOffer(programPath, QVersionNumber(1, 3, 1 + flip), offer, keyPath));
    HV_FUZZ_CHECK(!hv::VerifyUpdateOffer(programPath, version, offer + char(flip), keyPath));
    HV_FUZZ_CHECK(!hv::VerifyUpdateOffer(programPath, version, good, keyPath));
    HV_FUZZ_CHECK(!hv::VerifyUpdateOffer(programPath, version, signature, hv::UpdaterKeyPath()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("HALVOREN_ASSET_DIR", HALVOREN_ASSET_DIR);
    hvfuzz::StartApplication(argc, argv);
    shippedKey = readFile(hv::UpdaterKeyPath());
    HV_FUZZ_CHECK(!shippedKey.isEmpty());

    runKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    HV_FUZZ_CHECK(runKey);
    BIO* bio = BIO_new(BIO_s_mem());
    HV_FUZZ_CHECK(bio && PEM_write_bio_PUBKEY(bio, runKey) == 1);
    char* text = nullptr;
    const long length = BIO_get_mem_data(bio, &text);
    runPublicKey = QByteArray(text, length);
    BIO_free(bio);
    writeFile(hv::DataFile(QStringLiteral("fuzz-key.pem")), runPublicKey);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if ((data[0] & 1) == 0) {
        versionText(QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
        return 0;
    }
    if (size < 2 + 64)
        return 0;
    const QByteArray signature(reinterpret_cast<const char*>(data + 2), 64);
    const QByteArray program(reinterpret_cast<const char*>(data + 66), qsizetype(size - 66));
    downloaded(data[1], signature, program);
    return 0;
}
