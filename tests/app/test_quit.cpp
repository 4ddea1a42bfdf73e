// Both Quit commands and the window's close request, with and without a
// match, and the unload step that follows them once.
#include "Game.h"
#include "GameResult.h"
#include "MainServerFixture.h"
#include "PeerLink.h"
#include "RichTextBox.h"
#include "SeedPlayers.h"
#include "ServerOutage.h"
#include "ServerRows.h"
#include "Settings.h"
#include "Sound.h"
#include "Startup.h"
#include "StartupFixture.h"
#include "StatusSettle.h"
#include "TestSupport.h"
#include "frmMain.h"
#include "modChess.h"
#include "modLookups.h"

#include <QAction>
#include <QTextEdit>

using hv::BoxAnswer;
using hv::BoxKind;

namespace {

const QString kConcedeAndQuit =
    QStringLiteral("There is a Game in progress.  Do you want to concede the game and exit?");

} // namespace

class TestQuit : public QObject, protected hvtest::StartupFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        prepareCase();
    }
    void init() { prepareTest(); }
    void cleanup() { endTest(); }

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
        writeProfiles({hvtest::LocalProfile(alice)});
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
        const QString status = hvtest::StatusOfRow(alice.id);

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
            QCOMPARE(hvtest::StatusOfRow(alice.id), status);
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
        QCOMPARE(hvtest::StatusOfRow(alice.id), QStringLiteral("Offline"));
        if (match)
            QCOMPARE(hvtest::LastOf(soundStatuses), QStringLiteral("Offline"));
        else
            QCOMPARE(soundStatuses, QStringList{QStringLiteral("Offline")});
        // The unload step runs once: a later session logout does nothing more.
        const int sounds = int(soundStatuses.size());
        QVERIFY(hvtest::SetStatusRow(alice.id, QStringLiteral("Online")));
        Form_Unload();
        QCOMPARE(hvtest::StatusOfRow(alice.id), QStringLiteral("Online"));
        QCOMPARE(soundStatuses.size(), sounds);
    }

    // A status change that found no link is made again once the main server
    // answers; Quit's log-off replaces it: written after the log-off, it
    // would show the user present after the program has ended.
    void quitReplacesAStatusChangeMadeAgain()
    {
        constexpr int interval = 200;
        writeProfiles({hvtest::LocalProfile(alice)});
        QVERIFY(Form_Load(*form));
        form->show();
        QTRY_COMPARE(soundStatuses.size(), 1); // the welcome sound
        hv::SetOutageProbeInterval(interval);
        hvtest::MainServerFixture::UseUnreachableServer();
        QList<bool> shown;
        hv::WriteStatus(gMyProfile, QStringLiteral("Awaiting A Challenge"), hv::sound::StatusAwaitingAChallenge,
                        [&](bool made) { shown << made; });
        hvtest::MainServerFixture::UseEngine();
        hvtest::Boxes::QueueAnswer(BoxAnswer::Yes); // should the log-off not be stored in time: quit anyway
        form->MenuEntry(QStringLiteral("mQuitForm"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(ended, QList<int>{0}, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(hvtest::StatusOfRow(alice.id), QStringLiteral("Offline"), 10000);
        QTest::qWait(5 * interval); // the change is not made after that
        QCOMPARE(hvtest::StatusOfRow(alice.id), QStringLiteral("Offline"));
        QVERIFY(shown.isEmpty());
    }
};

HV_TEST_MAIN(TestQuit)
#include "test_quit.moc"
