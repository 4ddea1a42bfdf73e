// Drags made soon after the turn arrives are never lost: this process is the
// real program (the real main window offscreen, sounds on with their real
// waits), halvoren_testclient beside it plays the opponent. The pointer
// presses, moves and releases on the window as a mouse does, a set time after
// "Your Move!" shows (the opponent's move on the game link or the relay, the
// engine's reply) or after the board is reset for a new match (challenger
// and challenged); like a mouse's, its input waits while a main-server wait
// holds the user's input. Every drag must be made on both boards, with no
// line that refuses it.
#include "BoardInput.h"
#include "BoardPointer.h"
#include "Challenge.h"
#include "ClientProcess.h"
#include "EngineAccounts.h"
#include "Game.h"
#include "GameBoard.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "ListViewModel.h"
#include "LoopbackAddress.h"
#include "MainServerFixture.h"
#include "MainSurface.h"
#include "MatchTurn.h"
#include "Sound.h"
#include "TestClient.h"
#include "TestSupport.h"
#include "frmMain.h"
#include "modChess.h"
#include "modFunctions.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QTimer>
#include <functional>
#include <map>

using hvtest::After;
using hvtest::ClientProcess;
using hvtest::Move;
using hvtest::Pointer;
using hvtest::TestClient;
using I = hv::MainSurface::Indicator;
using T = hv::MainSurface::Timer;

namespace {

QChar pieceAt(int index) { return TestClient::BoardText().at(index); }

// The first legal move of a White piece, squares in board order from the
// second rank on; the king's only when no other piece can move (the engine's
// check may leave only the king a move).
Move firstLegalWhiteMove()
{
    const std::shared_ptr<GameBoard> board = gGameBoard;
    if (!board || !board->HasSquares())
        return {-1, -1};
    Move kingMove{-1, -1};
    for (int k = 0; k < 64; ++k) {
        const int index = (48 + k) % 64;
        const std::shared_ptr<GameSquare> square = board->Squares().at(index);
        const std::shared_ptr<GamePiece> piece = square->Piece();
        if (piece->PieceColor() != 1 || piece->PieceType() == 0)
            continue;
        const bool king = piece->PieceType() == 6;
        if (king && kingMove.from >= 0)
            continue;
        piece->CalculateAllValidMoves(square, board);
        for (const QString& text : piece->AllValidMoves()) {
            const auto target = GetGameSquare(text.front().digitValue(), text.back().digitValue(), board);
            if (!target)
                continue;
            if (!king)
                return {index, target->Index()};
            kingMove = {index, target->Index()};
            break;
        }
    }
    return kingMove;
}

// Black's and White's moves of the link and relay matches, pair by pair
// after White's e2-e4: the last is White's castling.
const Move kBlack[] = {{12, 28}, {1, 18}, {6, 21}, {5, 26}, {11, 19}};
const Move kWhite[] = {{62, 45}, {61, 34}, {51, 43}, {50, 42}, {60, 62}};

} // namespace

class TestQuickDrops : public QObject {
    Q_OBJECT

    QString database; // as the test client takes it
    std::unique_ptr<TestClient> alice;
    std::unique_ptr<Pointer> pointer;
    std::map<QString, std::unique_ptr<ClientProcess>> brunos; // per path
    int players = 0;
    QString matchPath;  // the path of the running match, if any
    int pairsPlayed = 0; // of the running link or relay match

    ClientProcess& bruno(const QString& path) { return *brunos.at(path); }

    void startBruno(const QString& path)
    {
        if (brunos.count(path))
            return;
        auto process = std::make_unique<ClientProcess>();
        QVERIFY(process->Start(QStringLiteral(HALVOREN_TESTCLIENT), hvtest::RandomLoopbackAddress(),
                               QStringLiteral("Quick%1").arg(++players), database));
        if (path == QLatin1String("relay"))
            QCOMPARE(process->Ask(QStringLiteral("relay 200")), QStringLiteral("ok"));
        brunos[path] = std::move(process);
    }

    QStringList refusals() const
    {
        QStringList found;
        for (const QString& line : alice->DialogueLines())
            if (line.contains(QLatin1String("was not made")) || line.contains(QLatin1String("could not be sent")) ||
                line.contains(QLatin1String("was lost")))
                found << line;
        return found;
    }

