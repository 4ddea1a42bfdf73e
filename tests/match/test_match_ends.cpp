// A match always ends, on both paths (a game link, the database relay): two
// real clients over the real PostgreSQL server, this process (the real main
// window offscreen) and halvoren_testclient beside it. A move that could not
// be sent stays on neither board; an opponent killed or terminated is noticed
// and the survivor concedes; the concession image is there on every own turn.
#include "ClientProcess.h"
#include "Game.h"
#include "GameResult.h"
#include "HintPage.h"
#include "LoopbackAddress.h"
#include "MainServerFixture.h"
#include "MainSurface.h"
#include "MatchTurn.h"
#include "PeerSockets.h"
#include "RelayOutbox.h"
#include "ServerFreeze.h"
#include "ServerOutage.h"
#include "ServerRows.h"
#include "Settings.h"
#include "Sound.h"
#include "TestClient.h"
#include "TestSupport.h"
#include "Wait.h"
#include "frmMain.h"
#include "modChess.h"
#include "modFunctions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <functional>

using hvtest::ClientProcess;
using hvtest::TestClient;
using I = hv::MainSurface::Indicator;
using T = hv::MainSurface::Timer;

namespace {

const QString kStart = QStringLiteral("rnbqkbnrpppppppp................................PPPPPPPPRNBQKBNR");

QString database() { return QStringLiteral("halvoren_t%1").arg(QCoreApplication::applicationPid()); }

// A statement on the test's database as its own owner (the clients' account).
bool ownerExec(const QString& sql)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("match-ends-owner"));
        db.setHostName(qEnvironmentVariable("HALVOREN_TEST_PG_HOST"));
        db.setPort(qEnvironmentVariableIntValue("HALVOREN_TEST_PG_PORT"));
        db.setUserName(qEnvironmentVariable("HALVOREN_TEST_PG_USER"));
        db.setPassword(qEnvironmentVariable("HALVOREN_TEST_PG_PASSWORD"));
        db.setDatabaseName(database());
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (!ok)
                qWarning() << q.lastError().text();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("match-ends-owner"));
    return ok;
}

int resultRows() { return hvtest::RowCount(QStringLiteral("T_HVGAMERESULTS")); }

} // namespace

