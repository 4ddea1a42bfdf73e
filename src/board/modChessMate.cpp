// Checkmate and stalemate tests of modChess.
//
// Checkmate is decided by the rules of the game: the examined king is in
// check and its side has no legal move, neither with the king nor with any
// other piece. Squares that a piece of the checking side could merely move to
// (a pawn's step forward, for one) do not take an escape square from the king:
// only the king's own legal-move calculation, which tests every step against
// the attacks of the other side, decides where the king can go.
#include "ErrorTrap.h"
#include "GameBoard.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "RulesSupport.h"
#include "modChess.h"
#include "modChessRules.h"

using namespace hv::board::rules;

namespace {
const QString kModChess = QStringLiteral("modChess");

// Which side a test examines: the opponent's (the local player has just moved)
// or the local player's (the engine has just moved).
struct Side {
    bool opponents;

    int examinedColour() const { return opponents ? OpponentsTeam() : Team(); }
    int otherColour() const { return opponents ? Team() : OpponentsTeam(); }

    void calculatePiece(GamePiece& piece, const std::shared_ptr<GameSquare>& square,
                        const std::shared_ptr<GameBoard>& board) const
    {
        if (opponents)
            piece.CalculateAllValidMovesForOpponentsPiece(square, board);
        else
            piece.CalculateAllValidMoves(square, board);
    }

    void calculateKing(GamePiece& king, const std::shared_ptr<GameSquare>& square,
                       const std::shared_ptr<GameBoard>& board) const
    {
        if (opponents)
            king.CalculateAllValidMovesForOpponentsKing(square, board);
        else
            king.CalculateAllValidMovesForMyKing(square, board);
    }

    std::shared_ptr<GameSquare> king() const
    {
        return opponents ? GetOpponentsKingGameSquare() : GetMyKingGameSquare();
    }

    bool checks(const std::shared_ptr<GameSquare>& square, const std::shared_ptr<GameBoard>& board) const
    {
        return opponents ? PutsOpponentsKingInCheck(square, board) : PutsMyKingInCheck_FromWhereItIs(square, board);
    }
};

std::shared_ptr<GameBoard> boardOnScreen()
{
    std::shared_ptr<GameBoard> board = gGameBoard;
    if (!board)
        hv::ThrowNotSet();
    return board;
}

// The legal targets of every non-king piece of the examined side, squares 0 to
// 63 in order; counts those pieces.
QStringList pieceMoves(const Side& side, const std::shared_ptr<GameBoard>& board, int& pieceCount)
{
    const int colour = side.examinedColour();
    QStringList moves;
    pieceCount = 0;
    for (int i = 0; i < GameBoard::kSquareCount; ++i) {
        const auto square = SquareAt(board, i);
        const auto piece = square->Piece();
        if (piece->PieceColor() != colour || piece->PieceType() == hv::piece::King)
            continue;
        ++pieceCount;
        side.calculatePiece(*piece, square, board);
        moves << piece->AllValidMoves();
    }
    return moves;
}

// The legal targets of the examined king; fails when it has no king.
QStringList kingMoves(const Side& side, const std::shared_ptr<GameBoard>& board)
{
    const auto found = side.king();
    if (!found)
        hv::ThrowNotSet();
    const auto square = SquareAt(board, found->Index());
    const auto king = square->Piece();
    side.calculateKing(*king, square, board);
    return king->AllValidMoves();
}

bool checkmate(const Side& side, const QString& procedure, const std::shared_ptr<GameSquare>& voAttackerSquare)
{
    return hv::RunTrapped(kModChess, procedure, [&] {
        if (!voAttackerSquare)
            hv::ThrowNotSet();
        const auto board = boardOnScreen();
        side.examinedColour(); // fails without a current match

        bool inCheck = false;
        for (int i = 0; i < GameBoard::kSquareCount && !inCheck; ++i)
            inCheck = side.checks(SquareAt(board, i), board);

        int pieces = 0;
        const QStringList oppMoves = pieceMoves(side, board, pieces);
        const QStringList king = kingMoves(side, board);
        return inCheck && oppMoves.isEmpty() && king.isEmpty();
    });
}

bool stalemate(const Side& side, const QString& procedure)
{
    return hv::RunTrapped(kModChess, procedure, [&] {
        const auto board = boardOnScreen();
        const int other = side.otherColour();
        int otherCount = 0;
        for (int i = 0; i < GameBoard::kSquareCount; ++i) {
            const auto piece = SquareAt(board, i)->Piece();
            if (piece->PieceColor() == other && piece->PieceType() != hv::piece::King)
                ++otherCount;
        }
        int examinedCount = 0;
        const QStringList oppMoves = pieceMoves(side, board, examinedCount);
        const QStringList king = kingMoves(side, board);
        return (oppMoves.isEmpty() && king.isEmpty()) || (otherCount == 0 && examinedCount == 0);
    });
}
} // namespace

bool PutsOpponentsKingInCheckMate_FromWhereItIs(const std::shared_ptr<GameSquare>& voAttackerSquare)
{
    return checkmate(Side{true}, QStringLiteral("PutsOpponentsKingInCheckMate_FromWhereItIs"), voAttackerSquare);
}

bool PutsMyKingInCheckMate_FromWhereItIs(const std::shared_ptr<GameSquare>& voAttackerSquare)
{
    return checkmate(Side{false}, QStringLiteral("PutsMyKingInCheckMate_FromWhereItIs"), voAttackerSquare);
}

bool PutsOpponentsKingInStaleMate() { return stalemate(Side{true}, QStringLiteral("PutsOpponentsKingInStaleMate")); }

bool PutsMyKingInStaleMate() { return stalemate(Side{false}, QStringLiteral("PutsMyKingInStaleMate")); }
