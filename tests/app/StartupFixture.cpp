/*
 * Start-up test helpers built from OpenSSL and the fixture steps. A generated Ed25519 key writes
 * its public half as PEM for the updater and signs update offers with its private half.
 * prepareCase runs once, with the main server up: it saves a listen address, installs the key file
 * and seeds alice and bob. prepareTest runs before each case: it resets program state and routes
 * sounds, pauses and program end into the recording lists. It then deletes profile and contact
 * files, sets both rows to Offline, and builds the window last. endTest drops the game, calls
 * Form_Unload, and destroys the window and then the board.
 */
#include "StartupFixture.h"

#include "AppReset.h"
#include "ContactFileName.h"
#include "Folders.h"
#include "GUID.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameResult.h"
#include "LoopbackAddress.h"
#include "ProfileManager.h"
#include "Settings.h"
#include "Sound.h"
#include "Startup.h"
#include "Updater.h"
#include "UserProfiles.h"
#include "Wait.h"
#include "frmMain.h"
#include "modChess.h"
#include "modLookups.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTcpSocket>
#include <QTest>
#include <QVersionNumber>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace hvtest {

TestKeyPair::TestKeyPair()
{
    // m_key stays null when the context or key generation fails. PublicKeyPem and Sign then return
    // empty arrays, which the 64-byte check in prepareCase catches.
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1)
        EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    m_key = key;
}

// EVP_PKEY_free does nothing on a null key, so a failed generation is freed without a check.
TestKeyPair::~TestKeyPair() { EVP_PKEY_free(static_cast<EVP_PKEY*>(m_key)); }

QByteArray TestKeyPair::PublicKeyPem() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    QByteArray out;
    if (bio && m_key && PEM_write_bio_PUBKEY(bio, static_cast<EVP_PKEY*>(m_key)) == 1) {
        char* data = nullptr;
        // The pointer refers to the BIO's own buffer, so the bytes are copied into the QByteArray
        // before BIO_free releases it.
        const long size = BIO_get_mem_data(bio, &data);
        out = QByteArray(data, int(size));
    }
    BIO_free(bio);
    return out;
}

QByteArray TestKeyPair::Sign(const QByteArray& data) const
{
    // Ed25519 signatures are 64 bytes. size goes in as the buffer's room and comes back as the
    // length written.
    QByteArray signature(64, '\0');
    size_t size = size_t(signature.size());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 uses no separate digest, so the digest arguments are null and the one-shot
    // EVP_DigestSign signs the whole data.
    const bool ok = ctx && m_key
        && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(m_key)) == 1
        && EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                          reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()))
            == 1;
    EVP_MD_CTX_free(ctx);
    // Any failed step gives an empty array instead of 64 zero bytes.
    return ok ? signature.left(int(size)) : QByteArray();
}

hv::UserProfilePtr LocalProfile(const SeedPlayer& p)
{
    // Only the identifier, the name and the Offline status are set; every other field keeps its
    // default.
    auto profile = std::make_shared<UserProfile>();
    profile->UniqueID = p.id;
    profile->UniqueUserName = p.name;
    profile->OnOffLineStatus = QStringLiteral("Offline");
    return profile;
}

bool Listening(const QString& address, quint16 port)
{
    QTcpSocket s;
    s.connectToHost(address, port);
    // True only when a connection is made within 300 ms; the socket closes when it goes out of
    // scope.
    return s.waitForConnected(300);
}

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // Truncate replaces any key file left by an earlier run.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

StartupFixture::StartupFixture() = default;
StartupFixture::~StartupFixture() = default;

void StartupFixture::prepareCase()
{
    listenAddress = RandomLoopbackAddress();
    // Saved before prepareTest builds any window, so every case of this object uses this address.
    hv::SaveSetting(hv::setting::NetworkListenAddress, listenAddress);
    // A 64-byte signature shows key generation worked before its public half is written.
    QVERIFY(key.Sign("x").size() == 64);
    keyPath = hv::DataFile(QStringLiteral("test-key.pem"));
    writeFile(keyPath, key.PublicKeyPem());
    hv::SaveSetting(hv::setting::UpdaterPublicKeyFile, keyPath);
    alice.name = QStringLiteral("alice");
    alice.status = QStringLiteral("Offline");
    bob.name = QStringLiteral("bob");
    bob.status = QStringLiteral("Offline");
    // The rows are seeded before prepareTest sets their status, so those SetStatusRow calls find
    // them.
    QVERIFY(SeedRow(alice));
    QVERIFY(SeedRow(bob));
}