class TestMatchEnds : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClient> alice; // this process
    std::unique_ptr<ClientProcess> bruno;
    int brunos = 0;
    QString brunoName;

    QStringList aliceLines() const { return alice->DialogueLines(); }
    bool aliceSaid(const QString& line) const { return aliceLines().contains(line); }

    // A new opponent for every row: Bruno<n> in its own process, behind a
    // firewall on the relay path (every command a relay row).
    void startBruno(bool relayed)
    {
        brunoName = QStringLiteral("Bruno%1").arg(++brunos);
        bruno = std::make_unique<ClientProcess>();
        QVERIFY(bruno->Start(QStringLiteral(HALVOREN_TESTCLIENT), hvtest::RandomLoopbackAddress(), brunoName,
                             database()));
        if (relayed)
            QCOMPARE(bruno->Ask(QStringLiteral("relay 200")), QStringLiteral("ok"));
    }

    // Alice challenges Bruno, who waits for a challenge; Alice plays White.
    void startMatch(bool relayed)
    {
        startBruno(relayed);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(bruno->Ask(QStringLiteral("await")), QStringLiteral("ok"));
        QVERIFY(alice->Challenge(bruno->Id()));
        QVERIFY(gGame);
        QCOMPARE(gGame->Team(), 1);
        QVERIFY(bruno->WaitFor(QStringLiteral("match"), QStringLiteral("1")));
        QVERIFY(bruno->WaitFor(QStringLiteral("label"), QStringLiteral("Match vs Alice")));
    }

    void aliceMoves(int from, int to)
    {
        QVERIFY(gMyTurn);
        alice->Drop(from, to);
        QVERIFY(!gMyTurn);
        QVERIFY(bruno->WaitFor(QStringLiteral("board"), TestClient::BoardText()));
    }

    void brunoMoves(int from, int to)
    {
        QCOMPARE(bruno->Ask(QStringLiteral("drop %1 %2").arg(from).arg(to)), QStringLiteral("ok"));
        const QString board = bruno->StateOf(QStringLiteral("board"));
        QTRY_COMPARE_WITH_TIMEOUT(TestClient::BoardText(), board, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(gMyTurn, 10000);
    }

    bool concedeShown() const { return alice->window().IndicatorVisible(I::imgConcede); }

    // What Alice's window shows before a move that is not to stay.
    struct Position {
        QString board;
        int moves = 0;
        double whiteMoves = 0;
    };
    Position alicePosition() const
    {
        return {TestClient::BoardText(), alice->window().lsvMoveList()->Count(), gGameResult->Player1GameMoves()};
    }
    // The move was not made, or was taken back: the position as before, and
    // her turn, on which she may concede.
    void aliceHasTheTurnAsBefore(const Position& before)
    {
        QCOMPARE(TestClient::BoardText(), before.board);
        QCOMPARE(alice->window().lsvMoveList()->Count(), before.moves);
        QCOMPARE(gGameResult->Player1GameMoves(), before.whiteMoves);
        QVERIFY(gMyTurn);
        QVERIFY(alice->window().IndicatorVisible(I::picYourMOve));
        QVERIFY(concedeShown());
    }

    // Alice concedes; the match ends on her side with one result row and "Online".
    void aliceConcedes()
    {
        const int rows = resultRows();
        QVERIFY2(rows >= 0, "the result rows cannot be read");
        QVERIFY(concedeShown());
        alice->Concede();
        QVERIFY(!gGame);
        QVERIFY(!concedeShown());
        // Right after an outage, before a periodic read has heard the server
        // again, the row and the status wait for it a few seconds. The checks
        // read on a connection of the test's own.
        QTRY_COMPARE_WITH_TIMEOUT(resultRows(), rows + 1, 45000);
        QCOMPARE(hvtest::LastResultCode(), 3); // White conceded
        QTRY_COMPARE_WITH_TIMEOUT(hvtest::StatusOfRow(alice->me->UniqueID), QStringLiteral("Online"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(alice->window().StatusText(), QStringLiteral("Online"), 15000);
    }

    static void paths()
    {
        QTest::addColumn<bool>("relayed");
        QTest::newRow("link") << false;
        QTest::newRow("relay") << true;
    }

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
        alice = std::make_unique<TestClient>();
        QVERIFY(alice->Start(hvtest::RandomLoopbackAddress(), QStringLiteral("Alice")));
        for (auto which : {T::tmrCommandListener, T::tmrMessageListener}) {
            alice->window().TimerControl(which)->setInterval(200);
            alice->window().SetTimerEnabled(which, true);
        }
    }

    void cleanup()
    {
        ownerExec(QStringLiteral("GRANT INSERT, UPDATE ON T_HVGAMECOMMANDS TO CURRENT_USER"));
        hv::SaveSetting(hv::setting::NetworkOpponentSilence, 300);
        alice->window().SetTimerEnabled(T::tmrRefreshContactList, false);
        alice->window().TimerControl(T::tmrRefreshContactList)->setInterval(30000);
        if (bruno)
            bruno->Stop();
        bruno.reset();
        // A row that failed half-way leaves no match behind for the next.
        if (gGame) {
            hv::MatchTurn::MatchOver();
            hv::ReleaseGame();
        }
        hvtest::Boxes::Clear();
    }

    void cleanupTestCase() { alice.reset(); }

    // The move's command cannot go out (the link closed, the relay row
    // refused by the server): the move stays on neither board and Alice
    // keeps the turn. Through the relay she may make the move again; after a
    // lost link the drop is refused with the lost link's line, no box, and
    // she may concede.
    void refusedSend_data() { paths(); }
    void refusedSend()
    {
        QFETCH(bool, relayed);
        startMatch(relayed);
        aliceMoves(52, 36); // e2-e4
        brunoMoves(12, 28); // e7-e5
        if (relayed) {
            QVERIFY(ownerExec(QStringLiteral("REVOKE INSERT ON T_HVGAMECOMMANDS FROM CURRENT_USER")));
        } else {
            QCOMPARE(bruno->Ask(QStringLiteral("droplink")), QStringLiteral("ok"));
            QTRY_VERIFY_WITH_TIMEOUT(aliceSaid(QStringLiteral("The connection to ") + brunoName +
                                               QStringLiteral(" was lost.")),
                                     5000);
        }
        const Position before = alicePosition();
        hvtest::Boxes::Clear();

        alice->Drop(51, 35); // d2-d4

        aliceHasTheTurnAsBefore(before);
        QCOMPARE(hvtest::LastOf(aliceLines()),
                 relayed ? QStringLiteral("Your move could not be sent to ") + brunoName +
                               QStringLiteral(".  It was taken back; you can make it again.")
                         : QStringLiteral("The connection to ") + brunoName + QStringLiteral(" was lost."));
        // The line tells it: no technical box (its detail is in the debug log).
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        QTest::qWait(relayed ? 600 : 100); // Bruno's polls find nothing
        QCOMPARE(bruno->StateOf(QStringLiteral("board")), before.board);
        QCOMPARE(bruno->StateOf(QStringLiteral("turn")), QStringLiteral("0"));

        if (relayed) {
            // The server takes rows again: the same move goes out and is played.
            QVERIFY(ownerExec(QStringLiteral("GRANT INSERT ON T_HVGAMECOMMANDS TO CURRENT_USER")));
            aliceMoves(51, 35);
            QVERIFY(bruno->WaitFor(QStringLiteral("turn"), QStringLiteral("1")));
            brunoMoves(11, 27); // d7-d5
        }
        aliceConcedes();
    }

    // A direct match; every process of the server stops and, a second in,
    // Bruno's move comes over the game link. The turn comes back to Alice
    // and her hint page for the new position is written (with no recorded
    // move: the server does not answer) after one short read; no box comes
    // up but the outage notice, and the next move is hers to make.
    void directMoveReceivedInTheFirstSecondsOfAnOutage()
    {
        startMatch(false);
        aliceMoves(52, 36); // e2-e4
        QFile::remove(hv::HintPagePath());
        hvtest::Boxes::Clear();
        hvtest::ServerStall stall;
        HV_STALL_WHOLE_SERVER_OR_SKIP(stall);
        const auto thaw = qScopeGuard([&stall] { stall.Resume(); });
        QTest::qWait(1000);

        // No periodic read has found the server away yet (here one may have,
        // its statements cut sooner than the default time-outs would).
        hv::ResetServerOutage();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(bruno->Ask(QStringLiteral("drop 12 28"), 60000), QStringLiteral("ok")); // e7-e5
        QTRY_VERIFY_WITH_TIMEOUT(gMyTurn, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(hv::HintPagePath()), 120000);
        qInfo("the hint page written %lld ms after Bruno's move", qlonglong(clock.elapsed()));
        QTest::qWait(500);
        for (const hv::BoxRequest& box : hvtest::Boxes::shown())
            QVERIFY2(box.text.contains(hv::ServerOutageNotice()), qPrintable(box.text));

        stall.Resume();
        aliceMoves(51, 35); // d2-d4
        brunoMoves(11, 27); // d7-d5
        aliceConcedes();
    }

    // Alice concedes a direct match while every process of the server is
    // stopped: the concession goes out over the link, her result row waits
    // with the outbox (one plain line, no box) and is stored once the server
    // answers, once; her status is "Online" soon after, and nothing says Bruno
    // was lost.
    void concessionDuringAnOutage()
    {
        startMatch(false);
        aliceMoves(52, 36); // e2-e4
        brunoMoves(12, 28); // e7-e5
        const int rows = resultRows();
        QVERIFY2(rows >= 0, "the result rows cannot be read");
        hvtest::ServerStall stall;
        HV_STALL_WHOLE_SERVER_OR_SKIP(stall);
        const auto thaw = qScopeGuard([&stall] { stall.Resume(); });
        hvtest::Boxes::Clear();

        alice->Concede();
        QVERIFY(!gGame);
        QVERIFY(bruno->WaitFor(QStringLiteral("match"), QStringLiteral("0"), 30000));
        QVERIFY(aliceSaid(QStringLiteral(
            "The main server cannot be reached: the Game Results will be stored when it answers again.")));
        for (const hv::BoxRequest& box : hvtest::Boxes::shown())
            QVERIFY2(box.text.contains(hv::ServerOutageNotice()), qPrintable(box.text));

        stall.Resume();
        QTRY_COMPARE_WITH_TIMEOUT(resultRows(), rows + 1, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(hvtest::StatusOfRow(alice->me->UniqueID), QStringLiteral("Online"), 30000);
        QTest::qWait(4000); // a write made again would be stored by now
        QCOMPARE(resultRows(), rows + 1);
        QCOMPARE(hvtest::LastResultCode(), 3); // White conceded
        QVERIFY(aliceLines().filter(QStringLiteral("was lost")).isEmpty());
        for (const hv::BoxRequest& box : hvtest::Boxes::shown())
            QVERIFY2(box.text.contains(hv::ServerOutageNotice()), qPrintable(box.text));
    }

    // Alice's move waits in her outbox (her session's server process stopped,
    // no new session let in), and when the server answers again it refuses
    // the row, or its release (a right revoked meanwhile). The move is taken
    // back (board, move list, counts, her turn), with the line of a move that
    // could not be sent; no row of it is left on the server, and Bruno's board
    // never shows it. Once the right is back she makes the move again.
    void waitedMoveRefused_data()
    {
        QTest::addColumn<QString>("right");
        QTest::newRow("row refused") << QStringLiteral("INSERT");
        QTest::newRow("release refused") << QStringLiteral("UPDATE");
    }
    void waitedMoveRefused()
    {
        QFETCH(QString, right);
        hv::SaveSetting(hv::setting::MainServerStatementTimeout, 1);
        const auto restore = qScopeGuard([] { hv::SaveSetting(hv::setting::MainServerStatementTimeout, 5); });
        startMatch(true);
        aliceMoves(52, 36); // e2-e4
        brunoMoves(12, 28); // e7-e5
        const Position before = alicePosition();
        QVERIFY(ownerExec(QStringLiteral("REVOKE %1 ON T_HVGAMECOMMANDS FROM CURRENT_USER").arg(right)));
        hvtest::ServerStall stall;
        HV_STALL_OR_SKIP(stall, true);
        const int pid = stall.Pid();

        alice->Drop(51, 35); // d2-d4: no answer, the write waits
        QVERIFY(!gMyTurn);
        QVERIFY(TestClient::BoardText() != before.board);
        QVERIFY(hv::RelayWritesWaiting());

        stall.Resume();
        QVERIFY(hvtest::MainServerFixture::WaitForBackendGone(pid, 10000));
        hv::ResetServerOutage(); // try now, not after the probe interval
        QTRY_VERIFY_WITH_TIMEOUT(!hv::RelayWritesWaiting(), 10000);
        aliceHasTheTurnAsBefore(before);
        QCOMPARE(hvtest::LastOf(aliceLines()), QStringLiteral("Your move could not be sent to ") + brunoName +
                                                   QStringLiteral(".  It was taken back; you can make it again."));
        // No row of it is left (a concession of the previous row may be).
        const auto left = hvtest::OwnQuery(
            QStringLiteral("SELECT CommandUniqueID FROM T_HVGAMECOMMANDS WHERE MatchUniqueID = ?"), {gGame->GameID()});
        QVERIFY(left);
        QCOMPARE(left->size(), 0);
        QTest::qWait(600); // Bruno's polls find nothing
        QCOMPARE(bruno->StateOf(QStringLiteral("board")), before.board);
        QCOMPARE(bruno->StateOf(QStringLiteral("turn")), QStringLiteral("0"));

        QVERIFY(ownerExec(QStringLiteral("GRANT %1 ON T_HVGAMECOMMANDS TO CURRENT_USER").arg(right)));
        aliceMoves(51, 35);
        brunoMoves(11, 27); // d7-d5
        aliceConcedes();
    }

    // Alice's session's server process stops (new sessions are let in) and a
    // right is revoked meanwhile: her move's write gets no answer, the
    // statement runner opens a new session and the write made again there is
    // refused, inside the drop. The move is taken back as any refused move
    // (no line says it will be stored, nothing waits), no row of it is left
    // once the process goes on, Bruno never sees it, and when Alice then
    // concedes the match has one result row.
    void moveRefusedOnTheRunnersRetry_data()
    {
        QTest::addColumn<QString>("right");
        QTest::newRow("row refused") << QStringLiteral("INSERT");
        QTest::newRow("release refused") << QStringLiteral("UPDATE");
    }
    void moveRefusedOnTheRunnersRetry()
    {
        QFETCH(QString, right);
        hv::SaveSetting(hv::setting::MainServerStatementTimeout, 1);
        const auto restore = qScopeGuard([] { hv::SaveSetting(hv::setting::MainServerStatementTimeout, 5); });
        startMatch(true);
        aliceMoves(52, 36); // e2-e4
        brunoMoves(12, 28); // e7-e5
        const Position before = alicePosition();
        const qsizetype linesBefore = aliceLines().size();
        hvtest::ServerStall stall;
        HV_STALL_OR_SKIP(stall, false);
        const int pid = stall.Pid();
        QVERIFY(ownerExec(QStringLiteral("REVOKE %1 ON T_HVGAMECOMMANDS FROM CURRENT_USER").arg(right)));
        hvtest::Boxes::Clear();

        alice->Drop(51, 35); // d2-d4

        aliceHasTheTurnAsBefore(before);
        QCOMPARE(hvtest::LastOf(aliceLines()), QStringLiteral("Your move could not be sent to ") + brunoName +
                                                   QStringLiteral(".  It was taken back; you can make it again."));
        // Taken back at once with its line: no technical box before it.
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        for (const QString& line : aliceLines().mid(linesBefore))
            QVERIFY2(!line.contains(QStringLiteral("will be stored")) && !line.contains(QStringLiteral("was lost")),
                     qPrintable(line));
        QVERIFY(!hv::RelayWritesWaiting());

        stall.Resume();
        QVERIFY(hvtest::MainServerFixture::WaitForBackendGone(pid, 10000)); // its write, if any, is done
        const auto left = hvtest::OwnQuery(
            QStringLiteral("SELECT CommandUniqueID FROM T_HVGAMECOMMANDS WHERE MatchUniqueID = ?"), {gGame->GameID()});
        QVERIFY(left);
        // The stopped process still held the first write of the row, which it
        // would make once it goes on (the right to write rows was not
        // revoked), after the row made again was removed: a hidden row no
        // poll takes. The new session ended the one given up on first.
        QCOMPARE(left->size(), 0);
        QTest::qWait(600); // Bruno's polls find nothing
        QCOMPARE(bruno->StateOf(QStringLiteral("board")), before.board);
        QCOMPARE(bruno->StateOf(QStringLiteral("turn")), QStringLiteral("0"));

        QVERIFY(ownerExec(QStringLiteral("GRANT %1 ON T_HVGAMECOMMANDS TO CURRENT_USER").arg(right)));
        const int rows = resultRows();
        QVERIFY2(rows >= 0, "the result rows cannot be read");
        aliceConcedes();
        QVERIFY(bruno->WaitFor(QStringLiteral("match"), QStringLiteral("0")));
        QCOMPARE(resultRows(), rows + 1);
    }

    // The opponent's program is killed mid-match while Alice waits for its
    // move: she is told (the lost link; on the relay its silence, set short
    // here), concedes by the image although it is not her turn, and is free.
    void killedOpponent_data() { paths(); }
    void killedOpponent()
    {
        QFETCH(bool, relayed);
        hv::SaveSetting(hv::setting::NetworkOpponentSilence, 2);
        startMatch(relayed);
        aliceMoves(52, 36);
        brunoMoves(12, 28);
        aliceMoves(62, 45); // g1-f3: Bruno's turn
        QVERIFY(!concedeShown());
        QVERIFY(bruno->Kill());

        const QString line = relayed ? brunoName + QStringLiteral(" has not answered for 2 seconds.  You can "
                                                                  "concede the match.")
                                     : QStringLiteral("The connection to ") + brunoName + QStringLiteral(" was lost.");
        QTRY_VERIFY_WITH_TIMEOUT(aliceSaid(line), relayed ? 6000 : 5000);
        QVERIFY(!gMyTurn);
        aliceConcedes();
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // The main server stops answering for longer than any of Alice's waits:
    // the process of her session stopped and new sessions refused, or the
    // whole server frozen for both clients (a new session is taken by the
    // system and then hears nothing). Alice drops a piece on the relay once
    // her periodic reads have found the server away. The move stays made on
    // her board (its row is stored when the server answers), no silence is
    // counted against Bruno meanwhile, and the move reaches Bruno's board
    // within five seconds of the server's return, with no click.
    void relayedMoveThroughLongStall_data()
    {
        QTest::addColumn<bool>("wholeServer");
        QTest::newRow("session stopped") << false;
        QTest::newRow("server frozen") << true;
    }
    void relayedMoveThroughLongStall()
    {
        QFETCH(bool, wholeServer);
        const QByteArray port = qgetenv("HALVOREN_TEST_PG_PORT");
        const auto restore = qScopeGuard([port] {
            qputenv("HALVOREN_TEST_PG_PORT", port);
            hv::SaveSetting(hv::setting::MainServerPort, QString::fromLatin1(port));
            hv::SaveSetting(hv::setting::MainServerStatementTimeout, 5);
        });
        hv::SaveSetting(hv::setting::MainServerStatementTimeout, 1);
        hv::SaveSetting(hv::setting::NetworkOpponentSilence, 1);
        // Both clients reach the server through the stand-in, which passes
        // everything on until it is frozen.
        hvtest::ServerFreeze freeze;
        QVERIFY(freeze.Start(qEnvironmentVariable("HALVOREN_TEST_PG_HOST"), port.toInt()));
        const auto stopBruno = qScopeGuard([this] {
            if (bruno)
                bruno->Stop(); // while the server is still reached through the stand-in
        });
        if (wholeServer) {
            qputenv("HALVOREN_TEST_PG_PORT", QByteArray::number(freeze.Port()));
            hv::SaveSetting(hv::setting::MainServerPort, QString::number(freeze.Port()));
        }
        startMatch(true);
        const qsizetype linesBefore = aliceLines().size();
        hvtest::ServerStall stall;
        if (wholeServer)
            freeze.Freeze();
        else
            HV_STALL_OR_SKIP(stall, true);
        // Alice's periodic reads find the server away meanwhile.
        QTest::qWait(2000);
        QVERIFY(hv::MainServerFailing());

        alice->Drop(52, 36); // e2-e4
        QVERIFY2(!gMyTurn, qPrintable(aliceLines().join(QStringLiteral(" | "))));
        const QString board = TestClient::BoardText();
        QVERIFY(board != kStart);
        QTest::qWait(8000); // longer than her log-on attempts together
        for (const QString& line : aliceLines().mid(linesBefore))
            QVERIFY2(!line.contains(QStringLiteral("has not answered")) && !line.contains(QStringLiteral("taken back")),
                     qPrintable(line));
        QCOMPARE(TestClient::BoardText(), board);
        QVERIFY(hvtest::Boxes::Count(hv::BoxKind::Critical) <= 1); // the outage notice at most

        freeze.Thaw();
        stall.Resume();
        QElapsedTimer back;
        back.start();
        QCOMPARE(bruno->StateOf(QStringLiteral("board")), kStart);
        QVERIFY(bruno->WaitFor(QStringLiteral("board"), board, 10000));
        qInfo("the move on the opponent's board %lld ms after the server's return", qlonglong(back.elapsed()));
        QVERIFY2(back.elapsed() < 5000, qPrintable(QString::number(back.elapsed())));
        QCOMPARE(TestClient::BoardText(), board);
        QCOMPARE(bruno->StateOf(QStringLiteral("turn")), QStringLiteral("1"));
    }

    // Over the first six moves the side to move, and only that side, has the
    // concession image.
    void concedeOnEveryOwnTurn_data() { paths(); }
    void concedeOnEveryOwnTurn()
    {
        QFETCH(bool, relayed);
        startMatch(relayed);
        const int plies[6][2] = {{52, 36}, {12, 28}, {62, 45}, {1, 18}, {61, 34}, {6, 21}};
        for (int i = 0; i < 6; ++i) {
            const bool alicesTurn = i % 2 == 0;
            QCOMPARE(concedeShown(), alicesTurn);
            QCOMPARE(bruno->StateOf(QStringLiteral("concede")), alicesTurn ? QStringLiteral("0") : QStringLiteral("1"));
            if (alicesTurn)
                aliceMoves(plies[i][0], plies[i][1]);
            else
                brunoMoves(plies[i][0], plies[i][1]);
        }
        QVERIFY(concedeShown());
        aliceConcedes();
        QVERIFY(bruno->WaitFor(QStringLiteral("match"), QStringLiteral("0")));
        // The receiver shows a fresh starting position, locked, on either path.
        QVERIFY(bruno->WaitFor(QStringLiteral("board"),
                               QStringLiteral("rnbqkbnrpppppppp................................PPPPPPPPRNBQKBNR")));
        QVERIFY(bruno->Ask(QStringLiteral("lines")).contains(QStringLiteral("Alice has conceded the match.")));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // The opponent concedes on its own turn: Alice's board is a fresh
    // starting position, locked, on either path.
    void opponentConcedes_data() { paths(); }
    void opponentConcedes()
    {
        QFETCH(bool, relayed);
        startMatch(relayed);
        aliceMoves(52, 36); // e2-e4
        QCOMPARE(bruno->Ask(QStringLiteral("concede")), QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!gGame, 10000);
        QCOMPARE(TestClient::BoardText(),
                 QStringLiteral("rnbqkbnrpppppppp................................PPPPPPPPRNBQKBNR"));
        QVERIFY(!alice->window().SquareEnabled(52));
        QVERIFY(aliceSaid(brunoName + QStringLiteral(" has conceded the match.")));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // A relayed concession while both presence refreshes run every 50 and
    // 100 ms: the side that waits for the other's move reads the conceder's
    // status "Online" before its poll has claimed the concession, and the
    // conceder reads the receiver's once it has taken the concession; neither
    // takes that for a lost opponent.
    void relayedConcessionWithQuickPresence_data()
    {
        QTest::addColumn<bool>("aliceGivesUp");
        QTest::newRow("Alice concedes") << true;
        QTest::newRow("Bruno concedes") << false;
    }
    void relayedConcessionWithQuickPresence()
    {
        QFETCH(bool, aliceGivesUp);
        startMatch(true);
        aliceMoves(52, 36); // e2-e4
        brunoMoves(12, 28); // e7-e5
        if (!aliceGivesUp)
            aliceMoves(51, 35); // d2-d4: Bruno's turn
        QCOMPARE(bruno->Ask(QStringLiteral("presence 100")), QStringLiteral("ok"));
        QTimer* refresh = alice->window().TimerControl(T::tmrRefreshContactList);
        refresh->setInterval(50);
        alice->window().SetTimerEnabled(T::tmrRefreshContactList, true);
        QTest::qWait(300); // both read each other's "Playing In A Match" a few times
        const QString lost = QStringLiteral(" was lost.");
        if (aliceGivesUp) {
            aliceConcedes();
            QVERIFY(bruno->WaitFor(QStringLiteral("match"), QStringLiteral("0")));
        } else {
            QCOMPARE(bruno->Ask(QStringLiteral("concede")), QStringLiteral("ok"));
            QTRY_VERIFY_WITH_TIMEOUT(!gGame, 10000);
            QVERIFY(aliceSaid(brunoName + QStringLiteral(" has conceded the match.")));
        }
        QTest::qWait(1500); // more refreshes on both sides
        const QString brunoLines = bruno->Ask(QStringLiteral("lines"));
        QVERIFY2(!brunoLines.contains(lost), qPrintable(brunoLines));
        QVERIFY2(!aliceLines().join(QStringLiteral(" | ")).contains(lost),
                 qPrintable(aliceLines().join(QStringLiteral(" | "))));
        QCOMPARE(bruno->Ask(QStringLiteral("redlines")), QStringLiteral("0"));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // Bruno challenges Alice through his contact pane's pop-up menu and
    // drags his first move with the mouse while his set-up still runs: the
    // move is made on his board and reaches Alice's.
    void firstDragOfTheChallenger_data() { paths(); }
    void firstDragOfTheChallenger()
    {
        QFETCH(bool, relayed);
        startBruno(relayed);
        QVERIFY(alice->me->SetStatus_AwaitingAChallenge());

        QCOMPARE(bruno->Ask(QStringLiteral("challengedrag ") + alice->me->UniqueID + QStringLiteral(" 52 36")),
                 QStringLiteral("ok"));

        QTRY_VERIFY_WITH_TIMEOUT(gGame && TestClient::BoardText().at(36) == QLatin1Char('P'), 10000);
        QCOMPARE(TestClient::BoardText().at(52), QLatin1Char('.'));
        QTRY_VERIFY_WITH_TIMEOUT(gMyTurn, 10000);
        QCOMPARE(bruno->StateOf(QStringLiteral("board")), TestClient::BoardText());
        QCOMPARE(bruno->StateOf(QStringLiteral("turn")), QStringLiteral("0"));
        alice->Concede();
        QVERIFY(!gGame);
        QVERIFY(bruno->WaitFor(QStringLiteral("match"), QStringLiteral("0")));
    }

    // Bruno quits on Alice's turn (his opponent's), File > Quit: asked, No
    // leaves the match as it was; Yes concedes as the concession does (the
    // command, one result row, Black conceded) and ends his program, logged
    // off. Alice's match ends with his concession.
    void quitOnOpponentsTurn_data() { paths(); }
    void quitOnOpponentsTurn()
    {
        QFETCH(bool, relayed);
        startMatch(relayed);
        aliceMoves(52, 36);
        brunoMoves(12, 28);
        QVERIFY(gMyTurn);
        QCOMPARE(bruno->StateOf(QStringLiteral("turn")), QStringLiteral("0"));
        const int rows = resultRows();
        QVERIFY2(rows >= 0, "the result rows cannot be read");

        QCOMPARE(bruno->Ask(QStringLiteral("menuquit no")), QStringLiteral("ok"));
        QCOMPARE(bruno->StateOf(QStringLiteral("match")), QStringLiteral("1"));
        QTest::qWait(relayed ? 600 : 100); // nothing reaches Alice
        QVERIFY(gGame);
        QVERIFY(gMyTurn);
        QCOMPARE(resultRows(), rows);

        QCOMPARE(bruno->Ask(QStringLiteral("menuquit yes")), QStringLiteral("ok"));
        QVERIFY(bruno->WaitForExit());
        QVERIFY(!bruno->CrashExit());
        QCOMPARE(bruno->ExitCode(), 0);
        QCOMPARE(resultRows(), rows + 1);
        QCOMPARE(hvtest::LastResultCode(), 4); // Black conceded
        QCOMPARE(hvtest::StatusOfRow(bruno->Id()), QStringLiteral("Offline"));
        QTRY_VERIFY_WITH_TIMEOUT(!gGame, 10000);
        QVERIFY(aliceSaid(brunoName + QStringLiteral(" has conceded the match.")));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // Bruno's File > Quit with its questions answered in turn; it returns once
    // his Quit waits for the server to store what waits (the dialogue line):
    // then `meanwhile` runs, and the Quit's answer is given back.
    QString brunoQuits(const QString& answers, const std::function<void()>& meanwhile = {})
    {
        const QString storing = QStringLiteral("Storing your last commands on the main server\u2026");
        if (bruno->Ask(QStringLiteral("announce ") + storing) != QLatin1String("ok"))
            return QStringLiteral("<no announce>");
        bruno->TakeEvents(); // those of the moves
        bruno->Post(QStringLiteral("menuquit ") + answers);
        QElapsedTimer quitting;
        quitting.start();
        const QString said = bruno->NextEvent(120000);
        if (said != QStringLiteral("said ") + storing)
            return said;
        qInfo("Bruno's Quit began to wait for the server after %lld ms", qlonglong(quitting.elapsed()));
        if (meanwhile)
            meanwhile();
        return bruno->Answer(120000);
    }

    // Bruno quits on Alice's turn while the main server is frozen for him
    // alone (his connection goes through the stand-in, and his periodic reads
    // have found it away): his concession waits in his outbox, and Quit says
    // so and waits for it. The server answers within the wait: the concession
    // is stored and his program ends. It does not: he is asked, told what will
    // never arrive; No keeps his program running (his concession still
    // waits); a second Quit asks again, and Yes ends it: nothing reaches Alice.
    void quitWhileRelayedWritesWait_data()
    {
        QTest::addColumn<bool>("answers"); // within the wait
        QTest::newRow("stored within the wait") << true;
        QTest::newRow("not stored: No, then Yes") << false;
    }
    void quitWhileRelayedWritesWait()
    {
        QFETCH(bool, answers);
        const QByteArray port = qgetenv("HALVOREN_TEST_PG_PORT");
        hvtest::ServerFreeze freeze;
        QVERIFY(freeze.Start(qEnvironmentVariable("HALVOREN_TEST_PG_HOST"), port.toInt()));
        qputenv("HALVOREN_TEST_PG_PORT", QByteArray::number(freeze.Port()));
        startMatch(true);
        qputenv("HALVOREN_TEST_PG_PORT", port);
        const auto stopBruno = qScopeGuard([this, &freeze] {
            freeze.Thaw();
            if (bruno)
                bruno->Stop();
        });
        aliceMoves(52, 36);
        brunoMoves(12, 28); // Alice's turn
        QCOMPARE(bruno->Ask(QStringLiteral("timeouts 1")), QStringLiteral("ok"));
        QCOMPARE(bruno->Ask(QStringLiteral("quitwait %1").arg(answers ? 30000 : 3000)), QStringLiteral("ok"));
        const QString question = QStringLiteral("The main server has not stored your last commands in time.  If you "
                                                "quit now, these will never arrive: your concession to Alice, "
                                                "the result of your match with Alice, your status \"Online\", your "
                                                "log-off (your status \"Offline\").  Do you want to quit anyway?");
        const QString conceded = brunoName + QStringLiteral(" has conceded the match.");
        freeze.Freeze();
        QTest::qWait(3000); // his periodic reads find the server away

        if (answers) {
            QCOMPARE(brunoQuits(QStringLiteral("yes"),
                                [&freeze] {
                                    QTest::qWait(1000);
                                    freeze.Thaw(); // while his Quit waits
                                }),
                     QStringLiteral("ok"));
            QVERIFY(bruno->WaitForExit(30000));
            QVERIFY(!bruno->CrashExit());
            QCOMPARE(bruno->ExitCode(), 0);
            QTRY_VERIFY_WITH_TIMEOUT(aliceSaid(conceded), 15000);
            QVERIFY(!gGame);
            return;
        }
        QCOMPARE(brunoQuits(QStringLiteral("yes no")), QStringLiteral("ok"));
        QCOMPARE(bruno->StateOf(QStringLiteral("match")), QStringLiteral("0")); // conceded on his side
        // The boxes of the concession's own writes that found the server away
        // may follow the question once the wait that held them is over.
        QVERIFY2(bruno->Ask(QStringLiteral("boxes")).contains(question), qPrintable(bruno->Ask(QStringLiteral("boxes"))));
        QVERIFY(gGame); // nothing reached Alice
        // No match now: Quit asks no more than what is left.
        QCOMPARE(brunoQuits(QStringLiteral("yes")), QStringLiteral("ok"));
        // Quit has logged him off by now (which waited for the frozen server):
        // nothing of his runs any more but the program's end.
        freeze.Thaw();
        QVERIFY(bruno->WaitForExit(30000));
        QVERIFY(!bruno->CrashExit());
        QCOMPARE(bruno->ExitCode(), 0);
        QTest::qWait(2000); // her polls find nothing
        QVERIFY(!aliceSaid(conceded));
        QVERIFY(gGame);
    }

    // Every process of the main server stops (SIGSTOP), the program's own
    // waits and time-outs as a user has them, and Bruno quits on Alice's
    // turn: right after the freeze begins, or 20 s into it (his periodic
    // reads have found the server away). With a relayed match, his concession,
    // its result and his status wait; with no match, a chat text of his waits.
    // From the click on, each of his statements makes one attempt: the
    // question about what will never arrive comes within the 30-s wait plus a
    // statement's and a connection's time-out per write, long before the rounds of reconnection of
    // a single write could have ended; it names every waiting write, his
    // log-off included, and no other box but the outage notice shows. He
    // answers No; once the server answers, what waited is stored once: one
    // result row, his row as it should be, the text or the concession at
    // Alice's. A second Quit then ends his program, logged off.
    void quitDuringOutage_data()
    {
        QTest::addColumn<bool>("match");
        QTest::addColumn<int>("intoFreezeMs");
        QTest::newRow("match, right after the freeze") << true << 0;
        QTest::newRow("match, 20 s into the freeze") << true << 20000;
        QTest::newRow("chat text, right after the freeze") << false << 0;
        QTest::newRow("chat text, 20 s into the freeze") << false << 20000;
    }
    void quitDuringOutage()
    {
        QFETCH(bool, match);
        QFETCH(int, intoFreezeMs);
        const QString text = QStringLiteral("one more thing %1").arg(intoFreezeMs);
        if (match) {
            startMatch(true);
            aliceMoves(52, 36);
            brunoMoves(12, 28); // Alice's turn
        } else {
            startBruno(true);
            QCOMPARE(bruno->Ask(QStringLiteral("contact ") + alice->me->UniqueID), QStringLiteral("ok"));
        }
        QCOMPARE(bruno->Ask(QStringLiteral("realwaits")), QStringLiteral("ok"));
        const int rows = resultRows();
        QVERIFY2(rows >= 0, "the result rows cannot be read");
        const QString brunosStatus = hvtest::StatusOfRow(bruno->Id());
        QVERIFY(!brunosStatus.isEmpty());
        hvtest::ServerStall stall;
        HV_STALL_WHOLE_SERVER_OR_SKIP(stall);
        const auto thaw = qScopeGuard([&stall] { stall.Resume(); });
        if (!match) // the text goes out once the server is frozen: it waits
            QCOMPARE(bruno->Ask(QStringLiteral("relaysay ") + alice->me->UniqueID + QLatin1Char(' ') + text, 120000),
                     QStringLiteral("ok"));
        if (intoFreezeMs > 0)
            QTest::qWait(intoFreezeMs);

        // Default settings: Quit's wait (30 s) and, per write, a statement's
        // time-out (5 s) with the grace the window gives it before it cuts
        // the link (2 s). That also covers the periodic read under way that
        // the click waits for, as any input does: no read is made inside a
        // statement's wait, so none adds to it.
        const int writes = match ? 4 : 2; // concession, result, status | text; and the log-off
        const qint64 boundMs = 30000 + writes * 7000;
        bruno->TakeEvents();
        QElapsedTimer clock;
        clock.start();
        bruno->Post(match ? QStringLiteral("timedquit yes no") : QStringLiteral("timedquit no"));
        const QString asked = bruno->NextEvent(int(boundMs) + 60000);
        QVERIFY2(asked.startsWith(QStringLiteral("asked ")), qPrintable(asked));
        const qint64 askedMs = asked.section(QLatin1Char(' '), 1).toLongLong();
        qInfo("Quit: from the click to the question %lld ms (bound %lld ms)", qlonglong(askedMs), qlonglong(boundMs));
        QVERIFY2(askedMs <= boundMs, qPrintable(QString::number(askedMs)));
        QCOMPARE(bruno->Answer(int(boundMs)), QStringLiteral("ok"));

        const QString boxes = bruno->Ask(QStringLiteral("boxes"));
        const QString question = boxes.split(QStringLiteral(" | ")).filter(QStringLiteral("never arrive")).value(0);
        QVERIFY2(!question.isEmpty(), qPrintable(boxes));
        QVERIFY2(question.contains(QStringLiteral("your log-off")), qPrintable(question));
        if (match) {
            QVERIFY2(question.contains(QStringLiteral("your concession to Alice")), qPrintable(question));
            QVERIFY2(question.contains(QStringLiteral("the result of your match with Alice")), qPrintable(question));
            QVERIFY2(question.contains(QStringLiteral("your status \"Online\"")), qPrintable(question));
            QCOMPARE(bruno->StateOf(QStringLiteral("match")), QStringLiteral("0")); // conceded on his side
        } else {
            QVERIFY2(question.contains(QStringLiteral("your message to Alice")), qPrintable(question));
        }
        // No technical box: the questions and the outage notice only.
        for (const QString& box : boxes.split(QStringLiteral(" | "), Qt::SkipEmptyParts))
            QVERIFY2(box.contains(QStringLiteral("Do you want to")) || box.contains(hv::ServerOutageNotice()),
                     qPrintable(box));

        QElapsedTimer thawed;
        thawed.start();
        stall.Resume();
        // What waited is stored once the server answers: the concession or
        // the text reaches Alice, and Bruno's row says what it should.
        const QString expected = match ? QStringLiteral("Online") : brunosStatus;
        if (match)
            QTRY_VERIFY_WITH_TIMEOUT(aliceSaid(brunoName + QStringLiteral(" has conceded the match.")), 60000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(aliceLines().filter(text).size() == 1, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(hvtest::StatusOfRow(bruno->Id()), expected, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(resultRows(), rows + (match ? 1 : 0), 30000);
        qInfo("what waited stored %lld ms after the server's return", qlonglong(thawed.elapsed()));
        QTest::qWait(4000); // a write made again would be stored by now
        QCOMPARE(resultRows(), rows + (match ? 1 : 0));
        QCOMPARE(hvtest::StatusOfRow(bruno->Id()), expected);

        // The server answers: Quit ends his program, logged off.
        QCOMPARE(bruno->Ask(QStringLiteral("menuquit yes"), 60000), QStringLiteral("ok"));
        QVERIFY(bruno->WaitForExit(30000));
        QVERIFY(!bruno->CrashExit());
        QCOMPARE(bruno->ExitCode(), 0);
        QCOMPARE(hvtest::StatusOfRow(bruno->Id()), QStringLiteral("Offline"));
        QCOMPARE(resultRows(), rows + (match ? 1 : 0));
    }

    // Every process of the main server stops; no match. Bruno sends Alice a
    // text on a new direct link: nobody can tell whom the link comes from,
    // so it is tried on trust and the text shown as said. He then quits and
    // answers No. The stop lasts longer than Alice's silent time for a link
    // whose peer is not known: her look-ups wait for the server, so the
    // link and its text wait too. Once the server answers, Alice has the
    // text, once.
    void quitAnsweredNoKeepsATextSaidInAnOutage()
    {
        const QString text = QStringLiteral("said during the stop");
        startBruno(false);
        QCOMPARE(bruno->Ask(QStringLiteral("contact ") + alice->me->UniqueID), QStringLiteral("ok"));
        QCOMPARE(bruno->Ask(QStringLiteral("timeouts 1")), QStringLiteral("ok"));
        QCOMPARE(bruno->Ask(QStringLiteral("quitwait 2000")), QStringLiteral("ok"));
        const int silentMs = 15000;
        hv::SetSilentLinkTimeout(silentMs);
        const auto silentBack = qScopeGuard([] { hv::SetSilentLinkTimeout(0); });
        hvtest::ServerStall stall;
        HV_STALL_WHOLE_SERVER_OR_SKIP(stall);
        const auto thaw = qScopeGuard([&stall] { stall.Resume(); });

        QCOMPARE(bruno->Ask(QStringLiteral("say ") + alice->me->UniqueID + QLatin1Char(' ') + text, 60000),
                 QStringLiteral("ok"));
        QElapsedTimer since;
        since.start();
        const QString said = bruno->Ask(QStringLiteral("lines"));
        QVERIFY2(said.contains(brunoName + QStringLiteral(" Said:")) && said.contains(text), qPrintable(said));
        bruno->TakeEvents();
        bruno->Post(QStringLiteral("timedquit no"));
        const QString asked = bruno->NextEvent(60000);
        QVERIFY2(asked.startsWith(QStringLiteral("asked ")), qPrintable(asked));
        QCOMPARE(bruno->Answer(60000), QStringLiteral("ok"));
        // The text went on the link: Quit names only the log-off.
        const QString boxes = bruno->Ask(QStringLiteral("boxes"));
        QVERIFY2(!boxes.contains(QStringLiteral("your message to Alice")), qPrintable(boxes));
        QVERIFY2(boxes.contains(QStringLiteral("your log-off")), qPrintable(boxes));
        // The stop outlasts Alice's silent time from the text on.
        while (since.elapsed() < silentMs + 5000)
            QTest::qWait(500);
        QVERIFY(aliceLines().filter(text).isEmpty()); // not before the server answers

        stall.Resume();
        QTRY_VERIFY_WITH_TIMEOUT(aliceLines().filter(text).size() == 1, 45000);
        QTest::qWait(3000);
        QCOMPARE(aliceLines().filter(text).size(), 1);
        QVERIFY(!bruno->WaitForExit(0)); // still running: he stayed
    }

    // The opponent's program gets SIGTERM (a system shutdown): it logs off,
    // its row says "Offline", it writes no result, and Alice's client reports
    // the lost opponent at its next presence refresh.
    void terminatedOpponent_data() { paths(); }
    void terminatedOpponent()
    {
        QFETCH(bool, relayed);
        startMatch(relayed);
        aliceMoves(52, 36);
        brunoMoves(12, 28);
        aliceMoves(51, 35); // Bruno's turn
        const QString id = bruno->Id();
        const int rows = resultRows();
        QVERIFY2(rows >= 0, "the result rows cannot be read");

        QVERIFY(bruno->Terminate());
        QVERIFY(!bruno->CrashExit());
        QCOMPARE(bruno->ExitCode(), 0);
        QCOMPARE(hvtest::StatusOfRow(id), QStringLiteral("Offline"));
        QCOMPARE(resultRows(), rows);

        alice->window().TimerControl(T::tmrRefreshContactList)->setInterval(300);
        alice->window().SetTimerEnabled(T::tmrRefreshContactList, true);
        QTRY_VERIFY_WITH_TIMEOUT(
            aliceSaid(QStringLiteral("The connection to ") + brunoName + QStringLiteral(" was lost.")), 10000);
        aliceConcedes();
    }
};

HV_TEST_MAIN(TestMatchEnds)
#include "test_match_ends.moc"
