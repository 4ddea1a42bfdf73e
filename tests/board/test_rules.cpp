// The rules: attack tests, check detection, move generation, the king's moves
// and castling, legal-move calculation, move validation, checkmate and
// stalemate.
#include "FakeSurface.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameMove.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "RulesFixture.h"
#include "TestSupport.h"
#include "modChess.h"
#include "modChessRules.h"
#include "modFileStuff.h"

#include <QFile>
#include <QRegularExpression>
#include <functional>

using namespace rulestest;

namespace {
using AttackFn = std::function<bool(int, const std::shared_ptr<GameSquare>&, const std::shared_ptr<GameSquare>&,
                                    const std::shared_ptr<GameSquare>&, const std::shared_ptr<GameBoard>&)>;

// Maps the short row names to the ten rules functions. An unknown name yields an empty
// std::function, and calling that throws std::bad_function_call, so every name used in the rows
// must be listed here.
AttackFn attackTest(const QString& name)
{
    static const QMap<QString, AttackFn> tests = {
        {"RookMy", RookPutsMyKingInCheck},       {"RookOpp", RookPutsOpponentsKingInCheck},
        {"BishopMy", BishopPutsMyKingInCheck},   {"BishopOpp", BishopPutsOpponentsKingInCheck},
        {"QueenMy", QueenPutsMyKingInCheck},     {"QueenOpp", QueenPutsOpponentsKingInCheck},
        {"KnightMy", KnightPutsMyKingInCheck},   {"KnightOpp", KnightPutsOpponentsKingInCheck},
        {"PawnMy", PawnPutsMyKingInCheck},       {"PawnOpp", PawnPutsOpponentsKingInCheck},
    };
    return tests.value(name);
}

// Builds a square that belongs to no board. With index -1 the file and rank are left unset; this
// is how the rows mean that no trial move was made. Otherwise the file is index % 8 + 1 and the
// rank is 8 - index / 8. For example, 56 gives 1,1 (a1) and 52 gives 5,2 (e2). Without a piece,
// the square gets a piece of colour 2, the colour the log shows for an empty square.
std::shared_ptr<GameSquare> standAlone(int index, std::shared_ptr<GamePiece> piece = nullptr)
{
    auto square = std::make_shared<GameSquare>();
    square->SetIndex(index);
    if (index >= 0) {
        square->SetHorizontalIndex(index % 8 + 1);
        square->SetVerticalIndex(8 - index / 8);
    }
    if (!piece) {
        piece = std::make_shared<GamePiece>();
        piece->SetPieceColor(2);
    }
    square->SetPiece(piece);
    return square;
}

// Copies the piece's type, colour, name and first-move flag into a new object. The trial
// destination then carries a piece of its own, and nothing done to it reaches the piece still
// standing on the board.
std::shared_ptr<GamePiece> copyOf(const std::shared_ptr<GamePiece>& p)
{
    auto c = std::make_shared<GamePiece>();
    c->SetPieceType(p->PieceType());
    c->SetPieceColor(p->PieceColor());
    c->SetPieceName(p->PieceName());
    c->SetIsFirstMove(p->IsFirstMove());
    return c;
}

// The digits are in the order White queen side, White king side, Black king side, Black queen
// side. So "0100" means that only White's king-side castling is flagged.
QString flagsText()
{
    auto b = [](bool f) { return f ? QLatin1Char('1') : QLatin1Char('0'); };
    return QString() + b(gCastleWhiteQueenSide) + b(gCastleWhiteKingSide) + b(gCastleBlackKingSide)
        + b(gCastleBlackQueenSide);
}

// Uses the same digit order as flagsText. The string must have at least four characters, because
// QString::at does not check its bounds.
void setFlags(const QString& f)
{
    gCastleWhiteQueenSide = f.at(0) == QLatin1Char('1');
    gCastleWhiteKingSide = f.at(1) == QLatin1Char('1');
    gCastleBlackKingSide = f.at(2) == QLatin1Char('1');
    gCastleBlackQueenSide = f.at(3) == QLatin1Char('1');
}

// A missing log file reads as an empty string. After clearLog, an empty result therefore means
// that nothing was written.
QString readLog()
{
    QFile f(hv::LogPath());
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

void clearLog() { QFile::remove(hv::LogPath()); }

// Runs the calculation named "Mine", "OpponentsKing", "MyKing" or
// "OpponentsPiece" for the piece on `square` of `board`.
void calculate(const QString& calculation, const std::shared_ptr<GameSquare>& square,
               const std::shared_ptr<GameBoard>& board)
{
    // The calculation is picked by name. An unknown name fails the row, but QFAIL only returns
    // from this helper, so the caller goes on to its next step.
    const auto piece = square->Piece();
    if (calculation == "Mine")
        piece->CalculateAllValidMoves(square, board);
    else if (calculation == "OpponentsKing")
        piece->CalculateAllValidMovesForOpponentsKing(square, board);
    else if (calculation == "MyKing")
        piece->CalculateAllValidMovesForMyKing(square, board);
    else if (calculation == "OpponentsPiece")
        piece->CalculateAllValidMovesForOpponentsPiece(square, board);
    else
        QFAIL(qPrintable("unknown calculation " + calculation));
}

} // namespace

class TestRules : public QObject {
    Q_OBJECT

    FakeSurface surface;

private slots:
    // Every test starts with a match in which the local player is White (team 1) and no castling
    // is flagged. Rows that need Black call StartMatch again.
    void init()
    {
        hvtest::ResetProgramState(&surface);
        StartMatch(surface, 1);
        setFlags("0000");
    }
    void cleanup() { hvtest::ResetProgramState(&surface); }

    // --- Attack tests --------------------------------------------------------

