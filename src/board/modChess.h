#pragma once
// Board lookups, the board dump, position texts, and the board's program-wide
// state.
#include <QString>
#include <memory>

class GameBoard;
class GameSquare;

// The board on screen; replaced by a fresh one at every match set-up, at
// start-up and when the opponent concedes.
extern std::shared_ptr<GameBoard> gGameBoard;

// The castling-pending flags, one per castling. Set by the king's move
// generation while a local move is validated; cleared by the move that
// castles and by board set-up.
extern bool gCastleWhiteQueenSide;
extern bool gCastleWhiteKingSide;
extern bool gCastleBlackQueenSide;
extern bool gCastleBlackKingSide;

// The board's own square with file H and rank V (1..8), on Board or, when
// Board is empty, on gGameBoard; empty when there is none (H or V outside
// 1..8, no board, or a board that holds no squares).
std::shared_ptr<GameSquare> GetGameSquare(int H, int V, const std::shared_ptr<GameBoard>& Board = nullptr);

// The debug-log dump of a position: the local date and time, then per row of
// eight squares four tab-separated lines (indices, colours, names, first-move
// flags as True/False) and two empty lines; CR LF line ends, 49 in all.
// Writes nothing itself. The empty text (after the error box) for an empty Board.
QString PrintGameBoard(const std::shared_ptr<GameBoard>& Board);

// The position text of a square: GetPosition_Alpha(4, 5) is "(E,4)"; the empty
// text for a letter index outside 1..8. Callers pass the square's
// VerticalIndex as the number and its HorizontalIndex as the letter index.
QString GetPosition_Alpha(int viNumber, int viLetterIndex);

// The move target text of a square's coordinates: e4 (5, 4) is "5,4".
QString MoveTargetText(int H, int V);
