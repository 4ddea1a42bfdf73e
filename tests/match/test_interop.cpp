// A real client (halvoren_testclient) against a peer with no extras
// (plain_peer), each in its own process, on the test's main server: either
// one challenges, over the game link or the relay, and the match ends by
// checkmate, by either side's concession, or after chat both ways. Every
// match ends with both players free, one result row and the same position
// on both boards.
#include "ClientProcess.h"
#include "LoopbackAddress.h"
#include "MainServerFixture.h"
#include "ServerRows.h"
#include "TestSupport.h"
#include "modFunctions.h"

#include <QCoreApplication>
#include <QSqlDatabase>

using hvtest::ClientProcess;

// A step of the match made by a helper; the match goes no further once one failed.
#define STEP(call)                                                                                                     \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

namespace {

const QString kStart = QStringLiteral("rnbqkbnrpppppppp................................PPPPPPPPRNBQKBNR");

int resultRowsOf(const QString& a, const QString& b)
{
    const auto rs =
        hvtest::OwnQuery(QStringLiteral("SELECT GameResult FROM T_HVGAMERESULTS WHERE (Player1UniqueID = ? AND "
                                        "Player2UniqueID = ?) OR (Player1UniqueID = ? AND Player2UniqueID = ?)"),
                         {a, b, b, a});
    return rs ? int(rs->size()) : -1;
}

int resultCodeOf(const QString& white, const QString& black)
{
    const auto code =
        hvtest::OwnValue(QStringLiteral("SELECT GameResult FROM T_HVGAMERESULTS WHERE Player1UniqueID = ? AND "
                                        "Player2UniqueID = ?"),
                         {white, black});
    return code ? code->toInt() : -1;
}

} // namespace

class TestInterop : public QObject {
    Q_OBJECT

    QString database; // as the two programs take it
    int row = 0;
    std::unique_ptr<ClientProcess> hal;  // our client
    std::unique_ptr<ClientProcess> peer; // the peer with no extras

    ClientProcess& side(bool halvoren) { return halvoren ? *hal : *peer; }

    // A move on one side; then the other side's board shows the same position.
    void move(bool halvoren, int from, int to, const QString& after = {})
    {
        if (halvoren)
            QCOMPARE(hal->Ask(QStringLiteral("drop %1 %2").arg(from).arg(to)), QStringLiteral("ok"));
        else
            QCOMPARE(peer->Ask(QStringLiteral("move %1 %2 %3").arg(from).arg(to).arg(after)), QStringLiteral("ok"));
        const QString board = side(halvoren).StateOf(QStringLiteral("board"));
        QVERIFY2(board != kStart, "the move was not made");
        QVERIFY2(side(!halvoren).WaitFor(QStringLiteral("board"), board, 20000),
                 qPrintable(QStringLiteral("boards differ: ") + board + QStringLiteral(" / ") +
                            side(!halvoren).StateOf(QStringLiteral("board"))));
    }

    // The program and the peer with no extras, each a process on a loopback
    // address of its own (relayed: both through the relay table); the
    // program lists the peer as a contact.
    void startClients(bool relayed)
    {
        ++row;
        hal = std::make_unique<ClientProcess>();
        peer = std::make_unique<ClientProcess>();
        QVERIFY(hal->Start(QStringLiteral(HALVOREN_TESTCLIENT), hvtest::RandomLoopbackAddress(),
                           QStringLiteral("Hal%1").arg(row), database));
        QVERIFY(peer->Start(QStringLiteral(PLAIN_PEER), hvtest::RandomLoopbackAddress(),
                            QStringLiteral("Pia%1").arg(row), database, {QStringLiteral("200")}));
        if (relayed) {
            QCOMPARE(hal->Ask(QStringLiteral("relay 200")), QStringLiteral("ok"));
            QCOMPARE(peer->Ask(QStringLiteral("firewall 1")), QStringLiteral("ok"));
        }
        QCOMPARE(hal->Ask(QStringLiteral("contact ") + peer->Id()), QStringLiteral("ok"));
    }