void StartupFixture::prepareTest()
{
    ResetAppProgramState();
    Sound::SetDeviceCheck([] { return false; });
    // The goodbye and welcome sounds' waits are instant; each records the
    // active profile's row status at the moment the sound plays.
    hv::SetWaitFunction(hv::WaitKind::Sound, [this](int) {
        soundStatuses << (gMyProfile ? GetUserProfileStatusFromMainServerFromUniqueID(gMyProfile->UniqueID)
                                     : QString());
    });
    // The pauses (the updater's download, the load step) are recorded, not waited.
    hv::SetWaitFunction(hv::WaitKind::Pause, [this](int seconds) { pauses << seconds; });
    hv::ResetStartupState();
    ended.clear();
    // Program end only records its code, so a start-up that ends the program leaves the test
    // process running.
    hv::SetProgramEnd([this](int code) { ended << code; });
    soundStatuses.clear();
    pauses.clear();
    // QFile::remove on a missing file only returns false, so these work whether or not an earlier
    // test left the files.
    QFile::remove(UserProfiles::ProfilesFilePath());
    QFile::remove(hv::ContactFilePath(alice.name));
    QFile::remove(hv::ContactFilePath(bob.name));
    hv::SaveSetting(hv::setting::StartupEula, QStringLiteral("Accepted"));
    hv::SaveSetting(hv::setting::StartupLastActiveUserProfile, QString());
    QVERIFY(SetStatusRow(alice.id, QStringLiteral("Offline")));
    QVERIFY(SetStatusRow(bob.id, QStringLiteral("Offline")));
    // The window comes last, after settings, files and rows are in place, and mainSurface points
    // at it.
    form = std::make_unique<frmMain>();
    hv::mainSurface = form.get();
}

void StartupFixture::endTest()
{
    // The game goes before the unload step runs, and the board only after the window is destroyed.
    gGame.reset();
    Form_Unload();
    form.reset();
    gGameBoard.reset();
}

void StartupFixture::writeProfiles(const QVector<hv::UserProfilePtr>& profiles)
{
    QVERIFY(hv::WriteProfileLines(UserProfiles::ProfilesFilePath(), profiles, false, QStringLiteral("test"),
                                  QStringLiteral("test")));
}

QByteArray StartupFixture::signOffer(const TestKeyPair& by, const char* version, const QByteArray& file) const
{
    // The signed text holds the version and the hex SHA-256 of the file. Passing a key other than
    // `key` gives an offer signed by a key the updater was not given.
    return by.Sign(hv::UpdateOfferText(QVersionNumber::fromString(QLatin1String(version)),
                                       QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex()));
}

void StartupFixture::startMatchOnOpponentsTurn(const SeedPlayer& opponent)
{
    // Read from the main server; a missing row leaves it null and the QVERIFY below fails.
    gOpponentProfile = GetUserProfileFromMainServerFromUniqueID(opponent.id);
    QVERIFY(gOpponentProfile && gMyProfile);
    gSinglePlayer = false;
    gGame = std::make_shared<Game>();
    auto result = std::make_shared<GameResult>();
    result->SetUniqueID(CreateGUID());
    result->SetGameStartTime(QDateTime::currentDateTime());
    // The opponent is player 1 and the active profile player 2. With gMyTurn false, the match
    // waits for the opponent's move.
    result->SetPlayer1UniqueID(gOpponentProfile->UniqueID);
    result->SetPlayer1UniqueUserName(gOpponentProfile->UniqueUserName);
    result->SetPlayer2UniqueID(gMyProfile->UniqueID);
    result->SetPlayer2UniqueUserName(gMyProfile->UniqueUserName);
    gGameResult = result;
    gMyTurn = false;
}

} // namespace hvtest
