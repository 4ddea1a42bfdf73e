#pragma once
// Shared working parts of the rules (attack tests, move generation, legal-move
// calculation, checkmate and stalemate). Not for use outside src/board.
//
// A rule procedure traps the failures of its own body: the helpers below
// throw hv::ProcedureError, and the procedure catches it, shows the standard
// error box under its own name and returns what it held at that moment.
#include "ErrorBox.h"

#include <QString>
#include <memory>

class GameBoard;
class GamePiece;
class GameSquare;

namespace hv::board::rules {

// (file, rank) steps. The order is the order in which moves are listed and
// attack lines are traced.
inline constexpr int kRookRays[4][2] = {{+1, 0}, {-1, 0}, {0, -1}, {0, +1}};
inline constexpr int kBishopRays[4][2] = {{+1, +1}, {-1, +1}, {-1, -1}, {+1, -1}};
inline constexpr int kKnightJumps[8][2] = {{-1, -2}, {+1, -2}, {+1, +2}, {-1, +2},
                                           {+2, -1}, {+2, +1}, {-2, -1}, {-2, +1}};

// The current match's Team / OpponentsTeam; fails without a current match.
int Team();
int OpponentsTeam();

// GetGameSquare that fails when the board has no square with those coordinates.
std::shared_ptr<GameSquare> LookUp(int h, int v, const std::shared_ptr<GameBoard>& board);

// A board's square by Index; fails on a missing board or square.
std::shared_ptr<GameSquare> SquareAt(const std::shared_ptr<GameBoard>& board, int index);

// A stand-alone square with the given Index and coordinates, holding piece.
std::shared_ptr<GameSquare> NewSquare(int index, int h, int v, std::shared_ptr<GamePiece> piece);
// The piece of an empty square: type 0, colour 2, the empty name, no picture.
std::shared_ptr<GamePiece> EmptyPiece();
// A new piece with the type, colour, name, picture and first-move flag of source.
std::shared_ptr<GamePiece> CopyOf(const GamePiece& source);

// The attack test of a piece type (4 Rook, 2 Knight, 3 Bishop, 5 Queen,
// 1 Pawn), My or Opponents form. Other types attack nothing: false.
bool AttackTest(int pieceType, bool myTest, int viKingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
                const std::shared_ptr<GameSquare>& voVacatedSquare,
                const std::shared_ptr<GameSquare>& voOccupiedSquare, const std::shared_ptr<GameBoard>& voGameBoard);

// Whether any rook, knight, bishop, queen or pawn of the colour other than
// kingColor on board attacks the king of kingColor, with the trial move given
// by the two overlay squares (Index -1: none). Kings are not attackers.
// Reads no match state.
bool KingAttacked(int kingColor, const std::shared_ptr<GameSquare>& vacated,
                  const std::shared_ptr<GameSquare>& occupied, const std::shared_ptr<GameBoard>& board);

} // namespace hv::board::rules