    void startMatch(bool halvorenChallenges, int delayMs)
    {
        if (halvorenChallenges) {
            QCOMPARE(peer->Ask(QStringLiteral("await")), QStringLiteral("ok"));
            QCOMPARE(hal->Ask(QStringLiteral("challenge ") + peer->Id()), QStringLiteral("ok"));
            QCOMPARE(hal->StateOf(QStringLiteral("team")), QStringLiteral("1"));
            QVERIFY(peer->WaitFor(QStringLiteral("match"), QStringLiteral("1"), 20000));
            QCOMPARE(peer->StateOf(QStringLiteral("team")), QStringLiteral("0"));
        } else {
            QCOMPARE(hal->Ask(QStringLiteral("await")), QStringLiteral("ok"));
            QCOMPARE(peer->Ask(QStringLiteral("challenge %1 %2").arg(hal->Id()).arg(delayMs), 60000),
                     QStringLiteral("ok"));
            QVERIFY(hal->WaitFor(QStringLiteral("match"), QStringLiteral("1"), 20000));
            QCOMPARE(hal->StateOf(QStringLiteral("team")), QStringLiteral("0"));
        }
        // The set-up is over once the label names the opponent.
        QVERIFY(hal->WaitFor(QStringLiteral("label"), QStringLiteral("Match vs Pia%1").arg(row), 20000));
    }

    void chatBothWays()
    {
        const QString toPeer = QStringLiteral("Good luck from Halvoren %1").arg(row);
        const QString toHal = QStringLiteral("Thanks, you too %1").arg(row);
        QCOMPARE(hal->Ask(QStringLiteral("say ") + peer->Id() + QLatin1Char(' ') + toPeer), QStringLiteral("ok"));
        QCOMPARE(peer->Ask(QStringLiteral("say ") + hal->Id() + QLatin1Char(' ') + toHal), QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(peer->Ask(QStringLiteral("lines"))
                                     .contains(QStringLiteral("Hal%1 says:  | ").arg(row) + toPeer),
                                 20000);
        QTRY_VERIFY_WITH_TIMEOUT(hal->Ask(QStringLiteral("lines"))
                                     .contains(QStringLiteral("Pia%1 says:  | ").arg(row) + toHal),
                                 20000);
    }

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        database = hvtest::ClientDatabase(GetOpenConnection());
    }

    void cleanup()
    {
        hal.reset();
        peer.reset();
    }

    void cleanupTestCase() { hvtest::MainServerFixture::Stop(); }

    void playsWithAPeerWithNoExtras_data()
    {
        QTest::addColumn<bool>("halvorenChallenges");
        QTest::addColumn<bool>("relayed");
        QTest::addColumn<QString>("ending"); // "mate", "halvoren concedes", "peer concedes", "chat"
        QTest::addColumn<int>("delayMs");    // the peer's challenge: from its connection to its new game
        for (const bool relayed : {false, true})
            for (const bool halvorenChallenges : {true, false})
                for (const char* ending : {"mate", "halvoren concedes", "peer concedes", "chat"})
                    QTest::addRow("%s challenges, %s, %s", halvorenChallenges ? "Halvoren" : "the peer",
                                  relayed ? "relay" : "link", ending)
                        << halvorenChallenges << relayed << QString::fromLatin1(ending) << 4000;
        QTest::newRow("the peer's new game 8 s after its connection") << false << false << "mate" << 8000;
    }

