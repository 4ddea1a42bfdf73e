/*
 * A Qt Test suite for the chess board, its squares and pieces, match set-up, clocks and the game
 * command queue. Each test starts from init(), which builds a FakeSurface with piece pictures,
 * resets program state onto it, and replaces the command sender and the sound wait with recorders
 * that append to `sent` and `events`. Tests then set globals such as gGameBoard, gGame, gSoundsOn
 * and the castling flags directly. They check results through the fake surface's squares, dialogue
 * and clocks, and through the message boxes that hvtest::Boxes records. cleanup() resets the state
 * again before the surface is deleted.
 */
#include "FakeSurface.h"
#include "GUID.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameCommandQueue.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "GameTimer.h"
#include "PeerLink.h"
#include "Sound.h"
#include "TestSupport.h"
#include "modChess.h"
#include "Wait.h"

#include <QSet>
#include <QTimer>
#include <cmath>

namespace {
// The back colours the tests expect on light and dark squares, compared with FakeSurface's
// per-square backColor.
constexpr int kLight = 16777215;
constexpr int kDark = 0;

// One recorded call of the game command sender. It also holds the board on screen and the dialogue
// text at that moment, so a test can tell at which step of a set-up the command went out.
struct SentCommand {
    hv::SocketElement* socket;
    int type;
    bool firewall;
    QString gameID;
    QString parameter;
    // Only compared against board pointers, never dereferenced. It is gGameBoard.get() at the time
    // of the send.
    GameBoard* boardAtSend;
    QString dialogueAtSend;
};

// A stand-in for a socket element; only its address is used.
hv::SocketElement* fakeSocket()
{
    // A function-local static gives one fixed address for every call, so gGame->Connection() and a
    // recorded socket can be compared with fakeSocket() by equality.
    static int token;
    return reinterpret_cast<hv::SocketElement*>(&token);
}

// True only when every square's enabled flag equals `enabled`. With false it checks that the board
// is fully locked, with true that it is fully open. An empty square list gives true.
bool allSquaresEnabled(const FakeSurface& s, bool enabled)
{
    for (const auto& sq : s.squares)
        if (sq.enabled != enabled)
            return false;
    return true;
}
} // namespace

// Each private slot is one Qt test, and each *_data slot supplies its rows. State shared between
// tests is rebuilt in init() and torn down in cleanup().
class TestBoard : public QObject {
    Q_OBJECT

    FakeSurface* surface = nullptr;
    // Every command the system tried to send since init(), in order.
    QList<SentCommand> sent;
    // Both recorders below append here, so a test can compare the interleaving of sounds and sends
    // against one list.
    QStringList events; // set-up steps as they happen: "sound5", "send", ...

    // Returns nullptr when Init fails, which is why every caller checks the result before use.
    std::shared_ptr<GameBoard> newInitialisedBoard()
    {
        auto board = std::make_shared<GameBoard>();
        if (!board->Init(surface, surface->imgPieces()))
            return nullptr;
        return board;
    }

    // An earlier board on screen, locked as between matches.
    std::shared_ptr<GameBoard> showLockedBoard()
    {
        // Also becomes the global board, as if left from an earlier match. Locking it lets a test
        // see whether a later set-up unlocks the window or leaves it shut.
        gGameBoard = newInitialisedBoard();
        if (gGameBoard)
            gGameBoard->LockBoard();
        return gGameBoard;
    }

private slots:
    void init()
    {
        // The surface and its pictures must exist before ResetProgramState receives it.
        surface = new FakeSurface;
        surface->FillPieceImages();
        hvtest::ResetProgramState(surface);
        // Both recorders start empty for each test.
        sent.clear();
        events.clear();
        // The sender always reports Sent, so a set-up continues as if the command had been
        // delivered.
        hv::SetGameCommandSender([this](hv::SocketElement* s, int type, bool fw, const QString& id, const QString& p) {
            // The board pointer and dialogue text are taken at send time, not after the set-up
            // finishes.
            sent.append({s, type, fw, id, p, gGameBoard.get(), surface->dialogue.Text()});
            events << QStringLiteral("send");
            return hv::CommandSend::Sent;
        });
        // Every sound's wait is recorded with the sound's number and whether
        // the board was open for input at that moment.
        Sound::SetDeviceCheck([] { return true; });
        // Each entry is "sound" followed by the number of the last sound started. " unlocked" is
        // appended when all squares were enabled during the wait, for example "sound10 unlocked".
        hv::SetWaitFunction(hv::WaitKind::Sound, [this](int) {
            events << QStringLiteral("sound%1%2")
                          .arg(gSound().LastStarted())
                          .arg(allSquaresEnabled(*surface, true) ? QStringLiteral(" unlocked") : QString());
        });
    }

    void cleanup()
    {
        // The reset runs while the surface still exists; only then is the surface freed.
        hvtest::ResetProgramState();
        delete surface;
        surface = nullptr;
    }

    // --- squares, pieces and coordinates

