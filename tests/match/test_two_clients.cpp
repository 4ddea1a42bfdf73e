// Two real clients over the real PostgreSQL server: this process (the real
// main window offscreen) and halvoren_testclient beside it, each on its own
// loopback address. They play the fool's mate through the board's drop
// handler, then a second match that ends by concession, and chat both ways
// through the send button.
#include "Game.h"
#include "GameResult.h"
#include "LoopbackAddress.h"
#include "ClientProcess.h"
#include "MainServerFixture.h"
#include "MainSurface.h"
#include "ServerRows.h"
#include "Sound.h"
#include "TestClient.h"
#include "TestSupport.h"
#include "Wait.h"
#include "frmMain.h"
#include "modFunctions.h"

#include <QCoreApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include "RichTextBox.h"

using hvtest::ClientProcess;
using hvtest::TestClient;
using I = hv::MainSurface::Indicator;

namespace {

int resultRows() { return hvtest::RowCount(QStringLiteral("T_HVGAMERESULTS")); }
int relayRows() { return hvtest::RowCount(QStringLiteral("T_HVGAMECOMMANDS")); }

} // namespace

class TestTwoClients : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClient> alice; // this process
    ClientProcess bruno;               // the other process

    // Alice challenges Bruno, who waits for a challenge; Alice plays White.
    void startMatch()
    {
        QCOMPARE(bruno.Ask(QStringLiteral("await")), QStringLiteral("ok"));
        QVERIFY(alice->Challenge(bruno.Id()));
        QVERIFY(gGame);
        QCOMPARE(gGame->Team(), 1);
        QVERIFY(bruno.WaitFor(QStringLiteral("match"), QStringLiteral("1")));
        QCOMPARE(bruno.StateOf(QStringLiteral("team")), QStringLiteral("0"));
        // The label follows the status update on the server, a moment after the match flag.
        QVERIFY(bruno.WaitFor(QStringLiteral("label"), QStringLiteral("Match vs Alice")));
    }

    // A drop on Alice's board, then Bruno's board shows the same position.
    void aliceMoves(int from, int to)
    {
        QVERIFY(gMyTurn);
        alice->Drop(from, to);
        QVERIFY(!gMyTurn);
        QVERIFY(bruno.WaitFor(QStringLiteral("board"), TestClient::BoardText()));
    }

    // The fool's mate, Alice mated by Bruno; the match is over on both sides.
    void playFoolsMate()
    {
        startMatch();
        playFoolsMateMoves();
    }
    void playFoolsMateMoves()
    {
        aliceMoves(53, 45); // f2-f3
        brunoMoves(12, 28); // e7-e5
        aliceMoves(54, 38); // g2-g4
        brunoMoves(3, 39);  // d8-h4 mate

        QTRY_VERIFY_WITH_TIMEOUT(!gGame, 10000);
        QVERIFY(alice->window().IndicatorVisible(I::picCheckMate));
        QCOMPARE(bruno.StateOf(QStringLiteral("mate")), QStringLiteral("1"));
    }

    void brunoMoves(int from, int to)
    {
        QCOMPARE(bruno.Ask(QStringLiteral("drop %1 %2").arg(from).arg(to)), QStringLiteral("ok"));
        const QString board = bruno.StateOf(QStringLiteral("board"));
        QTRY_COMPARE_WITH_TIMEOUT(TestClient::BoardText(), board, 10000);
    }

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
        alice = std::make_unique<TestClient>();
        QVERIFY(alice->Start(hvtest::RandomLoopbackAddress(), QStringLiteral("Alice")));
        const QString database = QStringLiteral("halvoren_t%1").arg(QCoreApplication::applicationPid());
        QVERIFY(bruno.Start(QStringLiteral(HALVOREN_TESTCLIENT), hvtest::RandomLoopbackAddress(),
                            QStringLiteral("Bruno"), database));
    }

    void cleanupTestCase()
    {
        bruno.Stop();
        alice.reset();
    }

    void foolsMate()
    {
#ifdef HV_RELAY_MATCH
        QSKIP("this pair of clients plays the relayed match only");
#endif
        playFoolsMate();
        QCOMPARE(bruno.StateOf(QStringLiteral("match")), QStringLiteral("0"));
        QCOMPARE(resultRows(), 1);
        QCOMPARE(hvtest::ResultCodes(), QList<int>{1}); // Black checkmated White
        QTRY_COMPARE_WITH_TIMEOUT(hvtest::StatusOfRow(alice->me->UniqueID), QStringLiteral("Online"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(hvtest::StatusOfRow(bruno.Id()), QStringLiteral("Online"), 10000);
        QCOMPARE(alice->window().StatusText(), QStringLiteral("Online"));
        QVERIFY(bruno.WaitFor(QStringLiteral("label"), QStringLiteral("Online")));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void secondMatchEndsByConcession()
    {
#ifdef HV_RELAY_MATCH
        QSKIP("this pair of clients plays the relayed match only");
#endif
        startMatch();
        aliceMoves(52, 36); // e2-e4
        brunoMoves(12, 28); // e7-e5
        alice->Concede();

        QVERIFY(!gGame);
        QVERIFY(bruno.WaitFor(QStringLiteral("match"), QStringLiteral("0")));
        QVERIFY(bruno.WaitFor(QStringLiteral("last"), QStringLiteral("Updated Bruno's status to Online.")));
        QVERIFY(bruno.Ask(QStringLiteral("lines")).contains(QStringLiteral("Alice has conceded the match.")));
        QCOMPARE(bruno.StateOf(QStringLiteral("board")),
                 QStringLiteral("rnbqkbnrpppppppp................................PPPPPPPPRNBQKBNR"));
        QCOMPARE(resultRows(), 2);
        QCOMPARE(hvtest::ResultCodes().value(1), 3); // White conceded
        QTRY_COMPARE_WITH_TIMEOUT(hvtest::StatusOfRow(bruno.Id()), QStringLiteral("Online"), 10000);
        QCOMPARE(hvtest::StatusOfRow(alice->me->UniqueID), QStringLiteral("Online"));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // Chat over the chat links, each way through the window's send button; the
    // receiving side binds the accepted link to the sender's contact.
    void chatBothWays()
    {
#ifdef HV_RELAY_MATCH
        QSKIP("this pair of clients plays the relayed match only");
#endif
        hv::SetWaitFunction(hv::WaitKind::Chat, [](int) {});
        QVERIFY(alice->Say(bruno.Id(), QStringLiteral("Hello Bruno, good game")));
        // Said as soon as it is sent over the new link.
        QTRY_COMPARE(alice->DialogueLines().mid(alice->DialogueLines().size() - 2),
                     (QStringList{QStringLiteral("Alice Said: "), QStringLiteral("Hello Bruno, good game")}));
        QString brunoLines;
        QTRY_VERIFY_WITH_TIMEOUT(
            (brunoLines = bruno.Ask(QStringLiteral("lines"))).endsWith(QStringLiteral("Alice says:  | Hello Bruno, good game")),
            10000);

        QCOMPARE(bruno.Ask(QStringLiteral("say ") + alice->me->UniqueID + QStringLiteral(" Thanks Alice")),
                 QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(alice->DialogueLines().endsWith(QStringLiteral("Thanks Alice")), 10000);
        const QStringList lines = alice->DialogueLines();
        QCOMPARE(lines.value(lines.size() - 2), QStringLiteral("Bruno says: "));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // Bruno goes behind a firewall: the fool's mate again, every command a
    // relay row that the other side's poll claims; the table ends empty.
    void relayedFoolsMate()
    {
        QCOMPARE(bruno.Ask(QStringLiteral("relay 200")), QStringLiteral("ok"));
        for (auto which : {hv::MainSurface::Timer::tmrCommandListener, hv::MainSurface::Timer::tmrMessageListener}) {
            alice->window().TimerControl(which)->setInterval(200);
            alice->window().SetTimerEnabled(which, true);
        }
#ifndef HV_RELAY_MATCH
        QSKIP("the relayed match runs in its own pair of clients");
#endif
        const int before = resultRows();
        const int linesBefore = int(alice->DialogueLines().size());
        // Alice's presence refresh, which looks for a relayed opponent, runs
        // often while the match is set up on both sides.
        QTimer* presence = alice->window().TimerControl(hv::MainSurface::Timer::tmrRefreshContactList);
        presence->setInterval(50);
        presence->start();
        startMatch();
        presence->stop();
        // The challenge told Alice, as information, that the match goes
        // through the main server, and nothing said Bruno was lost.
        const QStringList lines = alice->DialogueLines().mid(linesBefore);
        const QString fallBack = QStringLiteral("Bruno cannot be reached directly: the match goes through the main server");
        QVERIFY2(lines.contains(fallBack), qPrintable(lines.join(QStringLiteral(" | "))));
        const QTextCursor found = alice->window().RichTextBox1()->document()->find(fallBack);
        QVERIFY(!found.isNull());
        QCOMPARE(found.charFormat().foreground().color(), QColor(0, 0, 255)); // information
        QVERIFY2(lines.indexOf(fallBack) < lines.indexOf(QStringLiteral("Initializing game...")),
                 qPrintable(lines.join(QStringLiteral(" | "))));
        QVERIFY2(!lines.contains(QStringLiteral("The connection to Bruno was lost.")),
                 qPrintable(lines.join(QStringLiteral(" | "))));
        playFoolsMateMoves();
        QTRY_VERIFY_WITH_TIMEOUT(!gGame, 10000);
        QCOMPARE(resultRows(), before + 1);
        QTRY_COMPARE_WITH_TIMEOUT(relayRows(), 0, 5000);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }
};

HV_TEST_MAIN(TestTwoClients)
#include "test_two_clients.moc"