    void playsWithAPeerWithNoExtras()
    {
        QFETCH(bool, halvorenChallenges);
        QFETCH(bool, relayed);
        QFETCH(QString, ending);
        QFETCH(int, delayMs);
        if (!relayed && database.startsWith(QLatin1String("sqlite:")))
            QSKIP("a match over the link plays the same on either engine: run on PostgreSQL");
        STEP(startClients(relayed));
        STEP(startMatch(halvorenChallenges, delayMs));
        const bool halWhite = halvorenChallenges;
        const QString white = halWhite ? hal->Id() : peer->Id();
        const QString black = halWhite ? peer->Id() : hal->Id();

        int code = -1;
        bool conceded = false;
        if (ending == QLatin1String("mate")) {
            STEP(move(halWhite, 53, 45)); // f2-f3
            STEP(move(!halWhite, 12, 28)); // e7-e5
            STEP(move(halWhite, 54, 38)); // g2-g4
            STEP(move(!halWhite, 3, 39, QStringLiteral("cm"))); // Qd8-h4 mate
            code = 1; // Black mated White
        } else {
            STEP(move(halWhite, 52, 36)); // e2-e4
            STEP(move(!halWhite, 12, 28)); // e7-e5
            if (ending == QLatin1String("chat"))
                STEP(chatBothWays());
            // The conceding side moves on its own turn.
            const bool halConcedes = ending == QLatin1String("halvoren concedes") ||
                                     (ending == QLatin1String("chat") && halWhite);
            if (halConcedes != halWhite)
                STEP(move(halWhite, 51, 35)); // d2-d4: Black's turn
            const QString last = hal->StateOf(QStringLiteral("board"));
            if (halConcedes)
                QCOMPARE(hal->Ask(QStringLiteral("concede")), QStringLiteral("ok"));
            else
                QCOMPARE(peer->Ask(QStringLiteral("concede")), QStringLiteral("ok"));
            // The conceding side keeps the final position, the other gets
            // the starting position.
            QVERIFY(side(!halConcedes).WaitFor(QStringLiteral("board"), kStart, 20000));
            QCOMPARE(side(halConcedes).StateOf(QStringLiteral("board")), last);
            code = halConcedes == halWhite ? 3 : 4;
            conceded = true;
        }

        // Both free: no match, status "Online" on the server.
        QVERIFY(hal->WaitFor(QStringLiteral("match"), QStringLiteral("0"), 20000));
        QVERIFY(peer->WaitFor(QStringLiteral("match"), QStringLiteral("0"), 20000));
        QTRY_COMPARE_WITH_TIMEOUT(hvtest::StatusOfRow(hal->Id()), QStringLiteral("Online"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(hvtest::StatusOfRow(peer->Id()), QStringLiteral("Online"), 20000);
        if (!conceded) {
            QCOMPARE(hal->StateOf(QStringLiteral("mate")), QStringLiteral("1"));
            QCOMPARE(hal->StateOf(QStringLiteral("board")), peer->StateOf(QStringLiteral("board")));
        }
        QCOMPARE(resultRowsOf(white, black), 1);
        QCOMPARE(resultCodeOf(white, black), code);
        QTRY_COMPARE_WITH_TIMEOUT(hvtest::RowCount(QStringLiteral("T_HVGAMECOMMANDS")), 0, 10000);
        // Nothing of the peer's was refused or left over.
        const QString lines = hal->Ask(QStringLiteral("lines"));
        QVERIFY2(!lines.contains(QStringLiteral("ignored")) && !lines.contains(QStringLiteral("refused")) &&
                     !lines.contains(QStringLiteral("has not answered")),
                 qPrintable(lines));
    }

    // Two challengers read "Awaiting A Challenge" at once: the new game that
    // comes second is refused and answered with the one command that ends
    // the challenger's match, after its set-up. The peer with no extras ends
    // its match with no error; our own client reads that the challenge was
    // refused; the running match is left alone, and no one reads that
    // anybody conceded.
    void everyRefusedChallengerIsAnswered_data()
    {
        QTest::addColumn<bool>("peerRefused");
        QTest::newRow("the peer with no extras comes second") << true;
        QTest::newRow("our own client comes second") << false;
    }
    void everyRefusedChallengerIsAnswered()
    {
        QFETCH(bool, peerRefused);
        if (database.startsWith(QLatin1String("sqlite:")))
            QSKIP("the refusal over the link is the same on either engine: run on PostgreSQL");
        STEP(startClients(false));
        ClientProcess other; // a second client of ours
        QVERIFY(other.Start(QStringLiteral(HALVOREN_TESTCLIENT), hvtest::RandomLoopbackAddress(),
                            QStringLiteral("Oda%1").arg(row), database));
        QCOMPARE(hal->Ask(QStringLiteral("await")), QStringLiteral("ok"));
        QString peerAnswer;
        if (peerRefused) {
            // The peer reads the status first and sends its new game 4 s
            // after its connection; our client's comes within that time.
            peer->Post(QStringLiteral("challenge %1 4000").arg(hal->Id()));
            QTest::qWait(300);
            QCOMPARE(other.Ask(QStringLiteral("challenge ") + hal->Id()), QStringLiteral("ok"));
            peerAnswer = peer->Answer(60000);
        } else {
            QCOMPARE(peer->Ask(QStringLiteral("challenge %1 4000").arg(hal->Id()), 60000), QStringLiteral("ok"));
        }
        const QString winnerName = peerRefused ? QStringLiteral("Oda%1").arg(row) : QStringLiteral("Pia%1").arg(row);
        QVERIFY(hal->WaitFor(QStringLiteral("label"), QStringLiteral("Match vs ") + winnerName, 20000));
        if (!peerRefused) {
            // Our client reads the status a moment before the peer's match
            // set it: the same status as the peer read.
            QCOMPARE(
                hvtest::OwnExec(QStringLiteral("UPDATE T_HVUSERPROFILES SET OnOffLineStatus = ? WHERE UniqueID = ?"),
                                {QStringLiteral("Awaiting A Challenge"), hal->Id()}),
                1);
            QCOMPARE(other.Ask(QStringLiteral("challenge ") + hal->Id()), QStringLiteral("ok"));
        }
        const QString refusedLine = QStringLiteral("A request for a new game was refused: a game is already in progress.");
        QTRY_VERIFY_WITH_TIMEOUT(hal->Ask(QStringLiteral("lines")).contains(refusedLine), 20000);

        if (peerRefused) {
            // The answer came after the peer's set-up: no error, and its match is over.
            QCOMPARE(peerAnswer, QStringLiteral("ok"));
            QVERIFY(peer->WaitFor(QStringLiteral("match"), QStringLiteral("0"), 20000));
            QCOMPARE(peer->StateOf(QStringLiteral("ending")), QStringLiteral("won by concession"));
            QCOMPARE(peer->StateOf(QStringLiteral("error")), QString());
            QTRY_COMPARE_WITH_TIMEOUT(hvtest::StatusOfRow(peer->Id()), QStringLiteral("Online"), 20000);
        } else {
            QVERIFY(other.WaitFor(QStringLiteral("match"), QStringLiteral("0"), 20000));
            const QString lines = other.Ask(QStringLiteral("lines"));
            QVERIFY2(lines.contains(
                         QStringLiteral("Hal%1 refused the challenge or conceded before the first move.").arg(row)),
                     qPrintable(lines));
            QVERIFY2(!lines.contains(QStringLiteral("has conceded the match.")), qPrintable(lines));
            QTRY_COMPARE_WITH_TIMEOUT(hvtest::StatusOfRow(other.Id()), QStringLiteral("Online"), 20000);
        }
        // The match of the first challenger goes on; nobody conceded on our side.
        QCOMPARE(hal->StateOf(QStringLiteral("label")), QStringLiteral("Match vs ") + winnerName);
        const QString halLines = hal->Ask(QStringLiteral("lines"));
        QVERIFY2(!halLines.contains(QStringLiteral("conceded")) && !halLines.contains(QStringLiteral("was lost")),
                 qPrintable(halLines));
        if (peerRefused) {
            const QString otherLines = other.Ask(QStringLiteral("lines"));
            QVERIFY2(!otherLines.contains(QStringLiteral("conceded")), qPrintable(otherLines));
        }
        other.Stop();
    }

    // The peer's rules let its king castle across an attacked square: the
    // castling is played on our board too, and the match goes on.
    void peerCastlesAcrossAnAttackedSquare_data()
    {
        QTest::addColumn<bool>("relayed");
        QTest::newRow("link") << false;
        QTest::newRow("relay") << true;
    }
    void peerCastlesAcrossAnAttackedSquare()
    {
        QFETCH(bool, relayed);
        if (!relayed && database.startsWith(QLatin1String("sqlite:")))
            QSKIP("a match over the link plays the same on either engine: run on PostgreSQL");
        STEP(startClients(relayed));
        STEP(startMatch(false, 4000)); // the peer plays White
        STEP(move(false, 52, 36)); // e2-e4
        STEP(move(true, 9, 17));   // b7-b6
        STEP(move(false, 54, 46)); // g2-g3
        STEP(move(true, 2, 16));   // Bc8-a6: f1 is attacked once the bishop leaves it
        STEP(move(false, 61, 54)); // Bf1-g2
        STEP(move(true, 15, 23));  // h7-h6
        STEP(move(false, 62, 45)); // Ng1-f3
        STEP(move(true, 23, 31));  // h6-h5
        QCOMPARE(peer->Ask(QStringLiteral("castle 60,62-63,61")), QStringLiteral("ok")); // across f1
        const QString board = peer->StateOf(QStringLiteral("board"));
        QVERIFY2(hal->WaitFor(QStringLiteral("board"), board, 20000),
                 qPrintable(hal->StateOf(QStringLiteral("board")) + QStringLiteral(" / ") + board));
        QVERIFY(hal->WaitFor(QStringLiteral("turn"), QStringLiteral("1"), 20000));
        STEP(move(true, 31, 39)); // h5-h4: the match goes on
        QVERIFY(!hal->Ask(QStringLiteral("lines")).contains(QStringLiteral("ignored")));
        QCOMPARE(peer->Ask(QStringLiteral("concede")), QStringLiteral("ok")); // on its own turn
        QVERIFY(hal->WaitFor(QStringLiteral("match"), QStringLiteral("0"), 20000));
    }
};

HV_TEST_MAIN(TestInterop)
#include "test_interop.moc"
