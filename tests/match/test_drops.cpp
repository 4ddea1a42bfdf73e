// The drop on the recording surface: the gate, validation, the command before
// the move, castling, the end of a match, the engine's reply, and a match
// ended or replaced while the drop waits.
#include "FakeSurface.h"
#include "DropBoard.h"
#include "GUID.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameEngine.h"
#include "GamePiece.h"
#include "GameResult.h"
#include "GameSquare.h"
#include "GameStrategy.h"
#include "GameTimer.h"
#include "ImageList.h"
#include "LocalMove.h"
#include "MainServerFixture.h"
#include "MatchEnd.h"
#include "MatchTurn.h"
#include "PeerLink.h"
#include "Sound.h"
#include "MatchReset.h"
#include "TestSupport.h"
#include "UserProfile.h"
#include "modChess.h"
#include "modFunctions.h"
#include "Wait.h"


using hvtest::MainServerFixture;

using namespace hvtest::dropboard;

class TestDrops : public QObject, public DropBoard<FakeSurface> {
    Q_OBJECT

    // A fresh board in the starting position, locked, as between matches.
    void freshBoard()
    {
        auto board = std::make_shared<GameBoard>();
        gGameBoard = board;
        QVERIFY(board->Init(window.get(), window->imgPieces()));
        board->LockBoard();
    }

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
    }

    void cleanupTestCase() { MainServerFixture::Stop(); }

    void init()
    {
        hvtest::ResetMatchProgramState();
        InstallRecorders();
        window = std::make_unique<FakeSurface>();
        window->FillPieceImages();
        hv::mainSurface = window.get();
    }

    void cleanup()
    {
        hvtest::ResetProgramState();
        window.reset();
    }

    // Refused and illegal drops: nothing moves, nothing is sent or said, the
    // concession image comes back and the board takes input again.
    void refusedDrops_data()
    {
        QTest::addColumn<bool>("myTurn");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("not my turn") << false << sq("e2") << sq("e4");
        QTest::newRow("same square") << true << sq("e2") << sq("e2");
        QTest::newRow("opponent's piece") << true << sq("e7") << sq("e5");
        QTest::newRow("empty square") << true << sq("e4") << sq("e5");
        QTest::newRow("illegal move") << true << sq("e2") << sq("e5");
        QTest::newRow("off the board") << true << sq("e2") << 64;
    }

    void refusedDrops()
    {
        QFETCH(bool, myTurn);
        QFETCH(int, from);
        QFETCH(int, to);
        startMatch(false);
        gMyTurn = myTurn;
        window->SetIndicatorVisible(I::picYourMOve, myTurn);
        const QStringList before = position();
        const auto clock = gMoveTimer;

        hv::PlayLocalMove(from, to);

        QCOMPARE(position(), before);
        QVERIFY(sent.isEmpty());
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        QCOMPARE(visible(I::imgConcede), myTurn); // on the user's own turn only
        QVERIFY(allSquaresEnabled(true));
        QCOMPARE(gMyTurn, myTurn);
        QCOMPARE(gMoveTimer, clock);
    }

    // The move leaves for the opponent before the board shows it.
    void networkMoveIsSentFirst()
    {
        startMatch(false);
        targetOfInterest = sq("e4");
        const auto clock = gMoveTimer;
        gInCheck = true;
        window->SetIndicatorVisible(I::lblCheck, true);

        hv::PlayLocalMove(sq("e2"), sq("e4"));

        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].type, gcMovePiece);
        QCOMPARE(sent[0].parameter, QStringLiteral("52,36"));
        QCOMPARE(sent[0].atTarget, QString()); // e4 still empty when it left
        QCOMPARE(pieceAt(sq("e4")), QStringLiteral("Wp"));
        QCOMPARE(pieceAt(sq("e2")), QString());
        QVERIFY(!gMyTurn);
        QVERIFY(!gInCheck);
        QVERIFY(!visible(I::lblCheck));
        QVERIFY(!visible(I::picYourMOve));
        QVERIFY(!visible(I::imgConcede));
        QVERIFY(allSquaresEnabled(true)); // the opponent's turn: the gate refuses drops
        QVERIFY(gMoveTimer != clock);
        QVERIFY(window->TimerEnabled(T::tmrMove));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void castlingDrop_data()
    {
        QTest::addColumn<int>("kingTo");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rookFrom");
        QTest::addColumn<int>("rookTo");
        QTest::newRow("king side") << sq("g1") << QStringLiteral("60,62-63,61") << sq("h1") << sq("f1");
        QTest::newRow("queen side") << sq("c1") << QStringLiteral("60,58-56,59") << sq("a1") << sq("d1");
    }

    void castlingDrop()
    {
        QFETCH(int, kingTo);
        QFETCH(QString, text);
        QFETCH(int, rookFrom);
        QFETCH(int, rookTo);
        startMatch(false);
        setPosition({"Wk e1", "Wr h1", "Wr a1", "Bk e8", "Bp a7"});

        hv::PlayLocalMove(sq("e1"), kingTo);

        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].type, gcCastle);
        QCOMPARE(sent[0].parameter, text);
        QCOMPARE(pieceAt(kingTo), QStringLiteral("Wk"));
        QCOMPARE(pieceAt(rookTo), QStringLiteral("Wr"));
        QCOMPARE(pieceAt(rookFrom), QString());
        QCOMPARE(pieceAt(sq("e1")), QString());
        QVERIFY(!gCastleWhiteKingSide && !gCastleWhiteQueenSide && !gCastleBlackKingSide && !gCastleBlackQueenSide);
    }

    // A check that has been answered no longer blocks castling later on.
    void castlingAfterAnsweredCheck()
    {
        startMatch(false);
        setPosition({"Wk e1", "Wr h1", "Wp c2", "Bk e8", "Bb b4"});
        gInCheck = true; // the opponent's bishop checks along b4-e1

        hv::PlayLocalMove(sq("c2"), sq("c3"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].parameter, QStringLiteral("50,42"));

        // The opponent's bishop goes away and the turn comes back.
        setPosition({"Wk e1", "Wr h1", "Wp c3", "Bk e8", "Bb a5"});
        gMyTurn = true;
        window->SetIndicatorVisible(I::picYourMOve, true);
        sent.clear();

        hv::PlayLocalMove(sq("e1"), sq("g1"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].parameter, QStringLiteral("60,62-63,61"));
        QCOMPARE(pieceAt(sq("f1")), QStringLiteral("Wr"));
    }

    // A checkmate by the local move ends the match on this side.
    void checkmatingDrop()
    {
        startMatch(false);
        setPosition({"Wk g1", "Wr e1", "Bk h8", "Bp g7", "Bp h7"});

        hv::PlayLocalMove(sq("e1"), sq("e8"));

        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].parameter, QStringLiteral("60,4"));
        QCOMPARE(sent[1].type, gcCheckMate);
        QVERIFY(!gGame);
        QVERIFY(visible(I::picCheckMate));
        QVERIFY(!visible(I::imgConcede));
        QVERIFY(!window->TimerEnabled(T::tmrMove));
        QVERIFY(allSquaresEnabled(false));
        QCOMPARE(pieceAt(sq("e8")), QStringLiteral("Wr")); // the final position stays
        QCOMPARE(resultCode(), 0);
    }

    // Against the engine, its reply follows inside the same drop and the
    // turn comes back.
    void engineReplies()
    {
        startMatch(true);
        gSoundsOn = true;
        int sounds = 0;
        sOnSoundWait = [&sounds] { ++sounds; };
        const QStringList start = position();

        hv::PlayLocalMove(sq("e2"), sq("e4"));

        const QStringList after = position();
        int blackChanged = 0;
        for (int i = 0; i < 32; ++i)
            blackChanged += after[i] != start[i];
        QCOMPARE(blackChanged, 2); // one black piece moved (no capture is possible)
        QCOMPARE(pieceAt(sq("e4")), QStringLiteral("Wp"));
        QVERIFY(sent.isEmpty());
        QVERIFY(gMyTurn);
        QVERIFY(gGame);
        QVERIFY(visible(I::picYourMOve));
        QVERIFY(visible(I::imgConcede));
        QVERIFY(allSquaresEnabled(true));
        QCOMPARE(gSound().LastStarted(), -1); // no device here
        QCOMPARE(sounds, 1);                  // the your-move sound's wait
        QCOMPARE(gGameResult->Player2GameMoves(), 1);
    }

    // A recorded move that is not legal here is never played.
    void illegalRecordedReplyIsNotPlayed()
    {
        startMatch(true);
        auto after = gGameBoard->CloneGameBoard();
        {
            // The position after e2-e4, as the engine will see it.
            auto squares = after->Squares();
            GamePiece& from = *squares[sq("e2")]->Piece();
            GamePiece& to = *squares[sq("e4")]->Piece();
            to.SetPieceType(from.PieceType());
            to.SetPieceColor(from.PieceColor());
            to.SetPieceName(from.PieceName());
            from.SetPieceType(0);
            from.SetPieceColor(2);
            from.SetPieceName(QString());
        }
        QVERIFY(GameStrategy().SaveGameStrategyToMainServer(after, gGame->GameID(), EngineAccountIDs::GameEngine,
                                                            QString(), QStringLiteral("0,40")));

        hv::PlayLocalMove(sq("e2"), sq("e4"));

        QCOMPARE(pieceAt(sq("a8")), QStringLiteral("Br"));
        QCOMPARE(pieceAt(sq("a3")), QString());
        QVERIFY(gGame);
        QVERIFY(gMyTurn);
        QCOMPARE(gGameResult->Player2GameMoves(), 1);
    }

    // The engine accounts that choose no move: the match ends instead of
    // waiting for a reply that never comes.
    void engineWithoutReply_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("third account") << EngineAccountIDs::GameEngineThree;
        QTest::newRow("fourth account") << EngineAccountIDs::GameEngineFour;
    }

    void engineWithoutReply()
    {
        QFETCH(QString, engine);
        startMatch(true, engine);

        hv::PlayLocalMove(sq("e2"), sq("e4"));

        QCOMPARE(pieceAt(sq("e4")), QStringLiteral("Wp"));
        QVERIFY(!gGame);
        QVERIFY(!gMyTurn);
        QCOMPARE(resultCode(), 4); // Black (the engine) conceded
        QVERIFY(!visible(I::imgConcede));
        QVERIFY(!window->TimerEnabled(T::tmrMove));
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 0);
    }

    // A new match set up while the drop waits for the your-move sound is left
    // alone by the drop.
    void matchReplacedDuringSoundWait()
    {
        startMatch(true);
        gSoundsOn = true;
        std::shared_ptr<Game> next;
        sOnSoundWait = [this, &next] {
            if (next)
                return;
            // What a received concession and a new challenge leave behind.
            hv::ReleaseGame();
            next = std::make_shared<Game>();
            gGame = next;
            freshBoard();
            gMyTurn = false;
            window->SetIndicatorVisible(I::picYourMOve, false);
            window->SetIndicatorVisible(I::imgConcede, false);
            window->SetIndicatorVisible(I::lblOpponentInCheck, true);
            window->SetTimerEnabled(T::tmrMove, false);
        };

        hv::PlayLocalMove(sq("e2"), sq("e4"));

        QVERIFY(next);
        QCOMPARE(gGame, next);
        QVERIFY(!gMyTurn);
        QVERIFY(allSquaresEnabled(false));
        QVERIFY(!visible(I::imgConcede));
        QVERIFY(!visible(I::picYourMOve));
        QVERIFY(visible(I::lblOpponentInCheck));
        QVERIFY(!window->TimerEnabled(T::tmrMove));
        QCOMPARE(pieceAt(sq("e2")), QStringLiteral("Wp")); // the new match's board
    }

    // A failure inside the drop is reported and leaves the board usable.
    void failureLeavesBoardUsable()
    {
        startMatch(false);
        gGameBoard = std::make_shared<GameBoard>(); // a board without squares
        gGameBoard->LockBoard();
        window->SetIndicatorVisible(I::imgConcede, false);

        hv::PlayLocalMove(sq("e2"), sq("e4"));

        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(hvtest::Boxes::Last().contains(QStringLiteral("frmMain - imgPiece_DragDrop")));
        QVERIFY(allSquaresEnabled(true));
        QVERIFY(visible(I::imgConcede));
        QVERIFY(sent.isEmpty());
    }

    void noDropBetweenMatches()
    {
        freshBoard();
        gMyTurn = true;
        hv::PlayLocalMove(sq("e2"), sq("e4"));
        QCOMPARE(pieceAt(sq("e2")), QStringLiteral("Wp"));
        QVERIFY(allSquaresEnabled(false));
        QVERIFY(!visible(I::imgConcede));
        QVERIFY(sent.isEmpty());
    }
};

HV_TEST_MAIN(TestDrops)
#include "test_drops.moc"
