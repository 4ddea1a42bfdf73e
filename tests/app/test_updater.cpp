// The version check and the signed updater: versions compared, the offer's
// signature, the download's bounds, and the offer once the main window is up.
#include "FakeWebHost.h"
#include "Folders.h"
#include "Game.h"
#include "MainServerFixture.h"
#include "SeedPlayers.h"
#include "Settings.h"
#include "Signature.h"
#include "StartupFixture.h"
#include "Startup.h"
#include "TestSupport.h"
#include "Updater.h"
#include "frmMain.h"
#include "modChess.h"
#include "modLookups.h"

#include <QElapsedTimer>
#include <QFile>

using hv::BoxAnswer;
using hv::BoxKind;
using hv::UpdateOutcome;

// Every test that seeds a server version deletes the T_HVVERSIONS rows and seeds 1.0.0 again at
// its end, so each later test or data row starts from the same version row.
class TestUpdater : public QObject, protected hvtest::StartupFixture {
    Q_OBJECT
private slots:
    // The main server is started once for the whole class, before prepareCase; init then runs
    // prepareTest before each test and cleanup runs endTest after it.
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        prepareCase();
    }
    void init() { prepareTest(); }
    void cleanup() { endTest(); }

    // The rows show that versions are compared numerically, part by part, not as text: local
    // 1.10.0 against server 1.9.9 is not newer, because 10 is above 9, although "1.9.9" sorts
    // after "1.10.0" as text. Server text that does not parse (letters, an empty text, an empty
    // part, a leading minus) counts as not newer rather than failing, and blanks around it are
    // trimmed.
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
        // Only the server side arrives as text, so only that side's parsing is exercised by the
        // malformed rows.
        QCOMPARE(hv::IsNewerVersion(server, QVersionNumber::fromString(local)), newer);
    }

    // Each failing case changes exactly one input against a good signature: the data gains a
    // trailing space, another key signs, the signature loses its last byte (Ed25519 signatures are
    // 64 bytes), or the public key is replaced by text that is not a PEM key.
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

    void offerText()
    {
        // The second argument comes out lowercased, so "AB01" is signed as "ab01", after the name
        // and the version and before a closing newline.
        QCOMPARE(hv::UpdateOfferText(QVersionNumber(1, 3, 0), "AB01"), QByteArray("Halvoren 1.3.0 ab01\n"));
    }

    void updaterOffer_data()
    {
        QTest::addColumn<QString>("serverVersion");
        QTest::addColumn<int>("signature"); // 0 good, 1 other key, 2 none served, 3 the file alone, 4 older version
        QTest::addColumn<int>("updaterStatus");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("requests");
        // The requests column is 0 when the server's version is not newer, 2 when both the updater
        // and its signature are fetched, and 1 when the updater itself fails.
        QTest::newRow("equal versions: nothing fetched") << "1.2.10" << 0 << 200 << int(UpdateOutcome::NoUpdate) << 0;
        QTest::newRow("garbage version: nothing fetched") << "1.3.x" << 0 << 200 << int(UpdateOutcome::NoUpdate) << 0;
        QTest::newRow("newer, good signature, No") << "1.3.0" << 0 << 200 << int(UpdateOutcome::Declined) << 2;
        QTest::newRow("newer, wrong key") << "1.3.0" << 1 << 200 << int(UpdateOutcome::DownloadFailed) << 2;
        QTest::newRow("newer, no signature") << "1.3.0" << 2 << 200 << int(UpdateOutcome::DownloadFailed) << 2;
        QTest::newRow("newer, the file alone signed") << "1.3.0" << 3 << 200 << int(UpdateOutcome::DownloadFailed) << 2;
        QTest::newRow("an older signed updater served again")
            << "1.3.0" << 4 << 200 << int(UpdateOutcome::DownloadFailed) << 2;
        // One request with a 404 updater shows that the updater is fetched first and the signature
        // is not fetched after a failed download.
        QTest::newRow("newer, no updater") << "1.3.0" << 0 << 404 << int(UpdateOutcome::DownloadFailed) << 1;
    }
    void updaterOffer()
    {
        QFETCH(QString, serverVersion);
        QFETCH(int, signature);
        QFETCH(int, updaterStatus);
        QFETCH(int, outcome);
        QFETCH(int, requests);

        // Pointing the MainServerWebHost setting at the fake host's base URL makes CheckForUpdate
        // fetch both files from it.
        FakeWebHost web;
        hv::SaveSetting(hv::setting::MainServerWebHost, web.baseUrl());
        const QByteArray updater("#!/bin/sh\nexit 0\n");
        hvtest::TestKeyPair other;
        web.setAnswer(QStringLiteral("/hvupdate.exe"), updaterStatus, updater);
        // The array is indexed by the signature column: 0 is the offer for 1.3.0 signed by the
        // key; 1 is the same offer signed by another key; 2 is empty and never served; 3 signs the
        // raw updater bytes without offer text; 4 names 1.2.11, which is newer than the local
        // 1.2.10 but does not match the server's 1.3.0.
        const QByteArray signatures[] = {signOffer(key, "1.3.0", updater), signOffer(other, "1.3.0", updater), {},
                                         key.Sign(updater), signOffer(key, "1.2.11", updater)};
        // With signature 2, no answer is set for the .sig path.
        if (signature != 2)
            web.setAnswer(QStringLiteral("/hvupdate.exe.sig"), 200, signatures[signature]);
        // A result of 0 or more is accepted, so an already empty table passes.
        QVERIFY(hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVVERSIONS")) >= 0);
        QVERIFY(hvtest::SeedVersion(serverVersion));
        hvtest::Boxes::QueueAnswer(BoxAnswer::No);

        QCOMPARE(int(hv::CheckForUpdate(QVersionNumber(1, 2, 10))), outcome);
        QCOMPARE(web.requests.size(), requests);
        // A download, whatever its outcome, is followed by a 2-second pause.
        QCOMPARE(pauses, requests > 0 ? QList<int>{2} : QList<int>{});
        // Only the Declined row reaches the question; every other row stops before a box is asked.
        const bool asked = outcome == int(UpdateOutcome::Declined);
        QCOMPARE(hvtest::Boxes::Count(BoxKind::Question), asked ? 1 : 0);
        if (asked)
            QCOMPARE(hvtest::Boxes::Last(), QStringLiteral("There is a new version of Halvoren available.  Would you "
                                                           "like to update? (Recommended)"));
        // Only a verified updater stays in the data folder (No keeps it).
        QCOMPARE(QFile::exists(hv::UpdaterFilePath()), asked);
        // A server version ending in 'x' comes from the garbage row, whose version lookup reports
        // one critical box of its own.
        if (serverVersion.endsWith(QLatin1Char('x')))
            QCOMPARE(hvtest::Boxes::Count(BoxKind::Critical), 1); // the lookup's own report
        else
            QCOMPARE(hvtest::Boxes::Count(BoxKind::Critical), 0);
        // Cleanup for the next data row: the saved updater is removed and the version row goes
        // back to 1.0.0.
        QFile::remove(hv::UpdaterFilePath());
        QVERIFY(hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVVERSIONS")) >= 0);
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
        // The startable body is a shell script that writes the marker into the data folder. The
        // marker is removed first, so a file left by an earlier run cannot satisfy the check.
        const QByteArray updater = startable ? QByteArray("#!/bin/sh\necho ran > '") + marker.toUtf8() + "'\n"
                                             : QByteArray("\x7f" "ELF not really a program");
        web.setAnswer(QStringLiteral("/hvupdate.exe"), 200, updater);
        web.setAnswer(QStringLiteral("/hvupdate.exe.sig"), 200, signOffer(key, "1.3.0", updater));
        QVERIFY(hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVVERSIONS")) >= 0);
        QVERIFY(hvtest::SeedVersion(QStringLiteral("1.3.0")));
        hvtest::Boxes::QueueAnswer(BoxAnswer::Yes);

        QCOMPARE(int(hv::CheckForUpdate(QVersionNumber(1, 2, 10))),
                 int(startable ? UpdateOutcome::UpdaterStarted : UpdateOutcome::StartFailed));
        QCOMPARE(hvtest::Boxes::Count(BoxKind::Critical), startable ? 0 : 1);
        // The updater is started and not waited for, so the marker is polled for up to ten
        // seconds.
        if (startable)
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
        // Both rows leave the saved updater with the owner's execute permission, so in the second
        // row the start fails because of the body, not because of permissions.
        QVERIFY(QFile::permissions(hv::UpdaterFilePath()) & QFileDevice::ExeOwner);
        QFile::remove(hv::UpdaterFilePath());
        QVERIFY(hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVVERSIONS")) >= 0);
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
        QVERIFY(hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVVERSIONS")) >= 0);
        QVERIFY(hvtest::SeedVersion(QStringLiteral("1.3.0")));
        // A live gGame counts as a running match. Both files are still fetched (two requests), but
        // no box is shown and the outcome is NotOffered.
        gGame = std::make_shared<Game>();
        QCOMPARE(int(hv::CheckForUpdate(QVersionNumber(1, 2, 10))), int(UpdateOutcome::NotOffered));
        QCOMPARE(web.requests.size(), 2);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        // Resetting gGame keeps later tests from seeing a running match.
        gGame.reset();
        QFile::remove(hv::UpdaterFilePath());
        QVERIFY(hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVVERSIONS")) >= 0);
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
        // The 4097-byte rows fail one byte over 4096, so the second value acts as the size limit.
        // The elapsed-time checks below treat the first value as a time limit of about 600 ms.
        hv::SetUpdaterDownloadLimits(600, 4096);
        FakeWebHost web;
        hv::SaveSetting(hv::setting::MainServerWebHost, web.baseUrl());
        // The 1000-byte trickle is under the size limit, so only the time limit can stop it: at
        // one byte per 50 ms it would need 50 seconds.
        const QByteArray updater = kind == 2 ? QByteArray(1000, 'x') : QByteArray(4097, 'x');
        const QString path = QStringLiteral("/hvupdate.exe");
        if (kind == 0)
            web.setAnswer(path, 200, updater);
        else if (kind == 1)
            web.setUnannounced(path, updater);
        else
            web.setTrickle(path, updater, 50);
        web.setAnswer(QStringLiteral("/hvupdate.exe.sig"), 200, signOffer(key, "1.3.0", updater));
        QVERIFY(hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVVERSIONS")) >= 0);
        QVERIFY(hvtest::SeedVersion(QStringLiteral("1.3.0")));
        // The ticker counts event-loop turns; in the trickle row at least five ticks must pass,
        // which shows events ran while the download waited.
        hvtest::EventTicker ticker(50);
        QElapsedTimer clock;
        clock.start();

        QCOMPARE(int(hv::CheckForUpdate(QVersionNumber(1, 2, 10))), int(UpdateOutcome::DownloadFailed));
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        if (kind == 2)
            QVERIFY(clock.elapsed() >= 550 && ticker.Ticks() >= 5);
        // Only the updater is requested: an aborted download never goes on to fetch the signature.
        QCOMPARE(web.requests, QStringList{path});
        QVERIFY(!QFile::exists(hv::UpdaterFilePath()));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        QVERIFY(hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVVERSIONS")) >= 0);
        QVERIFY(hvtest::SeedVersion(QStringLiteral("1.0.0")));
    }

    // The version check comes once the main window is shown, not before it;
    // Yes starts the verified updater and the program then ends as the
    // tray's Quit does (logged off, the profile remembered).
    void updateOfferedOnceTheWindowIsShown()
    {
        writeProfiles({hvtest::LocalProfile(alice)});
        FakeWebHost web;
        hv::SaveSetting(hv::setting::MainServerWebHost, web.baseUrl());
        const QString marker = hv::DataFile(QStringLiteral("entry-updater-ran"));
        QFile::remove(marker);
        const QByteArray updater = QByteArray("#!/bin/sh\necho ran > '") + marker.toUtf8() + "'\n";
        web.setAnswer(QStringLiteral("/hvupdate.exe"), 200, updater);
        // The server version and the signed offer both name 999.0.0, so the running version is
        // older and the offer matches.
        web.setAnswer(QStringLiteral("/hvupdate.exe.sig"), 200, signOffer(key, "999.0.0", updater));
        QVERIFY(hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVVERSIONS")) >= 0);
        QVERIFY(hvtest::SeedVersion(QStringLiteral("999.0.0")));
        hvtest::Boxes::QueueAnswer(BoxAnswer::Yes);
        // The fixture's own form is dropped, so Main builds the only main window.
        form.reset();

        hv::EntryResult entry = Main();
        QVERIFY(entry.window);
        QVERIFY(entry.window->isVisible());
        // Right after Main returns, nothing has been fetched and nothing asked; the check is
        // deferred until the window is up.
        QVERIFY(web.requests.isEmpty());
        QCOMPARE(hvtest::Boxes::Count(BoxKind::Question), 0);

        // Polling runs the event loop, and during it the deferred check runs, the queued Yes
        // answers the question, and the updater is started.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
        QCOMPARE(hvtest::Boxes::Count(BoxKind::Question), 1);
        QCOMPARE(ended, QList<int>{0});
        QVERIFY(!entry.window->isVisible());
        QCOMPARE(GetUserProfileStatusFromMainServerFromUniqueID(alice.id), QStringLiteral("Offline"));
        QCOMPARE(hv::GetSettingText(hv::setting::StartupLastActiveUserProfile), alice.id);
        entry.window.reset();
        // The window was destroyed by the reset just before, so the global surface pointer is
        // cleared as well.
        hv::mainSurface = nullptr;
        QFile::remove(hv::UpdaterFilePath());
        QVERIFY(hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVVERSIONS")) >= 0);
        QVERIFY(hvtest::SeedVersion(QStringLiteral("1.0.0")));
    }
};

HV_TEST_MAIN(TestUpdater)
#include "test_updater.moc"
