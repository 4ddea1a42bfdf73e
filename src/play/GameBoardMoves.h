#pragma once
// The move operations of the board on screen: carry out one move on the board
// and the window (move-list line, log records, capture statistics, promotion,
// the castling rook, the move count), then decide check, checkmate or
// stalemate, and at the end of a match upload the result, lock the board,
// stop the clocks and set the user's status back to "Online".
//
// They belong to GameBoard; they live here, as free functions taking the
// board, because they need the match result record and the main server,
// which the board library does not link. Every caller passes gGameBoard and a
// move whose two squares are that board's own squares.
//
// A move copies values between the pieces of the squares; it never replaces a
// square's piece object.
//
// The operations run under the game-command busy guard: a command that
// arrives while one runs (sounds, dialogue lines and database retries process
// events) is handled after it. How the match ended is read afterwards from
// CurrentMatchEnding() (MatchEnd.h).
#include <QString>
#include <memory>

class GameBoard;
class GameMove;
class GameSquare;

// None of them hands the turn over (gMyTurn, the your-move picture): that is
// the caller's (the match's turn, or the self-play).
//
// Every move of a network match: the local player's (vTeam = Team) and the
// opponent's replayed move (vTeam = the mover's colour). Only the local
// player's move is tested for check, checkmate and stalemate and answered
// with a command to the opponent; a replayed move leaves that to the mover's
// client, which tells this one.
void MovePiece(std::shared_ptr<GameBoard> board, GameMove& voGameMove, int vTeam);
// The human's move against the engine (and White's in the self-play).
void MovePiece_SinglePlayer(std::shared_ptr<GameBoard> board, GameMove& voGameMove, int vTeam);
// The engine's reply (and Black's in the self-play); tests the local king.
void MovePiece_GameEngine(std::shared_ptr<GameBoard> board, GameMove& voGameMove, int vTeam);

namespace hv {
// The last move that one of the operations judged put the other side's king
// in check (a checkmate included); false after a replayed move.
bool LastMoveGaveCheck();

// The move-list line of a move from one square to another as the squares
// stand before it: "W-Pa (E,2) to  (E,4)", "B-Kn (G,8) tk Pa (F,6)". The side
// prefix comes from vTeam (0 "B-", 1 "W-"); the empty text for another vTeam.
QString MoveListLine(GameSquare& from, GameSquare& to, int vTeam);
} // namespace hv