    // The pointer's drag has been released and made: its piece stands on
    // its target on this board, and the opponent's board (link, relay) is
    // the same.
    void dragMade(const QString& path)
    {
        QVERIFY2(QTest::qWaitFor([this] { return pointer->Released() || pointer->FoundNoMove(); }, 15000),
                 "the drag never came");
        QVERIFY2(!pointer->FoundNoMove(),
                 qPrintable(QStringLiteral("no legal move for the drag on ") + TestClient::BoardText()));
        const Move move = pointer->Chosen();
        // The piece has left its square for its target; against the engine,
        // whose reply may take it there, the move list holds the move.
        const bool engine = path == QLatin1String("engine");
        const auto made = [&] {
            return engine ? alice->window().lsvMoveList()->Count() > pointer->MovesBefore()
                          : pieceAt(move.from) == QLatin1Char('.') && pieceAt(move.to) == pointer->Piece();
        };
        QVERIFY2(QTest::qWaitFor(made, 8000),
                 qPrintable(QStringLiteral("the drop %1-%2 was not made; lines: %3")
                                .arg(move.from)
                                .arg(move.to)
                                .arg(alice->DialogueLines().join(QStringLiteral(" | ")))));
        if (path != QLatin1String("engine")) {
            QVERIFY(QTest::qWaitFor([] { return !gMyTurn; }, 5000));
            const QString board = TestClient::BoardText();
            QVERIFY2(bruno(path).WaitFor(QStringLiteral("board"), board, 15000),
                     qPrintable(board + QStringLiteral(" / ") + bruno(path).StateOf(QStringLiteral("board"))));
        } else {
            QVERIFY(QTest::qWaitFor([] { return gMyTurn; }, 10000)); // the engine has replied
        }
        QCOMPARE(refusals(), QStringList());
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // The running match ends: the opponent concedes on its turn, or the user
    // on theirs against the engine.
    void endMatch()
    {
        if (!gGame) {
            matchPath.clear();
            return;
        }
        if (matchPath == QLatin1String("engine") || matchPath.isEmpty()) {
            QVERIFY(QTest::qWaitFor([] { return gMyTurn; }, 10000));
            imgConcede_Click();
        } else {
            QVERIFY(QTest::qWaitFor([] { return !gMyTurn; }, 10000));
            QCOMPARE(bruno(matchPath).Ask(QStringLiteral("concede")), QStringLiteral("ok"));
        }
        QVERIFY(QTest::qWaitFor([] { return !gGame; }, 15000));
        matchPath.clear();
    }

    // A match of the user, White, on the path, with the first move made:
    // the opponent is to move (against the engine it has replied).
    void matchFor(const QString& path)
    {
        if (matchPath == path && gGame && (path == QLatin1String("engine") || pairsPlayed < 5))
            return;
        endMatch();
        if (QTest::currentTestFailed())
            return;
        if (path == QLatin1String("engine")) {
            QVERIFY(alice->Challenge(EngineAccountIDs::GameEngine));
        } else {
            startBruno(path);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(bruno(path).Ask(QStringLiteral("await")), QStringLiteral("ok"));
            QVERIFY(alice->Challenge(bruno(path).Id()));
        }
        QVERIFY(gGame && gMyTurn);
        matchPath = path;
        pairsPlayed = 0;
        alice->Drop(52, 36); // e2-e4
        QCOMPARE(pieceAt(36), QLatin1Char('P'));
        if (path != QLatin1String("engine"))
            QVERIFY(bruno(path).WaitFor(QStringLiteral("board"), TestClient::BoardText()));
    }

    static void quickRows(const QString& path)
    {
        for (int ms : {200, 500, 1000, 1500, 2500})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2 ms").arg(path).arg(ms))) << path << ms;
    }

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        database = hvtest::ClientDatabase(GetOpenConnection());
        alice = std::make_unique<TestClient>();
        QVERIFY(alice->Start(hvtest::RandomLoopbackAddress(), QStringLiteral("Alice")));
        for (auto which : {T::tmrCommandListener, T::tmrMessageListener}) {
            alice->window().TimerControl(which)->setInterval(200);
            alice->window().SetTimerEnabled(which, true);
        }
        // The sounds' real two-second waits, no audio output.
        Sound::SetDeviceCheck([] { return false; });
        gSoundsOn = true;
        pointer = std::make_unique<Pointer>(alice->window());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            // A failed row leaves no match and no opponent behind for the next.
            brunos.clear();
            if (gGame) {
                hv::MatchTurn::MatchOver();
                hv::ReleaseGame();
            }
            matchPath.clear();
        }
        hvtest::Boxes::Clear();
    }

    void cleanupTestCase()
    {
        gSoundsOn = false;
        brunos.clear();
        pointer.reset();
        alice.reset();
    }

    // The opponent's move arrives (on the game link, on the relay, or the
    // engine's reply): the user drags at once, and later.
    void dropAfterOpponentsMove_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("delayMs");
        quickRows(QStringLiteral("link"));
        quickRows(QStringLiteral("relay"));
        quickRows(QStringLiteral("engine"));
    }
    void dropAfterOpponentsMove()
    {
        QFETCH(QString, path);
        QFETCH(int, delayMs);
        matchFor(path);
        if (QTest::currentTestFailed())
            return;
        if (path == QLatin1String("engine")) {
            // The user's move; the drag follows the engine's reply to it.
            pointer->Arm(After::YourMove, delayMs, firstLegalWhiteMove);
            const Move move = firstLegalWhiteMove();
            QVERIFY(move.from >= 0);
            imgPiece_DragDrop(move.from, move.to);
        } else {
            const Move black = kBlack[pairsPlayed];
            const Move white = kWhite[pairsPlayed];
            ++pairsPlayed;
            pointer->Arm(After::YourMove, delayMs, [white] { return white; });
            bruno(path).Post(QStringLiteral("drop %1 %2").arg(black.from).arg(black.to));
            QCOMPARE(bruno(path).Answer(), QStringLiteral("ok"));
        }
        dragMade(path);
        if (!QTest::currentTestFailed() && path != QLatin1String("engine") && pairsPlayed == 5)
            QCOMPARE(pieceAt(62), QLatin1Char('K')); // castled
    }

    // A new match's board shows: the user drags the first move of the match
    // soon after, as challenger (White) and as the challenged player (Black,
    // the challenger's first move on its way).
    void firstDropOfNewMatch_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("challenger");
        QTest::addColumn<int>("delayMs");
        for (const char* path : {"link", "relay"})
            for (bool challenger : {true, false})
                for (int ms : {300, 800, 1200})
                    QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3 ms")
                                                 .arg(QLatin1String(path), challenger ? QStringLiteral("challenger")
                                                                                      : QStringLiteral("challenged"))
                                                 .arg(ms)))
                        << QString::fromLatin1(path) << challenger << ms;
    }
    void firstDropOfNewMatch()
    {
        QFETCH(QString, path);
        QFETCH(bool, challenger);
        QFETCH(int, delayMs);
        endMatch();
        startBruno(path);
        if (QTest::currentTestFailed())
            return;
        const Move first = challenger ? Move{52, 36} : Move{12, 28}; // e2-e4, or e7-e5
        pointer->Arm(After::NewBoard, delayMs, [first] { return first; });
        if (challenger) {
            QCOMPARE(bruno(path).Ask(QStringLiteral("await")), QStringLiteral("ok"));
            QVERIFY(alice->Challenge(bruno(path).Id()));
        } else {
            QVERIFY(alice->me->SetStatus_AwaitingAChallenge());
            QTimer* poll = alice->window().TimerControl(T::tmrCommandListener);
            const bool relay = path == QLatin1String("relay");
            // On the relay the challenger's new game and first move are
            // stored before the user's client reads either.
            if (relay)
                poll->stop();
            bruno(path).Post(QStringLiteral("challenge ") + alice->me->UniqueID);
            bruno(path).Post(QStringLiteral("drop 52 36"));
            if (relay) {
                QCOMPARE(bruno(path).Answer(), QStringLiteral("ok"));
                QCOMPARE(bruno(path).Answer(), QStringLiteral("ok"));
                poll->start();
            }
            QVERIFY(QTest::qWaitFor([] { return bool(gGame); }, 15000));
            if (!relay) {
                QCOMPARE(bruno(path).Answer(), QStringLiteral("ok"));
                QCOMPARE(bruno(path).Answer(), QStringLiteral("ok"));
            }
        }
        matchPath = path;
        dragMade(path);
    }
};

HV_TEST_MAIN(TestQuickDrops)
#include "test_quick_drops.moc"
