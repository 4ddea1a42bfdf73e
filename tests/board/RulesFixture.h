#pragma once
// Test positions for the rules: a match with a chosen Team, boards laid out
// from a compact piece list or from FEN-like board text, a test-side move
// applier and a perft counter over the system's own calculations.
#include <QString>
#include <QStringList>
#include <memory>

class FakeSurface;
class GameBoard;
class GameSquare;

namespace rulestest {

// The starting position as FromFen reads it.
inline const QString kStartFen = QStringLiteral("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq");

// Starts a match in which the local player has colour `team` (1 White,
// 0 Black): gGame with that Team, sounds off, gInCheck false.
void StartMatch(FakeSurface& surface, int team);

// "e4" -> 36 (index 0 is a8, 63 is h1).
int IndexOf(const QString& square);

// A board from a list of pieces such as "Wk e1, Wr h1, Bk e8": colour W/B,
// piece k q r b n p, square. IsFirstMove is True for pawns on their starting
// rank and for kings and rooks on their starting squares; a '*' after the
// piece letter ("Wr* h1") marks a piece that has moved.
std::shared_ptr<GameBoard> Layout(const QString& pieces);

// A board from FEN board text with the side and castling fields
// ("r3k2r/8/8/8/8/8/8/R3K2R w KQkq"); pawns on their starting rank have not
// moved, kings and rooks only as the castling field says.
std::shared_ptr<GameBoard> FromFen(const QString& fen, int* sideToMove = nullptr);

// The board's own square at "e4".
std::shared_ptr<GameSquare> At(const std::shared_ptr<GameBoard>& board, const QString& square);

// Makes `board` the board on screen.
void Show(const std::shared_ptr<GameBoard>& board);

// A copy of the board that keeps the pieces' IsFirstMove flags (the board's
// own copies clear them).
std::shared_ptr<GameBoard> CopyKeepingFlags(const std::shared_ptr<GameBoard>& board);

// The position after moving the piece on index `from` to `to` on a copy:
// the mover loses IsFirstMove, a pawn reaching the last rank becomes a queen,
// a king moving two files takes its rook along.
std::shared_ptr<GameBoard> Apply(const std::shared_ptr<GameBoard>& board, int from, int to);

// The legal moves (from, to) of the side of `colour`, collected through the
// system's calculations: CalculateAllValidMoves / CalculateAllValidMovesForMyKing
// for gGame's Team, the ForOpponents ones for the other side; castling through
// the king's calculation with the landing square proposed.
QList<QPair<int, int>> SystemMoves(const std::shared_ptr<GameBoard>& board, int colour);

// Leaf positions at `depth` plies, side `colour` to move, by SystemMoves.
qint64 SystemPerft(const std::shared_ptr<GameBoard>& board, int colour, int depth);

// The same count by an independent simple generator (no en passant, pawns
// promote to queens only, castling by the usual rules).
qint64 ReferencePerft(const QString& fen, int depth);

} // namespace rulestest
