// Start-up and shutdown: the version check and the signed updater, the main
// window's load step on the embedded main server, the consent gate, both Quit
// commands and the unload step, and a second client on another address.
#include "ContactFileName.h"
#include "LoopbackAddress.h"
#include "ContactList.h"
#include "ProfileActivation.h"
#include "ProfileManager.h"
#include "frmUserProfiles.h"
#include "FakeWebHost.h"
#include "Folders.h"
#include "GUID.h"
#include "GameResult.h"
#include "PeerLink.h"
#include "Game.h"
#include "GameBoard.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "MainServerFixture.h"
#include "RichTextBox.h"
#include "SeedPlayers.h"
#include "Settings.h"
#include "Signature.h"
#include "Sound.h"
#include "StartupFixture.h"
#include "Startup.h"
#include "Updater.h"
#include "UserProfiles.h"
#include "AppReset.h"
#include "TestSupport.h"
#include "frmEula.h"
#include "frmMain.h"
#include "frmSplash.h"
#include "modChess.h"
#include "modLookups.h"
#include "Wait.h"

#include <QAbstractButton>
#include <QAction>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>

using hv::BoxAnswer;
using hv::BoxKind;
using hv::UpdateOutcome;

namespace {

const QString kWelcome = QStringLiteral(
    "Welcome to Halvoren! Prepare for battle... - Please ensure that you have correctly configured your 'Behind "
    "Firewall/Router' option in your Player Profile.  Thanks.");
const QString kLogonFailed = QStringLiteral("Halvoren could not log you on to the main server at this time.  Please "
                                            "ensure that you are connected to the internet and try again.");
const QString kConcedeAndQuit =
    QStringLiteral("There is a Game in progress.  Do you want to concede the game and exit?");
const QString kEngineID = QStringLiteral("{DFCE7041-1A90-48CE-9211-5E781CBC1D29}");

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The local profile of a seeded player.
hv::UserProfilePtr localProfile(const hvtest::SeedPlayer& p)
{
    auto profile = std::make_shared<UserProfile>();
    profile->UniqueID = p.id;
    profile->UniqueUserName = p.name;
    profile->OnOffLineStatus = QStringLiteral("Offline");
    return profile;
}

// Answers the consent window once it is shown: records its text, then
// clicks Accept or Decline (or closes it by the window manager).
enum class EulaAnswer { Accept, Decline, Close };
struct EulaResponder {
    explicit EulaResponder(EulaAnswer answer)
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this, answer] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* eula = qobject_cast<frmEula*>(w);
                if (!eula || !eula->isVisible())
                    continue;
                timer.stop();
                ++shown;
                text = eula->RichTextBox1()->toPlainText();
                if (answer == EulaAnswer::Accept)
                    eula->cmdAccept()->click();
                else if (answer == EulaAnswer::Decline)
                    eula->cmdDecline()->click();
                else
                    eula->close();
                return;
            }
        });
        timer.start();
    }
    QTimer timer;
    int shown = 0;
    QString text;
};

