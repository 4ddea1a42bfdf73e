#include "ReceivedMoveCheck.h"

#include "MatchTurn.h"

#include "Game.h"
#include "GameBoard.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "modChess.h"
#include "modChessRules.h"

#include <QStringList>

namespace {

std::optional<int> squareIndex(const QString& text)
{
    if (text.isEmpty() || text.size() > 2)
        return std::nullopt;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const int value = text.toInt();
    if (value < 0 || value > 63)
        return std::nullopt;
    return value;
}

// Everything the rules may set while they look at a move, put back afterwards.
class RuleStateKeeper {
public:
    RuleStateKeeper()
        : m_flags{gCastleWhiteQueenSide, gCastleWhiteKingSide, gCastleBlackQueenSide, gCastleBlackKingSide}
    {
    }
    ~RuleStateKeeper()
    {
        gCastleWhiteQueenSide = m_flags[0];
        gCastleWhiteKingSide = m_flags[1];
        gCastleBlackQueenSide = m_flags[2];
        gCastleBlackKingSide = m_flags[3];
    }

private:
    bool m_flags[4];
};

// A copy of the board on screen that keeps every piece's first-move flag (a
// pawn's double step and castling depend on it).
std::shared_ptr<GameBoard> faithfulCopy(const std::shared_ptr<GameBoard>& board)
{
    std::shared_ptr<GameBoard> copy = board->CloneGameBoard();
    if (!copy || !copy->HasSquares())
        return nullptr;
    const auto original = board->Squares();
    const auto copied = copy->Squares();
    for (int i = 0; i < GameBoard::kSquareCount; ++i)
        copied.at(i)->Piece()->SetIsFirstMove(original.at(i)->Piece()->IsFirstMove());
    return copy;
}

// The legal targets ("file,rank") of the opponent's piece on `from` of the
// copy; `proposed` (a square of the copy) lets the king's castling be offered.
QStringList opponentTargets(const std::shared_ptr<GameBoard>& copy, int from,
                            const std::shared_ptr<GameSquare>& proposed)
{
    const auto square = copy->Squares().at(from);
    const auto piece = square->Piece();
    if (piece->PieceType() == hv::piece::King)
        piece->CalculateAllValidMovesForOpponentsKing(square, copy, proposed);
    else
        piece->CalculateAllValidMovesForOpponentsPiece(square, copy, proposed);
    return piece->AllValidMoves();
}

bool isTarget(const QStringList& targets, const GameSquare& to)
{
    return targets.contains(MoveTargetText(to.HorizontalIndex(), to.VerticalIndex()));
}

bool sameMove(const hv::SquarePair& a, const hv::SquarePair& b) { return a.from == b.from && a.to == b.to; }

// One of the two castlings of that colour (1 White, 0 Black): king's move,
// then rook's move.
bool isCastlingOf(int colour, const hv::CastlingMoves& castling)
{
    static const hv::CastlingMoves white[] = {{{60, 62}, {63, 61}}, {{60, 58}, {56, 59}}};
    static const hv::CastlingMoves black[] = {{{4, 6}, {7, 5}}, {{4, 2}, {0, 3}}};
    for (const hv::CastlingMoves& c : colour == 1 ? white : black)
        if (sameMove(c.king, castling.king) && sameMove(c.rook, castling.rook))
            return true;
    return false;
}

// The board and match the checks need; none when there is no match or board.
std::shared_ptr<GameBoard> boardToCheck()
{
    const std::shared_ptr<GameBoard> board = gGameBoard;
    if (!gGame || !board || !board->HasSquares())
        return nullptr;
    return board;
}

} // namespace

namespace hv {

std::optional<SquarePair> parseMoveText(const QString& text)
{
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    const auto from = squareIndex(text.left(comma));
    const auto to = squareIndex(text.mid(comma + 1));
    if (!from || !to)
        return std::nullopt;
    return SquarePair{*from, *to};
}

std::optional<CastlingMoves> parseCastlingText(const QString& text)
{
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return std::nullopt;
    const auto king = parseMoveText(text.left(dash));
    const auto rook = parseMoveText(text.mid(dash + 1));
    if (!king || !rook)
        return std::nullopt;
    return CastlingMoves{*king, *rook};
}

bool isLegalOpponentMove(const SquarePair& move)
{
    const std::shared_ptr<GameBoard> board = boardToCheck();
    if (!board || move.from == move.to)
        return false;
    const auto squares = board->Squares();
    const auto mover = squares.at(move.from)->Piece();
    if (mover->PieceType() < hv::piece::Pawn || mover->PieceType() > hv::piece::King
        || mover->PieceColor() != gGame->OpponentsTeam())
        return false;
    RuleStateKeeper keep;
    const std::shared_ptr<GameBoard> copy = faithfulCopy(board);
    if (!copy)
        return false;
    // No proposed square: the king's castling targets are not offered.
    return isTarget(opponentTargets(copy, move.from, nullptr), *copy->Squares().at(move.to));
}

bool isLegalOpponentCastling(const CastlingMoves& castling)
{
    const std::shared_ptr<GameBoard> board = boardToCheck();
    if (!board || !isCastlingOf(gGame->OpponentsTeam(), castling))
        return false;
    const auto king = board->Squares().at(castling.king.from)->Piece();
    if (king->PieceType() != hv::piece::King || king->PieceColor() != gGame->OpponentsTeam())
        return false;
    RuleStateKeeper keep;
    // The local king's check does not bar the opponent's castling; the
    // opponent's own king is tested where it stands and on its way.
    const hv::MatchTurn::CheckSetAside aside;
    const std::shared_ptr<GameBoard> copy = faithfulCopy(board);
    if (!copy)
        return false;
    const auto landing = copy->Squares().at(castling.king.to);
    if (isTarget(opponentTargets(copy, castling.king.from, landing), *landing))
        return true;
    // Other clients may castle across an attacked square; their castling is
    // played as they play it, or the two boards would part.
    return hv::castlingAllowedToPeer(gGame->OpponentsTeam(), castling.king.to, copy);
}

} // namespace hv

namespace {

// Whether a piece of the opponent attacks the user's king where it stands.
bool myKingAttacked(const std::shared_ptr<GameBoard>& board)
{
    const auto squares = board->Squares();
    for (const auto& square : squares)
        if (PutsMyKingInCheck_FromWhereItIs(square, board))
            return true;
    return false;
}

} // namespace

bool hv::kingClaimHolds(KingClaim claim)
{
    const std::shared_ptr<GameBoard> board = boardToCheck();
    if (!board)
        return false;
    // The rules fill the pieces' target lists and may touch the castle flags;
    // what the user's next drop reads is put back.
    RuleStateKeeper keep;
    const bool attacked = myKingAttacked(board);
    switch (claim) {
    case KingClaim::Check:
        return attacked;
    case KingClaim::CheckMate: {
        const std::shared_ptr<GameSquare> king = GetMyKingGameSquare();
        return attacked && king && PutsMyKingInCheckMate_FromWhereItIs(king);
    }
    case KingClaim::StaleMate:
        return !attacked && PutsMyKingInStaleMate();
    }
    return false;
}
