#pragma once
// Helpers of the start-up tests: a test's own Ed25519 key pair, local
// profiles, and the main window's set-up around each case.
#include "SeedPlayers.h"
#include "UserProfile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

class frmMain;

namespace hvtest {

// A fresh Ed25519 key pair made by the test; the private half never leaves it.
class TestKeyPair {
public:
    TestKeyPair();
    ~TestKeyPair();
    TestKeyPair(const TestKeyPair&) = delete;
    TestKeyPair& operator=(const TestKeyPair&) = delete;

    QByteArray PublicKeyPem() const;
    // The 64 raw signature bytes of data.
    QByteArray Sign(const QByteArray& data) const;

private:
    void* m_key = nullptr;
};

// The local profile of a seeded player.
hv::UserProfilePtr LocalProfile(const SeedPlayer& p);
// Something accepts connections at address:port.
bool Listening(const QString& address, quint16 port);

// What the start-up tests share on the embedded main server: the players
// alice and bob (both offline), a release key the updater trusts, a listen
// address of their own, and a fresh main window per case whose sounds,
// pauses and program end are recorded instead of happening. A test object
// derives from it (after QObject) and calls its steps from initTestCase
// (once the main server runs), init and cleanup.
class StartupFixture {
protected:
    StartupFixture();
    ~StartupFixture();

    void prepareCase();
    void prepareTest();
    void endTest();

    // The profiles file holds these profiles.
    void writeProfiles(const QVector<hv::UserProfilePtr>& profiles);
    // The release key's signature of an offer: the version and the file's SHA-256.
    QByteArray signOffer(const TestKeyPair& by, const char* version, const QByteArray& file) const;
    // A network match against `opponent` that waits for the opponent's move.
    void startMatchOnOpponentsTurn(const SeedPlayer& opponent);

    TestKeyPair key;
    QString keyPath;
    QString listenAddress;
    SeedPlayer alice;
    SeedPlayer bob;
    std::unique_ptr<frmMain> form;
    QList<int> ended;
    // The active profile's row status as each sound played.
    QStringList soundStatuses;
    QList<int> pauses;
};

} // namespace hvtest