bool listening(const QString& address, quint16 port)
{
    QTcpSocket s;
    s.connectToHost(address, port);
    return s.waitForConnected(300);
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        listenAddress = hvtest::RandomLoopbackAddress();
        hv::SaveSetting(hv::setting::NetworkListenAddress, listenAddress);
        QVERIFY(key.Sign("x").size() == 64);
        keyPath = hv::DataFile(QStringLiteral("test-key.pem"));
        writeFile(keyPath, key.PublicKeyPem());
        hv::SaveSetting(hv::setting::UpdaterPublicKeyFile, keyPath);
        alice.name = QStringLiteral("alice");
        alice.status = QStringLiteral("Offline");
        bob.name = QStringLiteral("bob");
        bob.status = QStringLiteral("Offline");
        QVERIFY(hvtest::SeedRow(alice));
        QVERIFY(hvtest::SeedRow(bob));
    }

    void init()
    {
        hvtest::ResetAppProgramState();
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
        hv::SetProgramEnd([this](int code) { ended << code; });
        soundStatuses.clear();
        pauses.clear();
        QFile::remove(UserProfiles::ProfilesFilePath());
        QFile::remove(hv::ContactFilePath(alice.name));
        QFile::remove(hv::ContactFilePath(bob.name));
        hv::SaveSetting(hv::setting::StartupEula, QStringLiteral("Accepted"));
        hv::SaveSetting(hv::setting::StartupLastActiveUserProfile, QString());
        QVERIFY(hvtest::SetStatusRow(alice.id, QStringLiteral("Offline")));
        QVERIFY(hvtest::SetStatusRow(bob.id, QStringLiteral("Offline")));
        form = std::make_unique<frmMain>();
        hv::mainSurface = form.get();
    }

    void cleanup()
    {
        gGame.reset();
        Form_Unload();
        form.reset();
        gGameBoard.reset();
    }

    // --- version check and updater

    void versionComparison_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("newer");
        QTest::newRow("equal") << "1.2.10" << "1.2.10" << false;
        QTest::newRow("minor ahead of two-digit revision") << "1.2.10" << "1.3.0" << true;
        QTest::newRow("two-digit minor") << "1.10.0" << "1.9.9" << false;
        QTest::newRow("two-digit revision") << "1.2.4" << "1.2.30" << true;
        QTest::newRow("older server") << "1.2.4" << "1.2.3" << false;
        QTest::newRow("blanks trimmed") << "1.0.0" << "  1.0.1 " << true;
        QTest::newRow("letters") << "1.0.0" << "1.2.x" << false;
        QTest::newRow("empty") << "1.0.0" << "" << false;
        QTest::newRow("empty part") << "1.0.0" << "2..1" << false;
        QTest::newRow("signed") << "1.0.0" << "-2.0.0" << false;
    }
    void versionComparison()
    {
        QFETCH(QString, local);
        QFETCH(QString, server);
        QFETCH(bool, newer);
        QCOMPARE(hv::IsNewerVersion(server, QVersionNumber::fromString(local)), newer);
    }

    void signatureCheck()
    {
        const QByteArray data("#!/bin/sh\nexit 0\n");
        const QByteArray pem = key.PublicKeyPem();
        QVERIFY(hv::VerifyEd25519(data, key.Sign(data), pem));
        QVERIFY(!hv::VerifyEd25519(data + " ", key.Sign(data), pem));
        hvtest::TestKeyPair other;
        QVERIFY(!hv::VerifyEd25519(data, other.Sign(data), pem));
        QVERIFY(!hv::VerifyEd25519(data, key.Sign(data).left(63), pem));
        QVERIFY(!hv::VerifyEd25519(data, key.Sign(data), "not a key"));
    }

    // The release key signs the offer: the version and the file's SHA-256.
    QByteArray signOffer(const hvtest::TestKeyPair& by, const char* version, const QByteArray& file)
    {
        return by.Sign(hv::UpdateOfferText(QVersionNumber::fromString(QLatin1String(version)),
                                           QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex()));
    }

    void offerText()
    {
        QCOMPARE(hv::UpdateOfferText(QVersionNumber(1, 3, 0), "AB01"), QByteArray("Halvoren 1.3.0 ab01\n"));
    }

    void updaterOffer_data()
    {
        QTest::addColumn<QString>("serverVersion");
        QTest::addColumn<int>("signature"); // 0 good, 1 other key, 2 none served, 3 the file alone, 4 older version
        QTest::addColumn<int>("updaterStatus");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("requests");
        QTest::newRow("equal versions: nothing fetched") << "1.2.10" << 0 << 200 << int(UpdateOutcome::NoUpdate) << 0;
        QTest::newRow("garbage version: nothing fetched") << "1.3.x" << 0 << 200 << int(UpdateOutcome::NoUpdate) << 0;
        QTest::newRow("newer, good signature, No") << "1.3.0" << 0 << 200 << int(UpdateOutcome::Declined) << 2;
        QTest::newRow("newer, wrong key") << "1.3.0" << 1 << 200 << int(UpdateOutcome::DownloadFailed) << 2;
        QTest::newRow("newer, no signature") << "1.3.0" << 2 << 200 << int(UpdateOutcome::DownloadFailed) << 2;
        QTest::newRow("newer, the file alone signed") << "1.3.0" << 3 << 200 << int(UpdateOutcome::DownloadFailed) << 2;
        QTest::newRow("an older signed updater served again")
            << "1.3.0" << 4 << 200 << int(UpdateOutcome::DownloadFailed) << 2;
        QTest::newRow("newer, no updater") << "1.3.0" << 0 << 404 << int(UpdateOutcome::DownloadFailed) << 1;
    }
    void updaterOffer()
    {
        QFETCH(QString, serverVersion);
        QFETCH(int, signature);
        QFETCH(int, updaterStatus);
        QFETCH(int, outcome);
        QFETCH(int, requests);

        FakeWebHost web;
        hv::SaveSetting(hv::setting::MainServerWebHost, web.baseUrl());
        const QByteArray updater("#!/bin/sh\nexit 0\n");
        hvtest::TestKeyPair other;
        web.setAnswer(QStringLiteral("/hvupdate.exe"), updaterStatus, updater);
        const QByteArray signatures[] = {signOffer(key, "1.3.0", updater), signOffer(other, "1.3.0", updater), {},
                                         key.Sign(updater), signOffer(key, "1.2.11", updater)};
        if (signature != 2)
            web.setAnswer(QStringLiteral("/hvupdate.exe.sig"), 200, signatures[signature]);
        QVERIFY(RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVVERSIONS")) >= 0);
        QVERIFY(hvtest::SeedVersion(serverVersion));
        hvtest::Boxes::QueueAnswer(BoxAnswer::No);

        QCOMPARE(int(hv::CheckForUpdate(QVersionNumber(1, 2, 10))), outcome);
        QCOMPARE(web.requests.size(), requests);
        // A download, whatever its outcome, is followed by a 2-second pause.
        QCOMPARE(pauses, requests > 0 ? QList<int>{2} : QList<int>{});
        const bool asked = outcome == int(UpdateOutcome::Declined);
        QCOMPARE(hvtest::Boxes::Count(BoxKind::Question), asked ? 1 : 0);
        if (asked)
            QCOMPARE(hvtest::Boxes::Last(), QStringLiteral("There is a new version of Halvoren available.  Would you "
                                                           "like to update? (Recommended)"));
        // Only a verified updater stays in the data folder (No keeps it).
        QCOMPARE(QFile::exists(hv::UpdaterFilePath()), asked);
        if (serverVersion.endsWith(QLatin1Char('x')))
            QCOMPARE(hvtest::Boxes::Count(BoxKind::Critical), 1); // the lookup's own report
        else
            QCOMPARE(hvtest::Boxes::Count(BoxKind::Critical), 0);
        QFile::remove(hv::UpdaterFilePath());
        QVERIFY(RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVVERSIONS")) >= 0);
        QVERIFY(hvtest::SeedVersion(QStringLiteral("1.0.0")));
    }

    // Yes starts the verified updater and tells the caller to end the program;
    // an updater that cannot be started gives one box and start-up goes on.
    void updaterYes_data()
    {
        QTest::addColumn<bool>("startable");
        QTest::newRow("started") << true;
        QTest::newRow("cannot start") << false;
    }
    void updaterYes()
    {
        QFETCH(bool, startable);
        FakeWebHost web;
        hv::SaveSetting(hv::setting::MainServerWebHost, web.baseUrl());
        const QString marker = hv::DataFile(QStringLiteral("updater-ran"));
        QFile::remove(marker);
        const QByteArray updater = startable ? QByteArray("#!/bin/sh\necho ran > '") + marker.toUtf8() + "'\n"
                                             : QByteArray("\x7f" "ELF not really a program");
        web.setAnswer(QStringLiteral("/hvupdate.exe"), 200, updater);
        web.setAnswer(QStringLiteral("/hvupdate.exe.sig"), 200, signOffer(key, "1.3.0", updater));
        QVERIFY(RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVVERSIONS")) >= 0);
        QVERIFY(hvtest::SeedVersion(QStringLiteral("1.3.0")));
        hvtest::Boxes::QueueAnswer(BoxAnswer::Yes);

        QCOMPARE(int(hv::CheckForUpdate(QVersionNumber(1, 2, 10))),
                 int(startable ? UpdateOutcome::UpdaterStarted : UpdateOutcome::StartFailed));
        QCOMPARE(hvtest::Boxes::Count(BoxKind::Critical), startable ? 0 : 1);
        if (startable)
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
        QVERIFY(QFile::permissions(hv::UpdaterFilePath()) & QFileDevice::ExeOwner);
        QFile::remove(hv::UpdaterFilePath());
        QVERIFY(RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVVERSIONS")) >= 0);
        QVERIFY(hvtest::SeedVersion(QStringLiteral("1.0.0")));
    }

    // The check runs while the window is up: a verified updater is not
    // offered while a match runs (the next start offers it again).
    void noOfferDuringAMatch()
    {
        FakeWebHost web;
        hv::SaveSetting(hv::setting::MainServerWebHost, web.baseUrl());
        const QByteArray updater("#!/bin/sh\nexit 0\n");
        web.setAnswer(QStringLiteral("/hvupdate.exe"), 200, updater);
        web.setAnswer(QStringLiteral("/hvupdate.exe.sig"), 200, signOffer(key, "1.3.0", updater));
        QVERIFY(RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVVERSIONS")) >= 0);
        QVERIFY(hvtest::SeedVersion(QStringLiteral("1.3.0")));
        gGame = std::make_shared<Game>();
        QCOMPARE(int(hv::CheckForUpdate(QVersionNumber(1, 2, 10))), int(UpdateOutcome::NotOffered));
        QCOMPARE(web.requests.size(), 2);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        gGame.reset();
        QFile::remove(hv::UpdaterFilePath());
        QVERIFY(RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVVERSIONS")) >= 0);
        QVERIFY(hvtest::SeedVersion(QStringLiteral("1.0.0")));
    }

    // An updater body over the size limit, announced or not, and one that
    // comes too slowly are aborted at their limit: no file stays and nothing
    // is asked. Events run meanwhile.
    void updaterDownloadIsBounded_data()
    {
        QTest::addColumn<int>("kind"); // 0 announced too large, 1 unannounced too large, 2 too slow
        QTest::newRow("announced over the limit") << 0;
        QTest::newRow("unannounced over the limit") << 1;
        QTest::newRow("one byte every 50 ms") << 2;
    }
    void updaterDownloadIsBounded()
    {
        QFETCH(int, kind);
        hv::SetUpdaterDownloadLimits(600, 4096);
        FakeWebHost web;
        hv::SaveSetting(hv::setting::MainServerWebHost, web.baseUrl());
        const QByteArray updater = kind == 2 ? QByteArray(1000, 'x') : QByteArray(4097, 'x');
        const QString path = QStringLiteral("/hvupdate.exe");
        if (kind == 0)
            web.setAnswer(path, 200, updater);
        else if (kind == 1)
            web.setUnannounced(path, updater);
        else
            web.setTrickle(path, updater, 50);
        web.setAnswer(QStringLiteral("/hvupdate.exe.sig"), 200, signOffer(key, "1.3.0", updater));
        QVERIFY(RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVVERSIONS")) >= 0);
        QVERIFY(hvtest::SeedVersion(QStringLiteral("1.3.0")));
        hvtest::EventTicker ticker(50);
        QElapsedTimer clock;
        clock.start();

        QCOMPARE(int(hv::CheckForUpdate(QVersionNumber(1, 2, 10))), int(UpdateOutcome::DownloadFailed));
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        if (kind == 2)
            QVERIFY(clock.elapsed() >= 550 && ticker.Ticks() >= 5);
        QCOMPARE(web.requests, QStringList{path});
        QVERIFY(!QFile::exists(hv::UpdaterFilePath()));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        QVERIFY(RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVVERSIONS")) >= 0);
        QVERIFY(hvtest::SeedVersion(QStringLiteral("1.0.0")));
    }

    // The version check comes once the main window is shown, not before it;
    // Yes starts the verified updater and the program then ends as the
    // tray's Quit does (logged off, the profile remembered).
    void updateOfferedOnceTheWindowIsShown()
    {
        writeProfiles({localProfile(alice)});
        FakeWebHost web;
        hv::SaveSetting(hv::setting::MainServerWebHost, web.baseUrl());
        const QString marker = hv::DataFile(QStringLiteral("entry-updater-ran"));
        QFile::remove(marker);
        const QByteArray updater = QByteArray("#!/bin/sh\necho ran > '") + marker.toUtf8() + "'\n";
        web.setAnswer(QStringLiteral("/hvupdate.exe"), 200, updater);
        web.setAnswer(QStringLiteral("/hvupdate.exe.sig"), 200, signOffer(key, "999.0.0", updater));
        QVERIFY(RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVVERSIONS")) >= 0);
        QVERIFY(hvtest::SeedVersion(QStringLiteral("999.0.0")));
        hvtest::Boxes::QueueAnswer(BoxAnswer::Yes);
        form.reset();

        hv::EntryResult entry = Main();
        QVERIFY(entry.window);
        QVERIFY(entry.window->isVisible());
        QVERIFY(web.requests.isEmpty());
        QCOMPARE(hvtest::Boxes::Count(BoxKind::Question), 0);

        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
        QCOMPARE(hvtest::Boxes::Count(BoxKind::Question), 1);
        QCOMPARE(ended, QList<int>{0});
        QVERIFY(!entry.window->isVisible());
        QCOMPARE(GetUserProfileStatusFromMainServerFromUniqueID(alice.id), QStringLiteral("Offline"));
        QCOMPARE(hv::GetSettingText(hv::setting::StartupLastActiveUserProfile), alice.id);
        entry.window.reset();
        hv::mainSurface = nullptr;
        QFile::remove(hv::UpdaterFilePath());
        QVERIFY(RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVVERSIONS")) >= 0);
        QVERIFY(hvtest::SeedVersion(QStringLiteral("1.0.0")));
    }

    // --- load step

    void loadReady()
    {
        writeProfiles({localProfile(alice)});
        // The splash stays up through the load step (the log-on included)
        // and closes when it ends.
        frmSplash splash;
        splash.show();
        bool splashDuringLoad = false;
        hv::SetWaitFunction(hv::WaitKind::Pause, [&](int seconds) {
            pauses << seconds;
            splashDuringLoad = splash.isVisible() && gMyProfile;
        });
        QVERIFY(Form_Load(*form));
        QVERIFY(splashDuringLoad);
        QVERIFY(!splash.isVisible());

        QCOMPARE(form->windowTitle(), QStringLiteral("Halvoren - alice"));
        QCOMPARE(form->StatusText(), QStringLiteral("Online"));
        QCOMPARE(GetUserProfileStatusFromMainServerFromUniqueID(alice.id), QStringLiteral("Online"));
        QCOMPARE(GetUserProfileCurrentIPAddressFromMainServerFromUniqueID(alice.id), listenAddress);
        QCOMPARE(hv::GetSettingText(hv::setting::StartupLastActiveUserProfile), alice.id);
        QCOMPARE(form->RichTextBox1()->Text(), QStringLiteral("\r\n") + kWelcome + QStringLiteral("\r\n"));
        // The welcome text is purple; what is written next is black.
        QTextCursor inWelcome(form->RichTextBox1()->document());
        inWelcome.setPosition(5);
        QCOMPARE(inWelcome.charFormat().foreground().color(), QColor(128, 0, 128));
        QCOMPARE(form->RichTextBox1()->currentCharFormat().foreground().color(), QColor(0, 0, 0));

        for (QTreeView* view : {form->lsvMoveListView(), form->ListView1View()})
            QVERIFY(!view->isHeaderHidden());
        QCOMPARE(form->lsvMoveListView()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Move"));
        QCOMPARE(form->ListView1View()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Contacts"));
        QCOMPARE(form->ListView1View()->columnWidth(0), 147); // 2200 twips

        using T = hv::MainSurface::Timer;
        const QList<QPair<T, int>> timers = {
            {T::tmrRefreshContactList, 30000}, {T::tmrCommandListener, 5000}, {T::tmrMessageListener, 5000}};
        for (const auto& [which, interval] : timers) {
            QVERIFY(form->TimerEnabled(which));
            QCOMPARE(form->TimerControl(which)->interval(), interval);
        }
        QVERIFY(!form->TimerEnabled(T::tmrGame));

        QVERIFY(gContactList);
        QCOMPARE(gContactList->Count(), 1);
        QCOMPARE(gContactList->Contact(1)->UniqueID, kEngineID);
        QCOMPARE(form->ListView1()->Text(1), QStringLiteral("HVGameEngine"));
        // The board is in the starting position and locked; no indicator shows.
        QVERIFY(gGameBoard);
        QCOMPARE(gGameBoard->Squares().at(60)->Piece()->PieceType(), 6);
        QVERIFY(!form->SquareEnabled(52));
        for (auto which : {hv::MainSurface::Indicator::lblCheck, hv::MainSurface::Indicator::picCheckMate,
                           hv::MainSurface::Indicator::picStaleMate, hv::MainSurface::Indicator::imgConcede})
            QVERIFY(!form->IndicatorVisible(which));
        QVERIFY(form->MenuEntry(QStringLiteral("mSounds"))->isChecked());
        // The load paused 2 s; the welcome sound waits for the window to be
        // up and events to run, and plays once the row is online.
        QCOMPARE(pauses, QList<int>{2});
        QVERIFY(soundStatuses.isEmpty());
        form->show();
        QTRY_COMPARE(soundStatuses, QStringList{QStringLiteral("Online")});
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void activeProfileChoice_data()
    {
        QTest::addColumn<QString>("lastActive");
        QTest::addColumn<QString>("expected");
        QTest::newRow("named exactly") << "bob" << "bob";
        QTest::newRow("missing profile") << "{00000000-0000-0000-0000-000000000000}" << "alice";
        QTest::newRow("differs in case") << "bob-lower" << "alice";
    }
    void activeProfileChoice()
    {
        QFETCH(QString, lastActive);
        QFETCH(QString, expected);
        QString stored = lastActive;
        if (lastActive == QLatin1String("bob"))
            stored = bob.id;
        else if (lastActive == QLatin1String("bob-lower"))
            stored = bob.id.toLower();
        writeProfiles({localProfile(alice), localProfile(bob)});
        hv::SaveSetting(hv::setting::StartupLastActiveUserProfile, stored);
        // An engine contact already listed: nothing added.
        QVERIFY(Form_Load(*form));
        QCOMPARE(gMyProfile->UniqueUserName, expected);
        QCOMPARE(form->windowTitle(), QStringLiteral("Halvoren - ") + expected);
    }

    void logonFailure()
    {
        hvtest::SeedPlayer ghost;
        ghost.name = QStringLiteral("ghost"); // no row on the main server
        writeProfiles({localProfile(ghost)});
        QVERIFY(!Form_Load(*form));
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        QCOMPARE(hvtest::Boxes::Last(), kLogonFailed);
        QCOMPARE(hvtest::Boxes::shown().first().kind, BoxKind::Information);
        QCOMPARE(form->windowTitle(), QStringLiteral("Halvoren"));
        QVERIFY(!form->TimerEnabled(hv::MainSurface::Timer::tmrCommandListener));
        QVERIFY(form->findChildren<QSystemTrayIcon*>().isEmpty());
        QVERIFY(soundStatuses.isEmpty());
        QVERIFY(!listening(listenAddress, 2500));
    }

    // With no local profile the profile manager opens in add mode first.
    void noProfile_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("profile saved") << true;
        QTest::newRow("closed without saving") << false;
    }
    void noProfile()
    {
        QFETCH(bool, save);
        int activatedAt = 0;
        hv::AddProfileActivatedHandler([&activatedAt] {
            activatedAt = GetUserProfileStatusFromMainServerFromUniqueID(gMyProfile->UniqueID) == "Online" ? 1 : -1;
        });
        // A new profile is behind a firewall by default: its log-on asks the
        // echo service for its address.
        QTcpServer echo;
        QVERIFY(echo.listen(QHostAddress(hvtest::RandomLoopbackAddress()), 0));
        connect(&echo, &QTcpServer::newConnection, &echo, [&echo] {
            while (QTcpSocket* s = echo.nextPendingConnection()) {
                s->write("127.11.12.13");
                s->disconnectFromHost();
            }
        });
        hv::SaveSetting(hv::setting::MainServerEchoHost, echo.serverAddress().toString());
        hv::SaveSetting(hv::setting::MainServerEchoPort, echo.serverPort());
        bool addMode = false;
        // A dialog never opens under the splash.
        frmSplash splash;
        splash.show();
        bool splashOverDialog = true;
        // Once the dialog is gone, the splash is back while the load goes on.
        bool splashAfterDialog = false;
        hv::SetWaitFunction(hv::WaitKind::Pause, [&](int seconds) {
            pauses << seconds;
            splashAfterDialog = splash.isVisible();
        });
        QTimer::singleShot(0, [&] {
            frmUserProfiles* dialog = hv::OpenProfileManager();
            QVERIFY(dialog);
            splashOverDialog = splash.isVisible();
            addMode = dialog->CurrentMode() == frmUserProfiles::Mode::Adding;
            if (save) {
                dialog->findChild<QLineEdit*>(QStringLiteral("txtUniqueUserName"))->setText(QStringLiteral("Neo"));
                dialog->findChild<QLineEdit*>(QStringLiteral("txtPassword"))->setText(QStringLiteral("pw"));
                dialog->findChild<QLineEdit*>(QStringLiteral("txtEmail1"))->setText(QStringLiteral("n@example.org"));
                dialog->findChild<QAbstractButton*>(QStringLiteral("imgSave"))->click();
            }
            dialog->close();
        });
        const bool ready = Form_Load(*form);
        hv::ClearProfileActivatedHandlers();
        QVERIFY(addMode);
        QVERIFY(!splashOverDialog);
        QVERIFY(!splash.isVisible());
        QCOMPARE(ready, save);
        QCOMPARE(splashAfterDialog, save); // closed without saving, the load ends before any pause
        if (!save) {
            QCOMPARE(hvtest::Boxes::shown().size(), 1);
            QCOMPARE(hvtest::Boxes::Last(), hv::NoProfileSavedText());
            QVERIFY(!form->TimerEnabled(hv::MainSurface::Timer::tmrRefreshContactList));
            QCOMPARE(activatedAt, 0);
            return;
        }
        QCOMPARE(form->windowTitle(), QStringLiteral("Halvoren - Neo"));
        QCOMPARE(GetUserProfileStatusFromMainServerFromUniqueID(gMyProfile->UniqueID), QStringLiteral("Online"));
        QCOMPARE(GetUserProfileCurrentIPAddressFromMainServerFromUniqueID(gMyProfile->UniqueID),
                 QStringLiteral("127.11.12.13"));
        QCOMPARE(activatedAt, 1); // after the log-on
        QCOMPARE(gContactList->Contact(1)->UniqueID, kEngineID);
        QVERIFY(hvtest::DeleteRow(gMyProfile->UniqueID));
    }

    // --- consent gate

    void consent_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("eulaFile");
        QTest::newRow("accept") << int(EulaAnswer::Accept) << true;
        QTest::newRow("decline") << int(EulaAnswer::Decline) << true;
        QTest::newRow("closed without accepting") << int(EulaAnswer::Close) << true;
        QTest::newRow("decline with the agreement file missing") << int(EulaAnswer::Decline) << false;
    }
    void consent()
    {
        QFETCH(int, answer);
        QFETCH(bool, eulaFile);
        writeProfiles({localProfile(alice)});
        hv::SaveSetting(hv::setting::StartupEula, QString());
        const QByteArray assets = qgetenv("HALVOREN_ASSET_DIR");
        QTemporaryDir empty;
        if (!eulaFile)
            qputenv("HALVOREN_ASSET_DIR", empty.path().toUtf8());

        EulaResponder responder{EulaAnswer(answer)};
        const bool ready = Form_Load(*form);
        qputenv("HALVOREN_ASSET_DIR", assets);

        QCOMPARE(responder.shown, 1);
        if (eulaFile)
            QVERIFY(responder.text.startsWith(QStringLiteral("HALVOREN END USER LICENSE AGREEMENT")));
        else
            QCOMPARE(responder.text, frmEula::MissingAgreementText());
        const bool accepted = answer == int(EulaAnswer::Accept);
        QCOMPARE(ready, accepted);
        QCOMPARE(hv::GetSettingText(hv::setting::StartupEula), accepted ? QStringLiteral("Accepted") : QString());
        if (accepted) {
            QCOMPARE(hvtest::Boxes::shown().size(), 0);
            QCOMPARE(GetUserProfileStatusFromMainServerFromUniqueID(alice.id), QStringLiteral("Online"));
            return;
        }
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        QCOMPARE(hvtest::Boxes::Last(), QStringLiteral("You must accept the license agreement in order to use Halvoren."));
        // Declined before anything reached the server or the network.
        QCOMPARE(GetUserProfileStatusFromMainServerFromUniqueID(alice.id), QStringLiteral("Offline"));
        QCOMPARE(hv::GetSettingText(hv::setting::StartupLastActiveUserProfile), QString());
        QVERIFY(!listening(listenAddress, 2500));
        QVERIFY(!form->TimerEnabled(hv::MainSurface::Timer::tmrCommandListener));
    }

    void consentNotAskedAgain()
    {
        writeProfiles({localProfile(alice)});
        EulaResponder responder{EulaAnswer::Decline};
        QVERIFY(Form_Load(*form)); // "Eula" is "Accepted" (init)
        QCOMPARE(responder.shown, 0);
    }

    // --- Quit commands and the unload step

    // Both Quit entries and the window's close request (which is File >
    // Quit). During a match, on the opponent's turn, the user is asked: No
    // leaves everything as it was; Yes concedes (the concession command, the
    // result, the status) and then quits.
    void quit_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("match");
        QTest::addColumn<bool>("yes");
        for (const QString& entry : {QStringLiteral("mQuitForm"), QStringLiteral("mQuit"), QStringLiteral("close")}) {
            QTest::addRow("%s", qPrintable(entry)) << entry << false << false;
            QTest::addRow("%s during a match, No", qPrintable(entry)) << entry << true << false;
            QTest::addRow("%s during a match, Yes", qPrintable(entry)) << entry << true << true;
        }
    }
    void quit()
    {
        QFETCH(QString, entry);
        QFETCH(bool, match);
        QFETCH(bool, yes);
        const bool tray = entry == QLatin1String("mQuit");
        writeProfiles({localProfile(alice)});
        QVERIFY(Form_Load(*form));
        form->show();
        QTRY_COMPARE(soundStatuses.size(), 1); // the welcome sound
        hv::SaveSetting(hv::setting::StartupLastActiveUserProfile, QStringLiteral("before"));
        soundStatuses.clear();
        QList<int> sentTypes;
        if (match) {
            startMatchOnOpponentsTurn(bob);
            hv::SetGameCommandSender(
                [&](hv::SocketElement*, int type, bool, const QString&, const QString&) {
                    sentTypes << type;
                    return hv::CommandSend::Sent;
                });
            hvtest::Boxes::QueueAnswer(yes ? BoxAnswer::Yes : BoxAnswer::No);
        }
        const std::shared_ptr<Game> game = gGame;
        const QString status = GetUserProfileStatusFromMainServerFromUniqueID(alice.id);

        if (entry == QLatin1String("close")) {
            QVERIFY(!form->close()); // the request itself is refused...
            QVERIFY(form->isVisible());
            QTRY_VERIFY(hvtest::Boxes::shown().size() + ended.size() > 0); // ...File > Quit follows
        } else {
            form->MenuEntry(entry)->trigger();
        }

        if (match) {
            QCOMPARE(hvtest::Boxes::shown().size(), 1);
            QCOMPARE(hvtest::Boxes::shown().first().kind, BoxKind::Question);
            QCOMPARE(hvtest::Boxes::Last(), kConcedeAndQuit);
        }
        if (match && !yes) {
            QCOMPARE(gGame, game);
            QVERIFY(!gMyTurn);
            QCOMPARE(sentTypes, QList<int>());
            QVERIFY(ended.isEmpty());
            QVERIFY(form->isVisible());
            QCOMPARE(GetUserProfileStatusFromMainServerFromUniqueID(alice.id), status);
            QCOMPARE(hv::GetSettingText(hv::setting::StartupLastActiveUserProfile), QStringLiteral("before"));
            return;
        }
        if (match) {
            // Conceded on the opponent's turn, as the concession does.
            QCOMPARE(sentTypes, QList<int>{gcEndGame});
            QVERIFY(!gGame);
            const QString text = form->RichTextBox1()->toPlainText();
            QVERIFY2(text.contains(QStringLiteral("Game Results sent successfully.")), qPrintable(text));
            QVERIFY(text.contains(QStringLiteral("Updated alice's status to Online.")));
        } else {
            QCOMPARE(hvtest::Boxes::shown().size(), 0);
        }
        QCOMPARE(ended, QList<int>{0});
        QVERIFY(!form->isVisible());
        QCOMPARE(hv::GetSettingText(hv::setting::StartupLastActiveUserProfile), tray ? alice.id : QStringLiteral("before"));
        // Logged off first, then the goodbye sound.
        QCOMPARE(GetUserProfileStatusFromMainServerFromUniqueID(alice.id), QStringLiteral("Offline"));
        if (match)
            QCOMPARE(soundStatuses.last(), QStringLiteral("Offline"));
        else
            QCOMPARE(soundStatuses, QStringList{QStringLiteral("Offline")});
        // The unload step runs once: a later session logout does nothing more.
        const int sounds = int(soundStatuses.size());
        QVERIFY(hvtest::SetStatusRow(alice.id, QStringLiteral("Online")));
        Form_Unload();
        QCOMPARE(GetUserProfileStatusFromMainServerFromUniqueID(alice.id), QStringLiteral("Online"));
        QCOMPARE(soundStatuses.size(), sounds);
    }

    // --- two clients on one machine

    void secondInstance()
    {
        writeProfiles({localProfile(alice), localProfile(bob)});
        hv::SaveSetting(hv::setting::StartupLastActiveUserProfile, alice.id);
        QVERIFY(Form_Load(*form));

        QTemporaryDir config;
        const QString secondAddress = hvtest::RandomLoopbackAddress();
        {
            QSettings s(config.path() + QStringLiteral("/Halvoren/Halvoren.ini"), QSettings::IniFormat);
            s.setValue(hv::SettingPath(hv::setting::StartupEula), QStringLiteral("Accepted"));
            s.setValue(hv::SettingPath(hv::setting::StartupLastActiveUserProfile), bob.id);
            s.setValue(hv::SettingPath(hv::setting::NetworkListenAddress), secondAddress);
            for (const hv::SettingKey& k : {hv::setting::MainServerDriver, hv::setting::MainServerDatabase})
                s.setValue(hv::SettingPath(k), hv::GetSettingText(k));
            s.setValue(hv::SettingPath(hv::setting::MainServerWebHost), QStringLiteral("http://127.0.0.1:9"));
        }
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(HV_STARTUP_INSTANCE));
        QVERIFY(second.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
        const QString out = QString::fromUtf8(second.readAllStandardOutput());
        QCOMPARE(out, QStringLiteral("READY Halvoren - bob|Online\n"));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(GetUserProfileCurrentIPAddressFromMainServerFromUniqueID(bob.id), secondAddress);
        // The first client is untouched.
        QCOMPARE(GetUserProfileStatusFromMainServerFromUniqueID(alice.id), QStringLiteral("Online"));
        QCOMPARE(GetUserProfileCurrentIPAddressFromMainServerFromUniqueID(alice.id), listenAddress);
    }

private:
    // A network match against `opponent` that waits for the opponent's move.
    void startMatchOnOpponentsTurn(const hvtest::SeedPlayer& opponent)
    {
        gOpponentProfile = GetUserProfileFromMainServerFromUniqueID(opponent.id);
        QVERIFY(gOpponentProfile && gMyProfile);
        gSinglePlayer = false;
        gGame = std::make_shared<Game>();
        auto result = std::make_shared<GameResult>();
        result->SetUniqueID(CreateGUID());
        result->SetGameStartTime(QDateTime::currentDateTime());
        result->SetPlayer1UniqueID(gOpponentProfile->UniqueID);
        result->SetPlayer1UniqueUserName(gOpponentProfile->UniqueUserName);
        result->SetPlayer2UniqueID(gMyProfile->UniqueID);
        result->SetPlayer2UniqueUserName(gMyProfile->UniqueUserName);
        gGameResult = result;
        gMyTurn = false;
    }

    void writeProfiles(const QVector<hv::UserProfilePtr>& profiles)
    {
        QVERIFY(hv::WriteProfileLines(UserProfiles::ProfilesFilePath(), profiles, false, QStringLiteral("test"),
                                  QStringLiteral("test")));
    }

    hvtest::TestKeyPair key;
    QString keyPath;
    QString listenAddress;
    hvtest::SeedPlayer alice;
    hvtest::SeedPlayer bob;
    std::unique_ptr<frmMain> form;
    QList<int> ended;
    QStringList soundStatuses;
    QList<int> pauses;
};

HV_TEST_MAIN(TestStartup)
#include "test_startup.moc"