    void attackTests_data()
    {
        // The layout strings name colour and piece, such as "Wr a1". A "*" after the piece marks a
        // piece that has already moved, as the rows "pawn moved" and "king has moved" show.
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("test");
        QTest::addColumn<int>("kingColor");
        QTest::addColumn<QString>("attacker");
        QTest::addColumn<QString>("move"); // "from-to" laid over the board, or empty
        QTest::addColumn<bool>("onScreen"); // board passed as none (gGameBoard)
        // expected is the answer of the test named in the row. For an Opp test with no trial move,
        // its My twin must give the same answer.
        QTest::addColumn<bool>("expected");

        // This is the only row with onScreen set: the board goes to the screen and the test
        // receives no board of its own.
        QTest::newRow("rook open file") << "Wr a1, Bk a8" << "RookOpp" << 0 << "a1" << "" << true << true;
        QTest::newRow("rook screened by own piece") << "Wr a1, Bk a8, Wp a4" << "RookOpp" << 0 << "a1" << "" << false << false;
        QTest::newRow("rook screened by enemy piece") << "Wr a1, Bk a8, Bn a5" << "RookOpp" << 0 << "a1" << "" << false << false;
        QTest::newRow("rook screened by other king") << "Wr a1, Bk a8, Wk a5" << "RookOpp" << 0 << "a1" << "" << false << false;
        QTest::newRow("other colour king on ray") << "Wr a1, Wk a8" << "RookOpp" << 0 << "a1" << "" << false << false;
        QTest::newRow("rook along rank") << "Wr h1, Bk b1" << "RookOpp" << 0 << "h1" << "" << false << true;
        QTest::newRow("bishop h1 to a8") << "Wb h1, Bk a8" << "BishopOpp" << 0 << "h1" << "" << false << true;
        QTest::newRow("bishop not on a file") << "Wb h1, Bk h8" << "BishopOpp" << 0 << "h1" << "" << false << false;
        QTest::newRow("queen diagonal") << "Wq d1, Bk h5, Wp d2" << "QueenOpp" << 0 << "d1" << "" << false << true;
        QTest::newRow("queen file") << "Wq d1, Bk d8, Wp e2" << "QueenOpp" << 0 << "d1" << "" << false << true;
        QTest::newRow("knight jumps over pieces")
            << "Wn d4, Bk e6, Bp d5, Bp e5, Bp d6" << "KnightOpp" << 0 << "d4" << "" << false << true;
        QTest::newRow("knight, other colour king") << "Wn d4, Wk e6" << "KnightOpp" << 0 << "d4" << "" << false << false;
        QTest::newRow("knight from corner") << "Wn a1, Bk c2" << "KnightOpp" << 0 << "a1" << "" << false << true;
        QTest::newRow("white pawn f5") << "Wp e4, Bk f5" << "PawnOpp" << 0 << "e4" << "" << false << true;
        QTest::newRow("white pawn d5") << "Wp e4, Bk d5" << "PawnOpp" << 0 << "e4" << "" << false << true;
        QTest::newRow("white pawn straight ahead") << "Wp e4, Bk e5" << "PawnOpp" << 0 << "e4" << "" << false << false;
        QTest::newRow("white pawn behind") << "Wp e4, Bk d3" << "PawnOpp" << 0 << "e4" << "" << false << false;
        QTest::newRow("black pawn f4") << "Bp e5, Wk f4" << "PawnOpp" << 1 << "e5" << "" << false << true;
        QTest::newRow("black pawn f6") << "Bp e5, Wk f6" << "PawnOpp" << 1 << "e5" << "" << false << false;
        // There is no piece on e4, so the pawn test has nothing to attack with and answers false.
        QTest::newRow("pawn test on empty square") << "Bk f5" << "PawnOpp" << 0 << "e4" << "" << false << false;
        // Trial moves (local player White: the My tests guard the White king).
        QTest::newRow("vacated square opens the file")
            << "Br a8, Wk a1, Wb a4" << "RookMy" << 1 << "a8" << "a4-b5" << false << true;
        // The knight lands on a3 and screens the king on a1 from the rook on a8. This row also
        // runs against the board on screen.
        QTest::newRow("destination blocks the file")
            << "Br a8, Wk a1, Wn b1" << "RookMy" << 1 << "a8" << "b1-a3" << true << false;
        QTest::newRow("king steps onto the file")
            << "Br a8, Wk b1" << "RookMy" << 1 << "a8" << "b1-a1" << false << true;
        QTest::newRow("king leaves the file") << "Br a8, Wk a1" << "RookMy" << 1 << "a8" << "a1-b1" << false << false;
        // The trial move puts a copy of the queen on a8, the attacker's square, so the rook no
        // longer counts.
        QTest::newRow("trial move takes the attacker")
            << "Br a8, Wk a1, Wq h8" << "RookMy" << 1 << "a8" << "h8-a8" << false << false;
        QTest::newRow("king steps into knight jump")
            << "Bn d4, Wk f7" << "KnightMy" << 1 << "d4" << "f7-e6" << false << true;
        QTest::newRow("king steps into pawn capture")
            << "Bp e5, Wk e3" << "PawnMy" << 1 << "e5" << "e3-d4" << false << true;
        // With no trial move, a My test must answer as its Opponents twin would.
        QTest::newRow("no trial move: as the Opponents test")
            << "Bq a8, Wk h1" << "QueenMy" << 1 << "a8" << "" << false << true;
    }
    void attackTests()
    {
        QFETCH(QString, layout);
        QFETCH(QString, test);
        QFETCH(int, kingColor);
        QFETCH(QString, attacker);
        QFETCH(QString, move);
        QFETCH(bool, onScreen);
        QFETCH(bool, expected);

        // When the board is passed explicitly, an empty board goes on screen. A true answer can
        // then only come from the board passed in.
        const auto board = Layout(layout);
        // When the board is passed explicitly, the board on screen is empty:
        // a hit can only come from the board given.
        Show(onScreen ? board : Layout(""));
        // Two squares with index -1 stand for "no trial move".
        std::shared_ptr<GameSquare> vacated = standAlone(-1), occupied = standAlone(-1);
        if (!move.isEmpty()) {
            // For "a4-b5", left(2) is a4 and right(2) is b5. Each is turned into a board index; a4
            // gives (8-4)*8 + 0 = 32.
            const int from = IndexOf(move.left(2)), to = IndexOf(move.right(2));
            vacated = standAlone(from);
            // The destination holds a copy of the moving piece, so the board's own piece never
            // sits on two squares.
            occupied = standAlone(to, copyOf(board->Squares()[from]->Piece()));
        }
        // In the onScreen row a null board is passed, so the test must find its board on screen,
        // where Show put it.
        const bool result =
            attackTest(test)(kingColor, At(board, attacker), vacated, occupied, onScreen ? nullptr : board);
        QCOMPARE(result, expected);
        // The My twin is called with the same arguments. Without a trial move it has nothing to
        // add, so both answers must agree.
        if (move.isEmpty() && test.endsWith("Opp")) {
            // Without a trial move the My twin answers the same.
            QString my = test;
            my.replace("Opp", "My");
            QCOMPARE(attackTest(my)(kingColor, At(board, attacker), vacated, occupied, onScreen ? nullptr : board),
                     expected);
        }
        // None of the rows may raise a message box.
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // The attacker comes from a real layout, but the board passed in has no squares. The look-up
    // fails, and the test reports this in one critical box carrying the function's name, then
    // answers false.
    void attackTestFailure()
    {
        // A board without squares: the look-up fails, the test reports it
        // under its own name and answers False.
        const auto board = Layout("Wr a1, Bk a8");
        QVERIFY(!RookPutsOpponentsKingInCheck(0, At(board, "a1"), standAlone(-1), standAlone(-1),
                                              std::make_shared<GameBoard>()));
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(hvtest::Boxes::Last().contains("modChess - RookPutsOpponentsKingInCheck"));
    }

    // The rules are called one after another: a king calculation, a move validation, a mate test
    // and a stalemate test. A handler queued before the calls must not run during any of them, and
    // it runs once only when the event loop is entered afterwards.
    void rulesProcessNoEvents()
    {
        // Handlers that arrive while the rules run wait until they end.
        const auto board = Layout("Bk h8, Bp g7, Bp h7, Wr g8, Wn e7, Wk e1, Wr h1");
        Show(board);
        int ran = 0;
        // The handler is queued, so it can only run when events are processed.
        QMetaObject::invokeMethod(this, [&ran] { ++ran; }, Qt::QueuedConnection);
        const auto king = At(board, "e1");
        king->Piece()->CalculateAllValidMoves(king, board);
        GameMove move;
        move.Init(king, At(board, "g1"));
        // e1-g1 is a king-side castling with the rook on h1, and it must pass validation.
        QVERIFY(move.IsValidMove());
        QVERIFY(PutsOpponentsKingInCheckMate_FromWhereItIs(At(board, "g8")));
        QVERIFY(!PutsMyKingInStaleMate());
        QCOMPARE(ran, 0);
        QCoreApplication::processEvents();
        QCOMPARE(ran, 1);
    }

    // --- King lookup and check detection ---------------------------------------

    void kingLookup_data()
    {
        QTest::addColumn<int>("team");
        QTest::addColumn<int>("opponentsKing");
        QTest::addColumn<int>("myKing");
        // With the local player White, the opponent's king stands on e8 (index 4) and the local
        // king on e1 (index 60). With Black the two swap.
        QTest::newRow("White") << 1 << 4 << 60;
        QTest::newRow("Black") << 0 << 60 << 4;
    }
    void kingLookup()
    {
        QFETCH(int, team);
        QFETCH(int, opponentsKing);
        QFETCH(int, myKing);
        StartMatch(surface, team);
        Show(FromFen(kStartFen));
        QCOMPARE(GetOpponentsKingGameSquare()->Index(), opponentsKing);
        QCOMPARE(GetMyKingGameSquare()->Index(), myKing);
        // The square returned is the board's own object, not a copy.
        QVERIFY(GetOpponentsKingGameSquare() == gGameBoard->Squares()[opponentsKing]);

        // The board has only the local king, so looking up the opponent's king returns null and
        // shows no box.
        Show(Layout(team == 1 ? "Wk e1" : "Bk e8"));
        QVERIFY(!GetOpponentsKingGameSquare());
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void checkDetection_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("square");
        // When opponentsKing is false, the row tests PutsMyKingInCheck_FromWhereItIs, which asks
        // whether the piece on the square attacks the local king.
        QTest::addColumn<bool>("opponentsKing"); // PutsOpponentsKingInCheck, else ..._FromWhereItIs
        QTest::addColumn<bool>("expected");
        // Local player White.
        QTest::newRow("empty square") << "Bk e8, Wk e1" << "e4" << true << false;
        QTest::newRow("own king is no attacker") << "Bk e2, Wk e1" << "e1" << true << false;
        // The opponent's rook stands on e1; PutsOpponentsKingInCheck only looks at the local
        // player's pieces, so it answers false.
        QTest::newRow("opponent's piece not examined") << "Bk e8, Br e1, Wk a1" << "e1" << true << false;
        QTest::newRow("rook, open file") << "Bk e8, Wr e1, Wk a1" << "e1" << true << true;
        QTest::newRow("rook, blocked file") << "Bk e8, Wr e1, Bp e5, Wk a1" << "e1" << true << false;
        QTest::newRow("knight") << "Bk e8, Wn d6, Wk a1" << "d6" << true << true;
        QTest::newRow("pawn") << "Bk e8, Wp d7, Wk a1" << "d7" << true << true;
        // The local king on e4 lies on the rook's file, but the rook is its own piece, so it never
        // gives check.
        QTest::newRow("mine: own piece never") << "Bk e8, Wr e1, Wk e4" << "e1" << false << false;
        QTest::newRow("mine: opponent's bishop") << "Bk e8, Bb a5, Wk e1" << "a5" << false << true;
        QTest::newRow("mine: opponent's pawn") << "Bk e8, Bp d2, Wk e1" << "d2" << false << true;
    }
    void checkDetection()
    {
        QFETCH(QString, layout);
        QFETCH(QString, square);
        QFETCH(bool, opponentsKing);
        QFETCH(bool, expected);
        const auto board = Layout(layout);
        Show(board);
        const auto s = At(board, square);
        // Each row is asked first against the board on screen, with no board argument.
        QCOMPARE(opponentsKing ? PutsOpponentsKingInCheck(s) : PutsMyKingInCheck_FromWhereItIs(s), expected);
        // The lines are traced on the board given, whatever is on screen.
        Show(Layout("Wk h1, Bk h8"));
        QCOMPARE(opponentsKing ? PutsOpponentsKingInCheck(s, board) : PutsMyKingInCheck_FromWhereItIs(s, board),
                 expected);
    }

    void noCheckAnywhere()
    {
        // No piece in the start position gives check to either king.
        Show(FromFen(kStartFen));
        for (const auto& s : gGameBoard->Squares()) {
            QVERIFY(!PutsOpponentsKingInCheck(s));
            QVERIFY(!PutsMyKingInCheck_FromWhereItIs(s));
        }
    }

    // --- Move generation through the calculation ---------------------------------

    void generatorOrder_data()
    {
        QTest::addColumn<int>("team");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("square");
        QTest::addColumn<QString>("expected");
        // Without a king of the local side nothing is filtered: the generator's list.
        QTest::newRow("rook a1") << 1 << "Wr a1" << "a1"
                                 << "2,1 3,1 4,1 5,1 6,1 7,1 8,1 1,2 1,3 1,4 1,5 1,6 1,7 1,8";
        // The queen lists the four diagonals (up-right, up-left, down-left, down-right), then the
        // rank to the right, the rank to the left, the file downwards and the file upwards.
        QTest::newRow("queen d4") << 1 << "Wq d4" << "d4"
                                  << "5,5 6,6 7,7 8,8 3,5 2,6 1,7 3,3 2,2 1,1 5,3 6,2 7,1 "
                                     "5,4 6,4 7,4 8,4 3,4 2,4 1,4 4,3 4,2 4,1 4,5 4,6 4,7 4,8";
        QTest::newRow("rook: own piece, capture") << 1 << "Wr a1, Wp a3, Bn c1" << "a1" << "2,1 3,1 1,2";
        // A ray ends at a king without listing its square. Here the file stops at a2, while the
        // rank still captures the knight on c1.
        QTest::newRow("rook: king ends the ray unlisted") << 1 << "Wr a1, Bk a3, Bn c1" << "a1" << "2,1 3,1 1,2";
        QTest::newRow("bishop c1") << 1 << "Wb c1, Bp e3" << "c1" << "4,2 5,3 2,2 1,3";
        QTest::newRow("knight a1") << 1 << "Wn a1" << "a1" << "2,3 3,2";
        QTest::newRow("knight never lists a king") << 1 << "Wn a1, Bk b3" << "a1" << "3,2";
        QTest::newRow("knight g1") << 1 << "Wn g1, Wp e2" << "g1" << "8,3 6,3";
        QTest::newRow("pawn double step") << 1 << "Wp e2" << "e2" << "5,3 5,4";
        QTest::newRow("pawn blocked at once") << 1 << "Wp e2, Bn e3" << "e2" << "";
        QTest::newRow("pawn double step blocked") << 1 << "Wp e2, Bn e4" << "e2" << "5,3";
        QTest::newRow("pawn moved") << 1 << "Wp* e3" << "e3" << "5,4";
        // The pawn has moved, so it only steps to a4. The capture of the knight on b4 is listed,
        // and the empty b4-side diagonal on the other side is not.
        QTest::newRow("pawn captures, never empty diagonal") << 1 << "Wp* a3, Bn b4" << "a3" << "1,4 2,4";
        QTest::newRow("pawn never takes a king") << 1 << "Wp* e3, Bk d4, Bn f4" << "e3" << "5,4 6,4";
        // On the last rank the pawn lists b8 and the capture on a8 as ordinary targets; no
        // promotion choice shows in the list.
        QTest::newRow("pawn promotion square is a plain target") << 1 << "Wp* b7, Br a8" << "b7" << "2,8 1,8";
        QTest::newRow("black pawn") << 0 << "Bp d7, Wn e6, Wn c6" << "d7" << "4,6 4,5 5,6 3,6";
        // The white king on e6 is left out of the pawn's captures; only the step moves and the
        // capture of the knight on c6 remain.
        QTest::newRow("black pawn, king on diagonal") << 0 << "Bp d7, Wk e6, Wn c6" << "d7" << "4,6 4,5 3,6";
        QTest::newRow("start position rook") << 1 << kStartFen << "a1" << "";
        // From b1 the knight reaches c3 and a3; its other jumps land on the knight's own pawns.
        QTest::newRow("start position knight") << 1 << kStartFen << "b1" << "3,3 1,3";
    }
    void generatorOrder()
    {
        QFETCH(int, team);
        QFETCH(QString, layout);
        QFETCH(QString, square);
        QFETCH(QString, expected);
        StartMatch(surface, team);
        // A layout with '/' is read as a FEN, any other as a piece list.
        const auto board = layout.contains('/') ? FromFen(layout) : Layout(layout);
        Show(board);
        const auto s = At(board, square);
        s->Piece()->CalculateAllValidMoves(s, board);
        QCOMPARE(s->Piece()->AllValidMoves().join(' '), expected);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // --- The king's steps ---------------------------------------------------------

    void kingSteps_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("square");
        QTest::addColumn<QString>("expected");
        // From a1 the king's steps come in the order b2, b1, a2.
        QTest::newRow("corner") << "Wk a1, Bk h8" << "a1" << "2,2 2,1 1,2";
        // The king lists its diagonal steps first (f5, d5, d3, f3), then the rank (f4, d4), then
        // the file (e3, e5). Every other row keeps this order.
        QTest::newRow("open board order") << "Wk e4, Bk h8" << "e4" << "6,5 4,5 4,3 6,3 6,4 4,4 5,3 5,5";
        // The king has moved, so castling is not on offer. With the other king on e3, the steps to
        // d2, e2 and f2 touch it and are dropped, which leaves f1 and d1.
        QTest::newRow("other king two ranks away") << "Wk* e1, Bk e3" << "e1" << "6,1 4,1";
        // The king on e6 guards the pawn on e5, so taking it is not allowed. d5 and f5 touch that
        // king, and the pawn attacks d4 and f4, so three steps remain.
        QTest::newRow("protected by its king: no capture")
            << "Wk e4, Bp e5, Bk e6" << "e4" << "4,3 6,3 5,3";
        QTest::newRow("other king aside: capture") << "Wk e4, Bp e5, Bk c6" << "e4" << "6,5 4,3 6,3 5,3 5,5";
        QTest::newRow("own pieces never listed") << "Wk e4, Wp d5, Wn f3, Bk h8" << "e4" << "6,5 4,3 6,4 4,4 5,3 5,5";
        QTest::newRow("attacked by pawn") << "Wk e4, Bp* d6, Bk h8" << "e4" << "6,5 4,5 4,3 6,3 6,4 4,4 5,3";
        QTest::newRow("attacked by knight") << "Wk e4, Bn c7, Bk h8" << "e4" << "6,5 4,3 6,3 6,4 4,4 5,3 5,5";
        QTest::newRow("attacked by bishop") << "Wk e4, Bb a8, Bk h8" << "e4" << "6,5 4,3 6,4 4,4 5,3 5,5";
        QTest::newRow("attacked by rook") << "Wk e4, Br a5, Bk h8" << "e4" << "4,3 6,3 6,4 4,4 5,3";
        QTest::newRow("attacked by queen") << "Wk e4, Bq a3, Bk h8" << "e4" << "6,5 4,5 6,4 4,4 5,5";
        // The rook on a4 attacks along rank 4 through the king's own square. Stepping to f4 stays
        // on the attacked line, so both d4 and f4 are dropped.
        QTest::newRow("x-ray through the king's own square") << "Wk e4, Br a4, Bk h8" << "e4" << "6,5 4,5 4,3 6,3 5,3 5,5";
    }
    void kingSteps()
    {
        QFETCH(QString, layout);
        QFETCH(QString, square);
        QFETCH(QString, expected);
        const auto board = Layout(layout);
        Show(board);
        const auto s = At(board, square);
        // The same steps must come from the king-only calculation and from the general one.
        // Neither may set a castling flag when no square is proposed.
        s->Piece()->CalculateAllValidMovesForMyKing(s, board);
        QCOMPARE(s->Piece()->AllValidMoves().join(' '), expected);
        s->Piece()->CalculateAllValidMoves(s, board);
        QCOMPARE(s->Piece()->AllValidMoves().join(' '), expected);
        QCOMPARE(flagsText(), QString("0000"));
    }

    // Whichever side the other king stands on, a step is dropped exactly when
    // its square touches the other king: every direction's probes are checked.
    void kingStaysApartFromOtherKing_data()
    {
        // This picks every square whose distance from e4, counted as the larger of the file and
        // rank gaps, is exactly 2: a 5x5 ring minus its 3x3 centre, 16 squares in all.
        QTest::addColumn<QString>("otherKing");
        for (int file = 3; file <= 7; ++file)
            for (int rank = 2; rank <= 6; ++rank)
                if (std::max(std::abs(file - 5), std::abs(rank - 4)) == 2) {
                    const QString square = QString(QChar('a' + file - 1)) + QString::number(rank);
                    QTest::newRow(qPrintable(square)) << square;
                }
    }
    void kingStaysApartFromOtherKing()
    {
        QFETCH(QString, otherKing);
        const auto board = Layout("Wk e4, Bk " + otherKing);
        Show(board);
        // The square is turned into numbers; "g6" gives file 7 and rank 6.
        const int kingFile = otherKing.at(0).toLatin1() - 'a' + 1;
        const int kingRank = otherKing.at(1).digitValue();
        QStringList expected;
        for (const QString& step : QString("6,5 4,5 4,3 6,3 6,4 4,4 5,3 5,5").split(' ')) {
            const int file = step.front().digitValue(), rank = step.back().digitValue();
            // A step is kept only if it is more than one square from the other king. With the
            // other king on g6 (7,6), the step 6,5 is at distance max(1,1) = 1 and is dropped,
            // while 4,5 is at distance 3 and is kept.
            if (std::max(std::abs(file - kingFile), std::abs(rank - kingRank)) > 1)
                expected << step;
        }
        const auto s = At(board, "e4");
        s->Piece()->CalculateAllValidMovesForMyKing(s, board);
        QCOMPARE(s->Piece()->AllValidMoves().join(' '), expected.join(' '));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // The black king is filtered against the local player's pieces. The rook on a4 covers rank 4,
    // so f4, d4 and e4 are missing, which leaves f6, d6, f5, d5 and e6.
    void opponentsKingSteps()
    {
        // The opponent's king, guarded against the local player's pieces.
        const auto board = Layout("Bk e5, Wr a4, Wk h1");
        Show(board);
        const auto s = At(board, "e5");
        s->Piece()->CalculateAllValidMovesForOpponentsKing(s, board);
        QCOMPARE(s->Piece()->AllValidMoves().join(' '), QString("6,6 4,6 6,5 4,5 5,6"));
    }

    // --- Castling -------------------------------------------------------------------

    void castling_data()
    {
        QTest::addColumn<int>("team");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<bool>("inCheck");
        QTest::addColumn<QString>("flagsBefore");
        // The castling column, when not empty, holds the king's target as file,rank, and it must
        // be the first entry in the list.
        QTest::addColumn<QString>("castling"); // the castling target expected first, or empty
        QTest::addColumn<QString>("flagsAfter");

        const QString white = "Wk e1, Wr a1, Wr h1, Bk e8";
        // With g1 proposed, the calculation lists g1 first and sets only White's king-side flag,
        // so 0000 becomes 0100.
        QTest::newRow("king side") << 1 << white << "g1" << false << "0000" << "7,1" << "0100";
        // Proposing c1 sets White's queen-side flag and clears the other three, even those that
        // were set before.
        QTest::newRow("queen side") << 1 << white << "c1" << false << "1111" << "3,1" << "1000";
        // Proposing a square that is not a castling target clears all four flags.
        QTest::newRow("other square proposed clears flags") << 1 << white << "f1" << false << "1111" << "" << "0000";
        // When gInCheck is already set, castling is not offered and the flags are left exactly as
        // they were.
        QTest::newRow("reported check leaves flags") << 1 << white << "g1" << true << "1010" << "" << "1010";
        QTest::newRow("b1 occupied") << 1 << white + ", Wn b1" << "c1" << false << "0000" << "" << "0000";
        QTest::newRow("d1 occupied") << 1 << white + ", Bb d1" << "c1" << false << "0000" << "" << "0000";
        QTest::newRow("king has moved") << 1 << "Wk* e1, Wr h1, Bk e8" << "g1" << false << "0100" << "" << "0000";
        QTest::newRow("rook has moved") << 1 << "Wk e1, Wr* h1, Bk e8" << "g1" << false << "0100" << "" << "0000";
        QTest::newRow("rook of the other colour") << 1 << "Wk e1, Br h1, Bk e8" << "g1" << false << "0000" << "" << "0000";
        QTest::newRow("knight on the rook's square") << 1 << "Wk e1, Wn h1, Bk e8" << "g1" << false << "0000" << "" << "0000";
        QTest::newRow("black queen side") << 0 << "Bk e8, Br a8, Wk e1" << "c8" << false << "0000" << "3,8" << "0001";
        QTest::newRow("black king side") << 0 << "Bk e8, Br h8, Wk e1" << "g8" << false << "0000" << "7,8" << "0010";
        // Castling out of, through or into check, or beside the other king.
        QTest::newRow("king in check, not reported") << 1 << "Wk e1, Wr h1, Bk a8, Br e5" << "g1" << false << "0000" << "" << "0000";
        QTest::newRow("crossing an attacked square") << 1 << "Wk e1, Wr h1, Bk a8, Br f5" << "g1" << false << "0000" << "" << "0000";
        QTest::newRow("landing on an attacked square") << 1 << "Wk e1, Wr h1, Bk a8, Bb c5" << "g1" << false << "0000" << "" << "0000";
        QTest::newRow("landing beside the other king") << 1 << "Wk e1, Wr h1, Bk g2" << "g1" << false << "0000" << "" << "0000";
        QTest::newRow("queen side, d1 attacked") << 1 << "Wk e1, Wr a1, Bk a8, Br d7" << "c1" << false << "0000" << "" << "0000";
        // On the queen side the king only crosses d1 and lands on c1, so an attack on b1 does not
        // stop the castling.
        QTest::newRow("queen side, only b1 attacked") << 1 << "Wk e1, Wr a1, Bk h8, Br b7" << "c1" << false << "0000" << "3,1" << "1000";
        QTest::newRow("black, crossing d8 attacked") << 0 << "Bk e8, Br a8, Wk e1, Wb a5" << "c8" << false << "0000" << "" << "0000";
    }
    void castling()
    {
        QFETCH(int, team);
        QFETCH(QString, layout);
        QFETCH(QString, proposed);
        QFETCH(bool, inCheck);
        QFETCH(QString, flagsBefore);
        QFETCH(QString, castling);
        QFETCH(QString, flagsAfter);
        StartMatch(surface, team);
        gInCheck = inCheck;
        setFlags(flagsBefore);
        const auto board = Layout(layout);
        Show(board);
        const auto king = At(board, team == 1 ? "e1" : "e8");
        // The third argument is the square the player proposes. Only with it does the calculation
        // offer castling or change the flags.
        king->Piece()->CalculateAllValidMoves(king, board, At(board, proposed));
        const QStringList moves = king->Piece()->AllValidMoves();
        if (castling.isEmpty()) {
            // When no castling is expected, none of the four castling targets may appear anywhere
            // in the list.
            for (const char* t : {"3,1", "7,1", "3,8", "7,8"})
                QVERIFY2(!moves.contains(t), qPrintable(moves.join(' ')));
        } else {
            QVERIFY2(!moves.isEmpty() && moves.first() == castling, qPrintable(moves.join(' ')));
        }
        QCOMPARE(flagsText(), flagsAfter);
    }

    void castlingSteps()
    {
        // With f1 proposed the list is the king's own step alone.
        const auto board = Layout("Wk e1, Wr h1, Wp d2, Wp e2, Wp f2, Wq d1, Bk e8");
        Show(board);
        const auto king = At(board, "e1");
        // With g1 proposed the list is the castling target g1 followed by the king's one step to
        // f1. The pawns and the queen fill the other squares next to the king.
        king->Piece()->CalculateAllValidMoves(king, board, At(board, "g1"));
        QCOMPARE(king->Piece()->AllValidMoves().join(' '), QString("7,1 6,1"));
        king->Piece()->CalculateAllValidMoves(king, board, At(board, "f1"));
        QCOMPARE(king->Piece()->AllValidMoves().join(' '), QString("6,1"));
        QCOMPARE(flagsText(), QString("0000"));

        // Without a proposed square no castling is offered and a pending
        // castling stays pending, whatever the calculation.
        setFlags("1111");
        king->Piece()->CalculateAllValidMoves(king, board);
        // With no square proposed, only the one step to f1 is listed, and the four flags set just
        // before stay as they were, even after the king-only calculation.
        QCOMPARE(king->Piece()->AllValidMoves().join(' '), QString("6,1"));
        king->Piece()->CalculateAllValidMovesForMyKing(king, board);
        QCOMPARE(flagsText(), QString("1111"));
    }

    // --- Legal-move calculation ---------------------------------------------------

    void legalMoves_data()
    {
        QTest::addColumn<int>("team");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("square");
        QTest::addColumn<QString>("calculation");
        QTest::addColumn<QString>("expected");
        // The bishop on e2 is pinned to the king on e1 by the rook on e8 and has no legal move.
        QTest::newRow("pinned bishop") << 1 << "Wk e1, Wb e2, Br e8, Bk a8" << "e2" << "Mine" << "";
        // The pinned rook may still move along the pin line, up to and including the capture on
        // e8.
        QTest::newRow("pinned rook keeps the pin line") << 1 << "Wk e1, Wr e2, Br e8, Bk a8" << "e2" << "Mine"
                                                        << "5,3 5,4 5,5 5,6 5,7 5,8";
        // The rook on e8 gives check, so the knight's only moves are the block on e4 and the
        // capture on e8.
        QTest::newRow("block or capture the checker") << 1 << "Wk e1, Wn f6, Br e8, Bk a8" << "f6" << "Mine" << "5,4 5,8";
        QTest::newRow("block or capture a check") << 1 << "Wk e1, Wr a3, Bq e4, Bk a8" << "a3" << "Mine" << "5,3";
        // The Mine calculation does not filter a piece of the opponent: the pinned black bishop
        // still lists all its moves.
        QTest::newRow("opponent's piece: unfiltered") << 1 << "Bk e8, Bb e7, Wr e1, Wk a1" << "e7" << "Mine"
                                                      << "6,8 4,8 4,6 3,5 2,4 1,3 6,6 7,5 8,4";
        QTest::newRow("opponent's pinned piece") << 1 << "Bk e8, Bb e7, Wr e1, Wk a1" << "e7" << "OpponentsPiece" << "";
        // The bishop on b5 checks along c6 and d7. The moved pawn on f6 can reach neither square,
        // so it has no move.
        QTest::newRow("opponent's pawn answering check") << 1 << "Bk e8, Bp* f6, Wb b5, Wk a1" << "f6" << "OpponentsPiece" << "";
        // The knight on b8 answers the same check by blocking on c6 or d7.
        QTest::newRow("opponent's knight blocks") << 1 << "Bk e8, Bn b8, Wb b5, Wk a1" << "b8" << "OpponentsPiece" << "3,6 4,7";
        QTest::newRow("black local, pinned knight") << 0 << "Bk e8, Bn e7, Wq e1, Wk a1" << "e7" << "Mine" << "";
        QTest::newRow("black local, white piece pinned") << 0 << "Wk e1, Wn e2, Bq e8, Bk a8" << "e2" << "OpponentsPiece" << "";
        // The square holds no piece, so nothing is listed.
        QTest::newRow("empty square") << 1 << "Wk e1, Bk e8" << "d4" << "Mine" << "";
    }
    void legalMoves()
    {
        QFETCH(int, team);
        QFETCH(QString, layout);
        QFETCH(QString, square);
        QFETCH(QString, calculation);
        QFETCH(QString, expected);
        StartMatch(surface, team);
        const auto board = Layout(layout);
        Show(board);
        const auto s = At(board, square);
        // The piece's list is filled by whichever calculation the row names.
        calculate(calculation, s, board);
        QCOMPARE(s->Piece()->AllValidMoves().join(' '), expected);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void calculationUsesTheBoardItIsGiven()
    {
        // The pin exists on the board handed in; the board on screen shows
        // another position, which must not decide the answer.
        const auto board = Layout("Wk e1, Wb e2, Br e8, Bk a8");
        // The screen shows the same pieces without the pinning rook. An empty list therefore
        // proves that the pin was taken from the board passed in.
        Show(Layout("Wk e1, Wb e2, Bk a8"));
        const auto s = At(board, "e2");
        s->Piece()->CalculateAllValidMoves(s, board);
        QCOMPARE(s->Piece()->AllValidMoves().join(' '), QString());
        const auto king = At(board, "e1");
        Show(Layout("Wk e1, Bk e3"));
        king->Piece()->CalculateAllValidMoves(king, board);
        // The other king shown on e3 would forbid d2 and f2. They are still listed, so the
        // screen's position did not decide the king's steps.
        QCOMPARE(king->Piece()->AllValidMoves().join(' '), QString("6,2 4,2 6,1 4,1"));
    }

    void calculationWithoutBoardUsesTheBoardOnScreen()
    {
        const auto board = Layout("Wk e1, Wb e2, Br e8, Bk a8");
        Show(board);
        const auto bishop = At(board, "e2");
        // With no board argument, the calculation uses the board on screen. Show put the same
        // board there, so the bishop is pinned again.
        bishop->Piece()->CalculateAllValidMoves(bishop);
        QCOMPARE(bishop->Piece()->AllValidMoves().join(' '), QString()); // pinned on the board on screen
        const auto rook = At(board, "e8");
        rook->Piece()->CalculateAllValidMovesForOpponentsPiece(rook);
        // The black rook lists f8 to h8, then d8 to b8 (its own king stands on a8), then e7 down
        // to the capture of the bishop on e2.
        QCOMPARE(rook->Piece()->AllValidMoves().join(' '), QString("6,8 7,8 8,8 4,8 3,8 2,8 5,7 5,6 5,5 5,4 5,3 5,2"));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void calculationLeavesTheBoard()
    {
        const auto board = FromFen(kStartFen);
        Show(board);
        // The first line of the dump is dropped before comparing; the validationLog test treats it
        // as a time line.
        const QString before = PrintGameBoard(board).section("\r\n", 1);
        for (const auto& s : board->Squares())
            s->Piece()->CalculateAllValidMoves(s, board);
        QCOMPARE(PrintGameBoard(board).section("\r\n", 1), before);
    }

    void logRecords_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("square");
        QTest::addColumn<QString>("calculation");
        QTest::addColumn<QString>("expected");
        QTest::newRow("targets") << "Wk e1, Wn a1, Bk e8" << "a1" << "Mine"
                                 << "CalculateAllValidMoves - Finish\r\nPiece -  Name: Knight Color: 1 Index: 56 Moves: "
                                    "\r\n\r\n2,3\r\n3,2\r\n\r\n\r\n";
        QTest::newRow("pinned: header and closing only")
            << "Wk e1, Wb e2, Br e8, Bk a8" << "e2" << "Mine"
            << "CalculateAllValidMoves - Finish\r\nPiece -  Name: Bishop Color: 1 Index: 52 Moves: \r\n\r\n\r\n\r\n";
        QTest::newRow("empty square") << "Wk e1, Bk e8" << "d4" << "Mine"
                                      << "CalculateAllValidMoves - Finish\r\nPiece -  Name:  Color: 2 Index: 35 Moves: "
                                         "\r\n\r\n\r\n\r\n";
        QTest::newRow("opponents king") << "Wk e1, Bk h8" << "h8" << "OpponentsKing"
                                        << "CalculateAllValidMovesForOpponentsKing - Finish\r\nPiece -  Name: King "
                                           "Color: 0 Index: 7 Moves: \r\n\r\n7,7\r\n7,8\r\n8,7\r\n\r\n\r\n";
        QTest::newRow("my king") << "Wk a1, Bk h8" << "a1" << "MyKing"
                                 << "CalculateAllValidMovesForMyKing - Finish\r\nPiece -  Name: King Color: 1 Index: 56 "
                                    "Moves: \r\n\r\n2,2\r\n2,1\r\n1,2\r\n\r\n\r\n";
        QTest::newRow("opponents piece") << "Wk a1, Bk h8, Bp* a5" << "a5" << "OpponentsPiece"
                                         << "CalculateAllValidMovesForOpponentsPiece - Finish\r\nPiece -  Name: Pawn "
                                            "Color: 0 Index: 24 Moves: \r\n\r\n1,4\r\n\r\n\r\n";
    }
    void logRecords()
    {
        QFETCH(QString, layout);
        QFETCH(QString, square);
        QFETCH(QString, calculation);
        QFETCH(QString, expected);
        const auto board = Layout(layout);
        Show(board);
        clearLog();
        calculate(calculation, At(board, square), board);
        // The log was cleared just before, so it must hold exactly this one record.
        QCOMPARE(readLog(), expected);
    }

    void calculationWithoutMatch()
    {
        const auto board = Layout("Wk e1, Bk e8");
        Show(board);
        // With no match, the calculation fails. It shows one critical box under its own name,
        // leaves the list empty and writes no log record.
        gGame.reset();
        clearLog();
        const auto s = At(board, "e1");
        s->Piece()->CalculateAllValidMoves(s, board);
        QVERIFY(s->Piece()->AllValidMoves().isEmpty());
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(hvtest::Boxes::Last().contains("GamePiece - CalculateAllValidMoves"));
        QCOMPARE(readLog(), QString()); // no records after a failure
    }

    // --- Move validation -------------------------------------------------------------

    void validation_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("flagsAfter");
        QTest::newRow("pawn double step") << kStartFen << "e2" << "e4" << true << "0000";
        QTest::newRow("pawn too far") << kStartFen << "e2" << "e5" << false << "0000";
        QTest::newRow("knight") << kStartFen << "g1" << "f3" << true << "0000";
        QTest::newRow("own piece on target") << kStartFen << "d1" << "d2" << false << "0000";
        QTest::newRow("pinned bishop") << "Wk e1, Wb e2, Br e8, Bk a8" << "e2" << "d3" << false << "0000";
        QTest::newRow("king into check") << "Wk e1, Br d8, Bk a8" << "e1" << "d1" << false << "0000";
        QTest::newRow("leaving a check unanswered") << "Wk e1, Wp a2, Br e8, Bk a8" << "a2" << "a3" << false << "0000";
        // A valid castling sets White's king-side flag, as the calculation with g1 proposed does.
        QTest::newRow("castling") << "Wk e1, Wr h1, Bk e8" << "e1" << "g1" << true << "0100";
        // The rook on f8 attacks f1, which the king must cross.
        QTest::newRow("castling through check") << "Wk e1, Wr h1, Bk a8, Br f8" << "e1" << "g1" << false << "0000";
        QTest::newRow("capture") << "Wk e1, Wq d1, Bq d7, Bk a8" << "d1" << "d7" << true << "0000";
    }
    void validation()
    {
        QFETCH(QString, layout);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, valid);
        QFETCH(QString, flagsAfter);
        const auto board = layout.contains('/') ? FromFen(layout) : Layout(layout);
        Show(board);
        const auto piece = At(board, from)->Piece();
        const bool firstBefore = piece->IsFirstMove();
        GameMove move;
        move.Init(At(board, from), At(board, to));
        QCOMPARE(move.IsValidMove(), valid);
        // Validation keeps both squares as they were given, as the same objects.
        QVERIFY(move.CurrentSquare() == At(board, from));
        QVERIFY(move.ProposedSquare() == At(board, to));
        // A valid move clears the piece's first-move flag, even before the move is made; an
        // invalid one leaves the flag as it was.
        QCOMPARE(piece->IsFirstMove(), valid ? false : firstBefore);
        QCOMPARE(flagsText(), flagsAfter);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void validatedPawnLosesDoubleStep()
    {
        const auto board = FromFen(kStartFen);
        Show(board);
        GameMove move;
        // e2-e3 passes validation, but nothing moves the pawn afterwards.
        move.Init(At(board, "e2"), At(board, "e3"));
        QVERIFY(move.IsValidMove());
        // Not carried out yet: the pawn still stands on e2 but may no longer
        // make the double step.
        const auto s = At(board, "e2");
        s->Piece()->CalculateAllValidMoves(s, board);
        // The first-move flag was cleared by the validation, so only the single step to e3
        // remains.
        QCOMPARE(s->Piece()->AllValidMoves().join(' '), QString("5,3"));
    }

    void validationLog_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("valid");
        // Even an invalid move writes the Init header, the calculation's record and the Finish
        // record.
        QTest::newRow("invalid: still three records") << "e5" << false;
        // The dumps show the pawn's first-move flag before and after it is cleared.
        QTest::newRow("valid") << "e4" << true;
    }
    void validationLog()
    {
        QFETCH(QString, to);
        QFETCH(bool, valid);
        const auto board = FromFen(kStartFen);
        Show(board);
        clearLog();
        auto dump = [&] { return PrintGameBoard(board).section("\r\n", 1); }; // without the time line
        const QString before = dump();
        GameMove move;
        move.Init(At(board, "e2"), At(board, to));
        QCOMPARE(move.IsValidMove(), valid);
        const QString after = dump();
        // The dumps differ only when the move was valid, because validation changes the pawn's
        // first-move flag and nothing else.
        QCOMPARE(before != after, valid);
        const QString log = readLog();
        // The header gives both squares as indices. e2 is 52, and e4 is (8-4)*8 + 4 = 36.
        const QString head = "GameMove.Init\r\n\r\nCurrentSquare - 52\r\nProposed Square - "
                             + QString::number(IndexOf(to)) + "\r\n\r\nGameMove.Init\r\n\r\n";
        QCOMPARE(log.left(head.size()), head);
        // The calculation's record lists both pawn steps whatever the proposed square, so it is
        // the same for e4 and e5.
        const int calc = log.indexOf("CalculateAllValidMoves - Finish\r\nPiece -  Name: Pawn Color: 1 Index: 52 Moves: "
                                     "\r\n\r\n5,3\r\n5,4\r\n\r\n\r\n");
        const int finish = log.indexOf("GameMove.Init - Finish\r\n\r\n");
        QVERIFY(calc > 0);
        QVERIFY(finish > calc);
        QVERIFY(log.mid(finish).contains(after));
        QVERIFY(log.endsWith(after + "\r\n"));

        // The whole log, record by record, once the dumps' time lines are taken out.
        QString untimed = log;
        // This removes the line that comes right after each "GameMove.Init" or "GameMove.Init -
        // Finish" header and its blank line, unless that line starts with CurrentSquare: these
        // removed lines are the dumps' time lines.
        untimed.replace(QRegularExpression("(GameMove\\.Init(?: - Finish)?\r\n\r\n)(?!CurrentSquare)[^\r\n]*\r\n"),
                        "\\1");
        // In order, the log holds: the header, the board before validation, the calculation's
        // record, the Finish header and the board after validation.
        QCOMPARE(untimed, head + before + "\r\n"
                     + "CalculateAllValidMoves - Finish\r\nPiece -  Name: Pawn Color: 1 Index: 52 Moves: "
                       "\r\n\r\n5,3\r\n5,4\r\n\r\n\r\n"
                     + "GameMove.Init - Finish\r\n\r\n" + after + "\r\n");
    }

    void validationKeepsNoSquareAlive()
    {
        // Two validations that propose each other's squares must not tie the
        // pieces and squares into a ring that outlives the board.
        std::weak_ptr<GameSquare> a1;
        std::weak_ptr<GameSquare> h1;
        {
            const auto board = Layout("Wk e1, Wr a1, Wr h1, Bk e8");
            Show(board);
            a1 = At(board, "a1");
            h1 = At(board, "h1");
            GameMove there;
            // Each rook's path along rank 1 is blocked by the king on e1, so both moves are
            // invalid. Each move still holds the other's square.
            there.Init(At(board, "a1"), At(board, "h1"));
            GameMove back;
            back.Init(At(board, "h1"), At(board, "a1"));
            QVERIFY(!there.IsValidMove() && !back.IsValidMove());
            // Removing the board from the screen drops the last reference kept outside this block.
            Show(nullptr);
        }
        // Once the board and both moves are gone, both squares must be freed.
        QVERIFY(a1.expired());
        QVERIFY(h1.expired());
    }

    void moveWithoutInit()
    {
        clearLog();
        const auto board = FromFen(kStartFen);
        GameMove move;
        // Reading CurrentSquare before Init creates a square, and later reads return that same
        // object.
        QVERIFY(move.CurrentSquare()); // made on first read
        QVERIFY(move.CurrentSquare() == move.CurrentSquare());
        move.SetCurrentSquare(At(board, "e2"));
        move.SetProposedSquare(At(board, "e4"));
        // Without Init the move is not valid, even for e2-e4 on the start board, and nothing is
        // written to the log.
        QVERIFY(!move.IsValidMove());
        QVERIFY(move.ProposedSquare() == At(board, "e4"));
        QCOMPARE(readLog(), QString());
    }

    // --- Checkmate and stalemate ---------------------------------------------------

    void checkmate_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("attacker");
        QTest::addColumn<bool>("mine"); // the local king examined
        QTest::addColumn<bool>("expected");
        const QString pawns = "Bk g8, Bp f7, Bp g7, Bp h7, Wk g1";
        // The rook on a8 checks along rank 8, and the king's own pawns block every escape square.
        QTest::newRow("back-rank mate") << pawns + ", Wr a8" << "a8" << false << true;
        QTest::newRow("king takes the unprotected checker")
            << "Bk h8, Bp g7, Bp h7, Wr g8, Wk a1" << "g8" << false << false;
        QTest::newRow("checker protected") << "Bk h8, Bp g7, Bp h7, Wr g8, Wn e7, Wk a1" << "g8" << false << true;
        QTest::newRow("check blocked by a rook") << pawns + ", Wr a8, Br c6" << "a8" << false << false;
        QTest::newRow("checker captured by a bishop") << pawns + ", Wr a8, Bb e4" << "a8" << false << false;
        // The black rook on d5 could take the checker on d8, but the bishop on h1 pins it to the
        // king on a8 along the long diagonal, so the answer is mate.
        QTest::newRow("pinned defender cannot capture")
            << "Bk a8, Bp a7, Br d5, Wr d8, Wn c5, Wb h1, Wk g1" << "d8" << false << true;
        QTest::newRow("unpinned defender captures")
            << "Bk a8, Bp a7, Br d5, Wr d8, Wn c5, Wk g1" << "d8" << false << false;
        // The pawn on h6 attacks g7 only. h7 is just the pawn's forward step, so the king escapes
        // there and there is no mate.
        QTest::newRow("escape square beside a pawn's step")
            << "Bk h8, Wr a8, Wp* h6, Wk a1" << "a8" << false << false;
        // The knight on f7 and the rook on a8 both give check. The rook on c6 can block on c8, but
        // that does not stop the knight's check.
        QTest::newRow("double check: blocking one is not enough")
            << "Bk h8, Bp g7, Bp h7, Br c6, Wn f7, Wr a8, Wk a1" << "f7" << false << true;
        // A position without check is never mate, even though the king is short of moves.
        QTest::newRow("not in check") << "Bk a8, Wq b6, Wk h1" << "b6" << false << false;
        QTest::newRow("local king mated") << "Wk g1, Wp f2, Wp g2, Wp h2, Br a1, Bk g8" << "a1" << true << true;
        QTest::newRow("local king escapes") << "Wk g1, Wp f2, Wp g2, Br a1, Bk g8" << "a1" << true << false;
    }
    void checkmate()
    {
        QFETCH(QString, layout);
        QFETCH(QString, attacker);
        QFETCH(bool, mine);
        QFETCH(bool, expected);
        const auto board = Layout(layout);
        Show(board);
        const auto s = At(board, attacker);
        QCOMPARE(mine ? PutsMyKingInCheckMate_FromWhereItIs(s) : PutsOpponentsKingInCheckMate_FromWhereItIs(s),
                 expected);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void stalemate_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<bool>("expected");
        // The black king on a8 is not in check, but the queen on b6 covers a7, b7 and b8.
        QTest::newRow("king and queen") << "Bk a8, Wq b6, Wk h1" << false << true;
        QTest::newRow("one pawn move breaks it") << "Bk a8, Wq b6, Wk h1, Bp h7" << false << false;
        // Black's pawn on h5 is blocked by White's pawn on h4, so it adds no move.
        QTest::newRow("blocked pawn does not") << "Bk a8, Wq b6, Wk h1, Bp* h5, Wp* h4" << false << true;
        // The knight on a7 is pinned by the rook on a1, and the rook on b1 covers the b-file, so
        // Black has no legal move.
        QTest::newRow("pinned piece has no move") << "Bk a8, Bn a7, Wr a1, Wr b1, Wk h1" << false << true;
        QTest::newRow("king can move") << "Bk a8, Wq c5, Wk h1" << false << false;
        QTest::newRow("only the two kings") << "Bk a8, Wk h1" << false << true;
        QTest::newRow("local king stalemated") << "Wk h1, Bq g3, Bk a8" << true << true;
        QTest::newRow("local king free") << "Wk h1, Bq e3, Bk a8" << true << false;
    }
    void stalemate()
    {
        QFETCH(QString, layout);
        QFETCH(bool, mine);
        QFETCH(bool, expected);
        Show(Layout(layout));
        // The stalemate tests take no square. They read the position from the board on screen.
        QCOMPARE(mine ? PutsMyKingInStaleMate() : PutsOpponentsKingInStaleMate(), expected);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void mateTestsWithoutKing_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("opponents mate") << 0;
        QTest::newRow("my mate") << 1;
        QTest::newRow("opponents stalemate") << 2;
        QTest::newRow("my stalemate") << 3;
    }
    void mateTestsWithoutKing()
    {
        QFETCH(int, which);
        // The board has no king, so each of the four mate and stalemate tests fails its look-up,
        // answers false and raises one critical box naming modChess.
        const auto board = Layout("Wr a8, Bp h7");
        Show(board);
        const auto s = At(board, "a8");
        bool answer = true;
        switch (which) {
        case 0: answer = PutsOpponentsKingInCheckMate_FromWhereItIs(s); break;
        case 1: answer = PutsMyKingInCheckMate_FromWhereItIs(s); break;
        case 2: answer = PutsOpponentsKingInStaleMate(); break;
        default: answer = PutsMyKingInStaleMate(); break;
        }
        QVERIFY(!answer);
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(hvtest::Boxes::Last().contains("modChess"));
    }
};

HV_TEST_MAIN(TestRules)
#include "test_rules.moc"