    void coordinatesOfIndex_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("file");
        QTest::addColumn<int>("rank");
        QTest::addColumn<QString>("target");
        // Rows run from a8 to h1, so index = (8 - rank) * 8 + (file - 1). For e4, (8 - 4) * 8 + 4
        // = 36. MoveTargetText gives "file,rank".
        QTest::newRow("a8") << 0 << 1 << 8 << "1,8";
        QTest::newRow("h8") << 7 << 8 << 8 << "8,8";
        QTest::newRow("e4") << 36 << 5 << 4 << "5,4";
        QTest::newRow("a1") << 56 << 1 << 1 << "1,1";
        QTest::newRow("h1") << 63 << 8 << 1 << "8,1";
    }
    void coordinatesOfIndex()
    {
        QFETCH(int, index);
        QFETCH(int, file);
        QFETCH(int, rank);
        QFETCH(QString, target);
        auto board = newInitialisedBoard();
        QVERIFY(board);
        const auto square = board->Squares().at(index);
        QCOMPARE(square->Index(), index);
        QCOMPARE(square->HorizontalIndex(), file);
        QCOMPARE(square->VerticalIndex(), rank);
        QCOMPARE(MoveTargetText(square->HorizontalIndex(), square->VerticalIndex()), target);
        // The lookup by file and rank must return the very same square object, not an equal copy.
        QCOMPARE(GetGameSquare(file, rank, board), square);
    }

    // A square holds no piece until Piece() is read. The first read creates an empty, unpainted
    // piece with type 0, and later reads return that same object until SetPiece replaces it.
    void pieceIsMadeOnFirstRead()
    {
        GameSquare square;
        QVERIFY(!square.StoredPiece());
        const auto first = square.Piece();
        QVERIFY(first);
        QCOMPARE(square.Piece(), first);
        QCOMPARE(first->PieceType(), 0);
        QCOMPARE(first->PieceColor(), 0);
        QCOMPARE(first->PieceName(), QString());
        QVERIFY(first->Image().isNull());
        QVERIFY(!first->IsFirstMove());
        auto other = std::make_shared<GamePiece>();
        square.SetPiece(other);
        QCOMPARE(square.Piece(), other);
    }

    // Setters take a double and round half to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2, -3.5
    // gives -4. Square numbers must fit 16 bits, so 32767.5 rounds to 32768 and is refused, while
    // -32768.5 rounds to the even -32768 and fits. Piece type and colour fit 32 bits, so 40000 is
    // taken and 1e10 is refused. NaN is refused.
    void numberSettersRoundHalfToEven_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("stored");
        QTest::newRow("file 2.5") << "HorizontalIndex" << 2.5 << true << 2;
        QTest::newRow("file 3.5") << "HorizontalIndex" << 3.5 << true << 4;
        QTest::newRow("rank 2.51") << "VerticalIndex" << 2.51 << true << 3;
        QTest::newRow("index -2.5") << "Index" << -2.5 << true << -2;
        QTest::newRow("index -3.5") << "Index" << -3.5 << true << -4;
        QTest::newRow("index 32767.49") << "Index" << 32767.49 << true << 32767;
        QTest::newRow("index 32767.5 overflows") << "Index" << 32767.5 << false << 0;
        QTest::newRow("index -32768.5 fits") << "Index" << -32768.5 << true << -32768;
        QTest::newRow("file 40000 overflows") << "HorizontalIndex" << 40000.0 << false << 0;
        QTest::newRow("file NaN") << "HorizontalIndex" << std::nan("") << false << 0;
        QTest::newRow("type 4.5") << "PieceType" << 4.5 << true << 4;
        QTest::newRow("type 40000 fits 32 bits") << "PieceType" << 40000.0 << true << 40000;
        QTest::newRow("colour 1.5") << "PieceColor" << 1.5 << true << 2;
        QTest::newRow("colour 1e10 overflows") << "PieceColor" << 1e10 << false << 0;
    }
    void numberSettersRoundHalfToEven()
    {
        QFETCH(QString, property);
        QFETCH(double, value);
        QFETCH(bool, accepted);
        QFETCH(int, stored);
        // A fresh square and piece start every property at 0, which the refused rows rely on.
        GameSquare square;
        const auto piece = square.Piece();
        bool ok = false;
        int result = -1;
        // Chooses the setter by the row's property name; any name not matched falls through to
        // PieceColor.
        if (property == "HorizontalIndex") {
            ok = square.SetHorizontalIndex(value);
            result = square.HorizontalIndex();
        } else if (property == "VerticalIndex") {
            ok = square.SetVerticalIndex(value);
            result = square.VerticalIndex();
        } else if (property == "Index") {
            ok = square.SetIndex(value);
            result = square.Index();
        } else if (property == "PieceType") {
            ok = piece->SetPieceType(value);
            result = piece->PieceType();
        } else {
            ok = piece->SetPieceColor(value);
            result = piece->PieceColor();
        }
        QCOMPARE(ok, accepted);
        QCOMPARE(result, stored); // a refused value leaves the property at 0
    }

    void positionText_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("letter");
        QTest::addColumn<QString>("text");
        // The letter is checked to lie in 1..8, and 0 or 9 gives an empty string. The number is
        // not range-checked, so -1 still appears in the text.
        QTest::newRow("e4") << 4 << 5 << "(E,4)";
        QTest::newRow("a1") << 1 << 1 << "(A,1)";
        QTest::newRow("h8") << 8 << 8 << "(H,8)";
        QTest::newRow("letter 0") << 4 << 0 << "";
        QTest::newRow("letter 9") << 4 << 9 << "";
        QTest::newRow("negative number") << -1 << 1 << "(A,-1)";
    }
    void positionText()
    {
        QFETCH(int, number);
        QFETCH(int, letter);
        QFETCH(QString, text);
        QCOMPARE(GetPosition_Alpha(number, letter), text);
    }

    // --- board set-up

    void initSetsUpStartingPosition()
    {
        // All four castling flags are set first, so the test can see that Init clears them.
        gCastleWhiteQueenSide = gCastleWhiteKingSide = gCastleBlackQueenSide = gCastleBlackKingSide = true;
        // A window that showed an earlier match: a piece on a middle square.
        surface->squares[36].picture = *surface->pieces.Picture(QStringLiteral("WPawn"));
        GameBoard board;
        QVERIFY(board.Init(surface, surface->imgPieces()));
        QVERIFY(!gCastleWhiteQueenSide && !gCastleWhiteKingSide && !gCastleBlackQueenSide && !gCastleBlackKingSide);
        QCOMPARE(board.GameForm(), surface);
        QCOMPARE(board.Images(), surface->imgPieces());

        // The expected back rank by file, with type codes 4 rook, 2 knight, 3 bishop, 5 queen and
        // 6 king. Pawns are 1.
        const QStringList backRank = {"Rook", "Knight", "Bishop", "Queen", "King", "Bishop", "Knight", "Rook"};
        const QList<int> backTypes = {4, 2, 3, 5, 6, 3, 2, 4};
        const auto squares = board.Squares();
        QCOMPARE(squares.size(), 64);
        QSet<GameSquare*> seenSquares;
        QSet<GamePiece*> seenPieces;
        for (int k = 0; k < 64; ++k) {
            const auto& sq = squares[k];
            QVERIFY(sq);
            const auto piece = sq->StoredPiece();
            QVERIFY(piece);
            seenSquares.insert(sq.get());
            seenPieces.insert(piece.get());
            QCOMPARE(sq->Index(), k);
            const int row = k / 8;
            // Rows 2 to 5 stay empty: colour 2, type 0, no name. Row 0 is Black (colour 0) and row
            // 7 is White (1), each with pawns on the adjoining row.
            int colour = 2, type = 0;
            QString name;
            if (row == 0 || row == 7) {
                colour = row == 0 ? 0 : 1;
                type = backTypes[k % 8];
                name = backRank[k % 8];
            } else if (row == 1 || row == 6) {
                colour = row == 1 ? 0 : 1;
                type = 1;
                name = "Pawn";
            }
            QCOMPARE(piece->PieceColor(), colour);
            QCOMPARE(piece->PieceType(), type);
            QCOMPARE(piece->PieceName(), name);
            // Every real piece starts with IsFirstMove set, and empty squares never do.
            QCOMPARE(piece->IsFirstMove(), type != 0);
            if (type == 0) {
                QVERIFY(piece->Image().isNull());
                QVERIFY(surface->squares[k].picture.isNull());
            } else {
                // The picture key is the colour letter followed by the piece name, for example
                // "WPawn" or "BKing".
                const QString key = QString(colour == 0 ? "B" : "W") + name;
                // The piece's picture is the very picture shown on its square.
                QCOMPARE(piece->Image().cacheKey(), surface->squares[k].picture.cacheKey());
                QCOMPARE(piece->Image().cacheKey(), surface->pieces.Picture(key)->cacheKey());
            }
            // Light and dark alternate along rows and down columns.
            if (k % 8 != 0)
                QVERIFY(surface->squares[k].backColor != surface->squares[k - 1].backColor);
            if (k >= 8)
                QVERIFY(surface->squares[k].backColor != surface->squares[k - 8].backColor);
        }
        QCOMPARE(seenSquares.size(), 64);
        QCOMPARE(seenPieces.size(), 64);
        // a8 (0), b7 (9) and h1 (63) are light; b8 (1), a7 (8), h8 (7) and a1 (56) are dark.
        for (int k : {0, 9, 63})
            QCOMPARE(surface->squares[k].backColor, kLight);
        for (int k : {1, 8, 7, 56})
            QCOMPARE(surface->squares[k].backColor, kDark);
        // Index 4 is e8 (file 5, rank 8) and index 60 is e1 (file 5, rank 1).
        QCOMPARE(squares[4]->HorizontalIndex(), 5);
        QCOMPARE(squares[4]->VerticalIndex(), 8);
        QCOMPARE(squares[60]->HorizontalIndex(), 5);
        QCOMPARE(squares[60]->VerticalIndex(), 1);

        // Running it again rebuilds every square and piece as new objects.
        QVERIFY(board.Init(surface, surface->imgPieces()));
        for (int k = 0; k < 64; ++k) {
            QVERIFY(!seenSquares.contains(board.Squares()[k].get()));
            QVERIFY(!seenPieces.contains(board.Squares()[k]->StoredPiece().get()));
        }
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // Init paints squares from a8 onward and stops at the first missing picture. A missing black
    // rook fails at once on a8 (0); a missing white queen fails on d1, where row 7, column 3 gives
    // 7 * 8 + 3 = 59.
    void initWithMissingImageKeyLeavesSafeBoard_data()
    {
        QTest::addColumn<QString>("missingKey");
        QTest::addColumn<int>("failingIndex");
        QTest::newRow("black rook") << "BRook" << 0;
        QTest::newRow("white queen") << "WQueen" << 59;
    }
    void initWithMissingImageKeyLeavesSafeBoard()
    {
        QFETCH(QString, missingKey);
        QFETCH(int, failingIndex);
        // The listed keys are left out of the surface's picture set.
        surface->FillPieceImages({missingKey});
        gCastleWhiteKingSide = true;
        auto board = std::make_shared<GameBoard>();
        QVERIFY(!board->Init(surface, surface->imgPieces()));
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        QCOMPARE(hvtest::Boxes::shown().first().kind, hv::BoxKind::Critical);
        // The message names the routine and the number 35601.
        QVERIFY2(hvtest::Boxes::Last().startsWith("There was an error in GameBoard - Init: 35601 "),
                 qPrintable(hvtest::Boxes::Last()));
        // The castling flag is cleared even though Init fails.
        QVERIFY(!gCastleWhiteKingSide);
        // Squares before the failing one were painted, except the empty rows with indices 16 to
        // 47, which have no picture.
        for (int k = 0; k < failingIndex; ++k)
            QCOMPARE(surface->squares[k].picture.isNull(), k >= 16 && k < 48);
        QVERIFY(surface->squares[failingIndex].picture.isNull());
        // After the failure the board reports no squares.
        QVERIFY(!board->HasSquares());

        // Every later reader survives the board without squares.
        gGameBoard = board;
        // Squares() still yields 64 entries, but GetGameSquare finds nothing, on gGameBoard
        // (called with no board) and on the given board alike.
        const auto squares = board->Squares();
        QCOMPARE(squares.size(), 64);
        QVERIFY(!GetGameSquare(5, 4));
        QVERIFY(!GetGameSquare(1, 8, board));
        // The dump keeps its full 49-line-break shape without squares.
        QCOMPARE(PrintGameBoard(board).count("\r\n"), 49);
        const auto copy = board->CloneGameBoard();
        QVERIFY(copy && !copy->HasSquares());
        auto changed = std::make_shared<GameSquare>();
        changed->SetIndex(36);
        // Only the changed square is filled in the copy, at its own index 36; its neighbour stays
        // null.
        const auto copy2 = board->CloneGameBoardChangingASquare(changed);
        QVERIFY(copy2 && copy2->Squares()[36] && !copy2->Squares()[35]);
        // Unlocking and locking again must end fully locked and raise no further box.
        board->UnLockBoard();
        board->LockBoard();
        QVERIFY(allSquaresEnabled(*surface, false));
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
    }

    // --- copies, squares, lookups, dump, locking

    void copiesShareNothingAndAreNotFirstMove()
    {
        // Copies carry no window or picture set, build new squares and pieces with the same
        // numbers and names, leave pictures empty and clear IsFirstMove.
        auto board = newInitialisedBoard();
        QVERIFY(board);
        const auto copy = board->CloneGameBoard();
        QVERIFY(copy);
        QVERIFY(!copy->GameForm());
        QVERIFY(!copy->Images());
        QSet<GamePiece*> sourcePieces;
        for (const auto& sq : board->Squares())
            sourcePieces.insert(sq->Piece().get());
        QSet<GamePiece*> copyPieces;
        for (int k = 0; k < 64; ++k) {
            const auto a = board->Squares()[k];
            const auto b = copy->Squares()[k];
            QVERIFY(a != b);
            QVERIFY(!sourcePieces.contains(b->Piece().get()));
            copyPieces.insert(b->Piece().get());
            QCOMPARE(b->Index(), k);
            QCOMPARE(b->HorizontalIndex(), a->HorizontalIndex());
            QCOMPARE(b->VerticalIndex(), a->VerticalIndex());
            QCOMPARE(b->Piece()->PieceType(), a->Piece()->PieceType());
            QCOMPARE(b->Piece()->PieceColor(), a->Piece()->PieceColor());
            QCOMPARE(b->Piece()->PieceName(), a->Piece()->PieceName());
            QVERIFY(b->Piece()->Image().isNull()); // a copy is never painted
            QVERIFY(!b->Piece()->IsFirstMove());
        }
        QCOMPARE(copyPieces.size(), 64);
        // Index 52 is e2. Emptying it on the copy must leave the source pawn and its flag
        // unchanged.
        copy->Squares()[52]->Piece()->SetPieceType(0);
        QCOMPARE(board->Squares()[52]->Piece()->PieceType(), 1);
        QVERIFY(board->Squares()[52]->Piece()->IsFirstMove());
    }

    // Index -1 matches no square, so the result is a plain copy.
    void cloneChangingASquare_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("e4 gets a white pawn") << 36;
        QTest::newRow("index -1: plain copy") << -1;
    }
    void cloneChangingASquare()
    {
        QFETCH(int, index);
        auto board = newInitialisedBoard();
        QVERIFY(board);
        // The dump without its first line; the rest must be the same after the copy is made.
        const QString before = PrintGameBoard(board).section("\r\n", 1);
        auto changed = std::make_shared<GameSquare>();
        changed->SetIndex(index);
        changed->SetHorizontalIndex(5);
        changed->SetVerticalIndex(4);
        const auto pawn = changed->Piece();
        pawn->SetPieceType(1);
        pawn->SetPieceColor(1);
        pawn->SetPieceName("Pawn");
        pawn->SetIsFirstMove(true);

        const auto copy = board->CloneGameBoardChangingASquare(changed);
        QVERIFY(copy);
        QCOMPARE(PrintGameBoard(board).section("\r\n", 1), before); // source unchanged
        QCOMPARE(changed->Piece(), pawn);
        for (int k = 0; k < 64; ++k) {
            const auto sq = copy->Squares()[k];
            // The copy takes the changed square's values but never its objects.
            QVERIFY(sq != changed && sq->Piece() != pawn);
            // Even the changed square's IsFirstMove, set true above, is not carried into the copy.
            QVERIFY(!sq->Piece()->IsFirstMove());
            if (k == index) {
                QCOMPARE(sq->Piece()->PieceType(), 1);
                QCOMPARE(sq->Piece()->PieceColor(), 1);
                QCOMPARE(sq->HorizontalIndex(), 5);
                QCOMPARE(sq->VerticalIndex(), 4);
            } else {
                QCOMPARE(sq->Piece()->PieceType(), board->Squares()[k]->Piece()->PieceType());
                QCOMPARE(sq->Piece()->PieceColor(), board->Squares()[k]->Piece()->PieceColor());
            }
        }
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void cloneChangingNoSquareReportsError()
    {
        auto board = newInitialisedBoard();
        QVERIFY(board);
        // A null square gives a null copy and one critical box with the number 91.
        QVERIFY(!board->CloneGameBoardChangingASquare(nullptr));
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(hvtest::Boxes::Last().startsWith("There was an error in GameBoard - CloneGameBoardChangingASquare: 91"));
    }

    // Squares() returns the board's own square objects in a separate list. Changing a piece
    // through it changes the board, but replacing a list entry does not.
    void squaresGetterIsLiveSetterCopies()
    {
        auto board = newInitialisedBoard();
        QVERIFY(board);
        auto squares = board->Squares();
        squares[36]->Piece()->SetPieceType(5);
        QCOMPARE(board->Squares()[36]->Piece()->PieceType(), 5);
        squares[0] = std::make_shared<GameSquare>();
        QVERIFY(board->Squares()[0] != squares[0]);
        QCOMPARE(board->Squares()[0]->Index(), 0);

        const auto source = newInitialisedBoard()->Squares();
        // SetSquares deep-copies: new squares and pieces with the same values and IsFirstMove
        // cleared.
        board->SetSquares(source);
        for (int k = 0; k < 64; ++k) {
            QVERIFY(board->Squares()[k] != source[k]);
            QVERIFY(board->Squares()[k]->Piece() != source[k]->Piece());
            QCOMPARE(board->Squares()[k]->Index(), k);
            QCOMPARE(board->Squares()[k]->Piece()->PieceType(), source[k]->Piece()->PieceType());
            QVERIFY(!board->Squares()[k]->Piece()->IsFirstMove());
        }

        // Too few squares: the box, and the board keeps its position whole.
        const auto kept = board->Squares();
        // A list of 63 squares is refused with a box, and the board keeps its previous square
        // objects.
        board->SetSquares(source.mid(0, 63));
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(hvtest::Boxes::Last().startsWith("There was an error in GameBoard - Squares: 9"));
        QCOMPARE(board->Squares(), kept);
    }

    // Files and ranks outside 1..8 give no square. With onCopy false the board passed is nullptr,
    // which makes the lookup use gGameBoard.
    void getGameSquare_data()
    {
        QTest::addColumn<int>("file");
        QTest::addColumn<int>("rank");
        QTest::addColumn<bool>("onCopy");
        QTest::addColumn<int>("index"); // -1: no square
        QTest::newRow("e4 of gGameBoard") << 5 << 4 << false << 36;
        QTest::newRow("e4 of a copy") << 5 << 4 << true << 36;
        QTest::newRow("file 0") << 0 << 4 << true << -1;
        QTest::newRow("file 9") << 9 << 1 << false << -1;
        QTest::newRow("rank 9") << 1 << 9 << false << -1;
    }
    void getGameSquare()
    {
        QFETCH(int, file);
        QFETCH(int, rank);
        QFETCH(bool, onCopy);
        QFETCH(int, index);
        gGameBoard = newInitialisedBoard();
        QVERIFY(gGameBoard);
        const auto board = onCopy ? gGameBoard->CloneGameBoard() : nullptr;
        const auto square = GetGameSquare(file, rank, board);
        if (index < 0) {
            QVERIFY(!square);
            return;
        }
        // The square must come from whichever board was searched.
        QCOMPARE(square, (board ? board : gGameBoard)->Squares()[index]);
    }

    void printGameBoardForm()
    {
        auto board = newInitialisedBoard();
        QVERIFY(board);
        const QString dump = PrintGameBoard(board);
        QCOMPARE(dump.count("\r\n"), 49);
        QVERIFY(dump.endsWith("\r\n\r\n\r\n"));
        const QStringList lines = dump.split("\r\n");
        QCOMPARE(lines.size(), 50); // the text after the last line break is empty
        QVERIFY(!lines[0].isEmpty());
        QCOMPARE(lines[1], QString("0\t1\t2\t3\t4\t5\t6\t7"));
        QCOMPARE(lines[2], QString("0\t0\t0\t0\t0\t0\t0\t0"));
        QCOMPARE(lines[3], QString("Rook\tKnight\tBishop\tQueen\tKing\tBishop\tKnight\tRook"));
        QCOMPARE(lines[4], QString("True\tTrue\tTrue\tTrue\tTrue\tTrue\tTrue\tTrue"));
        QVERIFY(lines[5].isEmpty() && lines[6].isEmpty());
        QCOMPARE(lines[13], QString("16\t17\t18\t19\t20\t21\t22\t23"));
        QCOMPARE(lines[14], QString("2\t2\t2\t2\t2\t2\t2\t2"));
        // The names of the eight empty squares: seven tabs between empty fields.
        QCOMPARE(lines[15], QString("\t\t\t\t\t\t\t"));
        QCOMPARE(lines[16], QString("False\tFalse\tFalse\tFalse\tFalse\tFalse\tFalse\tFalse"));
        QCOMPARE(lines[43], QString("56\t57\t58\t59\t60\t61\t62\t63"));
        QCOMPARE(lines[44], QString("1\t1\t1\t1\t1\t1\t1\t1"));
        QVERIFY(lines[47].isEmpty() && lines[48].isEmpty());

        // A null board gives an empty dump and a box with the number 91.
        QCOMPARE(PrintGameBoard(nullptr), QString());
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(hvtest::Boxes::Last().startsWith("There was an error in modChess - PrintGameBoard: 91"));
    }

    // Locking and unlocking act on the main window whatever board they are called on: a copy locks
    // it and a bare GameBoard() unlocks it. With hv::mainSurface null, both do nothing and raise
    // no box.
    void lockingActsOnTheMainWindow()
    {
        auto board = newInitialisedBoard();
        QVERIFY(board);
        const auto copy = board->CloneGameBoard();
        copy->LockBoard(); // a copy locks the main window just the same
        QVERIFY(allSquaresEnabled(*surface, false));
        GameBoard().UnLockBoard();
        QVERIFY(allSquaresEnabled(*surface, true));
        hv::mainSurface = nullptr;
        board->LockBoard(); // no window: nothing to do
        QVERIFY(allSquaresEnabled(*surface, true));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // --- the match

    void gameIdentifiersDiffer()
    {
        // Each Game gets its own identifier in GUID text form at construction.
        Game a, b;
        QVERIFY(hv::IsGUIDText(a.GameID()));
        QVERIFY(hv::IsGUIDText(b.GameID()));
        QVERIFY(a.GameID() != b.GameID());
    }

    // Team 1 sends gcNewGame with the given relay flag. With sounds on, sound 5 plays before the
    // send and sound 10 after. Team 0 sends nothing and plays only sound 5.
    void gameInit_data()
    {
        QTest::addColumn<int>("team");
        QTest::addColumn<bool>("soundsOn");
        QTest::addColumn<bool>("firewall");
        QTest::addColumn<QStringList>("expectedEvents");
        QTest::newRow("challenger, sounds on")
            << 1 << true << false << QStringList{"sound5", "send", "sound10"};
        QTest::newRow("challenger, relayed, sounds off") << 1 << false << true << QStringList{"send"};
        QTest::newRow("challenged, sounds on") << 0 << true << false << QStringList{"sound5"};
        QTest::newRow("challenged, sounds off") << 0 << false << false << QStringList{};
    }
    void gameInit()
    {
        QFETCH(int, team);
        QFETCH(bool, soundsOn);
        QFETCH(bool, firewall);
        QFETCH(QStringList, expectedEvents);
        gSoundsOn = soundsOn;
        const auto previous = showLockedBoard();
        QVERIFY(previous);
        gGame = std::make_shared<Game>();
        // The arguments are the black name, white name, two addresses, socket, window, team and
        // relay flag.
        gGame->Init("Black Player", "White Player", "10.0.0.2", "10.0.0.1", fakeSocket(), surface, team, firewall);

        QCOMPARE(events, expectedEvents);
        // Both dialogue lines, each after two line breaks.
        QCOMPARE(surface->dialogue.Text(), QString("\r\n\r\nInitializing game...\r\n\r\nInitializing Complete."));
        // A new board replaces the locked one and the window ends open for input.
        QVERIFY(gGameBoard && gGameBoard != previous && gGameBoard->HasSquares());
        QVERIFY(allSquaresEnabled(*surface, true));
        QCOMPARE(gGame->Team(), team);
        QCOMPARE(gGame->OpponentsTeam(), 1 - team);
        QCOMPARE(gGame->BlackName(), QString("Black Player"));
        QCOMPARE(gGame->WhiteName(), QString("White Player"));
        QCOMPARE(gGame->Connection(), fakeSocket());
        QCOMPARE(gGame->GameForm(), surface);
        if (team == 1) {
            QCOMPARE(sent.size(), 1);
            const SentCommand& c = sent.first();
            QCOMPARE(c.type, gcNewGame);
            QCOMPARE(c.socket, fakeSocket());
            QCOMPARE(c.firewall, firewall);
            QCOMPARE(c.gameID, gGame->GameID());
            QCOMPARE(c.parameter, QString());
            // Sent after the first line, before the new board exists.
            QCOMPARE(c.boardAtSend, previous.get());
            QCOMPARE(c.dialogueAtSend, QString("\r\n\r\nInitializing game..."));
        } else {
            QVERIFY(sent.isEmpty());
        }
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // The single-player set-up sends nothing in either case.
    void gameInitSinglePlayer_data()
    {
        QTest::addColumn<bool>("soundsOn");
        QTest::addColumn<QStringList>("expectedEvents");
        // Sound 10 follows the unlocking.
        QTest::newRow("sounds on") << true << QStringList{"sound5", "sound10 unlocked"};
        QTest::newRow("sounds off") << false << QStringList{};
    }
    void gameInitSinglePlayer()
    {
        QFETCH(bool, soundsOn);
        QFETCH(QStringList, expectedEvents);
        gSoundsOn = soundsOn;
        const auto previous = showLockedBoard();
        QVERIFY(previous);
        gGame = std::make_shared<Game>();
        // Team 1 here, so the opponent's team is 0.
        gGame->InitSinglePlayer("HVGameEngine", "Me", "", "", fakeSocket(), surface, 1);
        QCOMPARE(events, expectedEvents);
        QVERIFY(sent.isEmpty());
        QCOMPARE(surface->dialogue.Text(), QString("\r\n\r\nInitializing game...\r\n\r\nInitializing Complete."));
        QVERIFY(gGameBoard != previous && gGameBoard->HasSquares());
        QVERIFY(allSquaresEnabled(*surface, true));
        QCOMPARE(gGame->OpponentsTeam(), 0);
    }

    // Without a window, Init raises a box with the number 91 and stores the names. It plays no
    // sound, sends nothing, keeps the old board and leaves it locked.
    void gameInitStopsOnFailures()
    {
        // No window: the names stay, nothing else happens.
        gSoundsOn = true;
        const auto previous = showLockedBoard();
        QVERIFY(previous);
        gGame = std::make_shared<Game>();
        gGame->Init("B", "W", "", "", fakeSocket(), nullptr, 1, false);
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        QVERIFY(hvtest::Boxes::Last().startsWith("There was an error in Game - Init: 91"));
        QCOMPARE(gGame->BlackName(), QString("B"));
        QVERIFY(events.isEmpty());
        QVERIFY(sent.isEmpty());
        QCOMPARE(gGameBoard, previous);
        QVERIFY(allSquaresEnabled(*surface, false));

        // A board whose set-up fails is never opened for input.
        hvtest::Boxes::Clear();
        gSoundsOn = false;
        // With the black king's picture missing, board set-up fails. The new squareless board
        // still replaces gGameBoard, but the completion line is never written and the window stays
        // locked.
        surface->FillPieceImages({"BKing"});
        gGame = std::make_shared<Game>();
        gGame->Init("B", "W", "", "", fakeSocket(), surface, 0, false);
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        QVERIFY(hvtest::Boxes::Last().startsWith("There was an error in GameBoard - Init: 35601"));
        QVERIFY(gGameBoard != previous && !gGameBoard->HasSquares());
        QVERIFY(!surface->dialogue.Text().contains("Initializing Complete."));
        QVERIFY(allSquaresEnabled(*surface, false));
    }

    // When gGame is replaced during the first sound wait, the first set-up stops at that point.
    // Nothing is sent, the old board stays on screen and locked, and the dialogue is left empty.
    void setUpReplacedDuringItsWaitStops()
    {
        gSoundsOn = true;
        const auto previous = showLockedBoard();
        QVERIFY(previous);
        auto first = std::make_shared<Game>();
        gGame = first;
        std::shared_ptr<Game> second;
        // Captures by reference so that `second` stays alive after the wait returns.
        hv::SetWaitFunction(hv::WaitKind::Sound, [&](int) {
            if (!second) { // another match takes over during the first wait
                second = std::make_shared<Game>();
                gGame = second;
            }
        });
        first->Init("B", "W", "", "", fakeSocket(), surface, 1, false);
        QVERIFY(sent.isEmpty());
        QCOMPARE(gGameBoard, previous);
        QVERIFY(allSquaresEnabled(*surface, false));
        QCOMPARE(surface->dialogue.Text(), QString());
    }

    void releaseLocksTheBoard()
    {
        gGame = std::make_shared<Game>();
        gGame->Init("B", "W", "", "", fakeSocket(), surface, 1, false);
        QVERIFY(allSquaresEnabled(*surface, true));
        // This reference keeps the Game alive after ReleaseGame clears gGame, so the test can see
        // that its connection was dropped.
        const std::shared_ptr<Game> held = gGame; // a waiting handler's own reference
        hv::ReleaseGame();
        QVERIFY(!gGame);
        QVERIFY(!held->Connection());
        QVERIFY(allSquaresEnabled(*surface, false));

        // With no board at all, releasing still shuts off input.
        GameBoard().UnLockBoard();
        gGameBoard.reset();
        hv::ReleaseGame();
        QVERIFY(allSquaresEnabled(*surface, false));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // --- clocks

    void displayTime_data()
    {
        QTest::addColumn<bool>("moveClock");
        QTest::addColumn<qint64>("startedAgoMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("move, 65 s") << true << qint64(65'000) << "Move: 00:01:05";
        QTest::newRow("move, 25 h") << true << qint64(25 * 3600'000LL) << "Move: 01:00:00";
        QTest::newRow("game, new") << false << qint64(0) << "Game: 00:00:00";
        QTest::newRow("game, 23:59:59") << false << qint64(86'399'000) << "Game: 23:59:59";
        QTest::newRow("game, 24 h") << false << qint64(86'400'000) << "Game: 00:00:00";
    }
    void displayTime()
    {
        QFETCH(bool, moveClock);
        QFETCH(qint64, startedAgoMs);
        QFETCH(QString, text);
        if (moveClock) {
            MoveTimer clock;
            // The clock's start is set that many milliseconds before now.
            clock.SetStartedAgo(startedAgoMs);
            clock.DisplayTime(surface);
            QCOMPARE(surface->moveClock, text);
        } else {
            GameTimer clock;
            clock.SetStartedAgo(startedAgoMs);
            clock.DisplayTime(surface);
            QCOMPARE(surface->gameClock, text);
        }
        MoveTimer().DisplayTime(nullptr); // no window: nothing shown, no failure
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // --- commands received during a set-up

    void commandsDuringSetUpRunAfterItInOrder()
    {
        QStringList handled;
        auto handler = [&](const QString& name) {
            // `name` is copied because the returned closure outlives this call. Each entry records
            // whether the window was already open, which tells if the command ran after the set-up
            // or during it.
            return [&, name] {
                handled << name + (allSquaresEnabled(*surface, true) ? " after set-up" : " during set-up");
                if (name == "A") // a command arriving while A is handled waits for A
                    hv::GameCommandQueue::Submit([&] { handled << "C"; });
                // The queue must report busy while a handler runs.
                QVERIFY(hv::GameCommandQueue::IsBusy());
            };
        };
        // One command arrives through the event loop during the first dialogue
        // write, one during the wait of sound 5.
        gSoundsOn = true;
        // Queues A while sound 5's wait is running.
        hv::SetWaitFunction(hv::WaitKind::Sound, [&](int) {
            if (gSound().LastStarted() == 5)
                hv::GameCommandQueue::Submit(handler("A"));
        });
        QTimer::singleShot(0, [&] { hv::GameCommandQueue::Submit(handler("B")); });
        QVERIFY(showLockedBoard());
        gGame = std::make_shared<Game>();
        gGame->Init("B", "W", "", "", fakeSocket(), surface, 1, false);
        // A and B both ran after the set-up, in order. C was submitted while A ran and was queued
        // behind the already-pending B.
        QCOMPARE(handled, QStringList({"A after set-up", "B after set-up", "C"}));
        QVERIFY(!hv::GameCommandQueue::IsBusy());
        // The queue ends idle and empty.
        QCOMPARE(hv::GameCommandQueue::PendingCount(), 0);

        // Nothing busy: a command is handled at once.
        hv::GameCommandQueue::Submit([&] { handled << "D"; });
        // With nothing busy, the handler has already run when Submit returns.
        QCOMPARE(handled.last(), QString("D"));
    }
};

HV_TEST_MAIN(TestBoard)
#include "test_board.moc"
