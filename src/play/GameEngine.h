#pragma once
// The computer opponent: the legal moves of a side, the engine's move choice,
// and the end of a match when the engine has no move to play. Which accounts
// are engines: EngineAccounts.h (server).
#include "EngineAccounts.h"

#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <optional>

namespace hv {
// The legal moves of the side of colour viTeamColor on gGameBoard as move
// texts "from,to" (square indices): the pieces other than the king by
// ascending square, each in the order of its target list, then the king's.
// The current match's Team uses CalculateAllValidMoves and
// CalculateAllValidMovesForMyKing, its OpponentsTeam the opponent's
// calculations. Empty without a current match or board.
QStringList CalculateCandidateMoves(int viTeamColor);
} // namespace hv

// The engine's move for the side of colour Team (0 Black, 1 White) on
// gGameBoard, chosen among Moves (that side's legal moves, CalculateCandidateMoves):
//  - PlayerID not one of the two playing accounts: the empty text, and no
//    query is made;
//  - else a move recorded on the main server for this exact position, drawn
//    uniformly among the recorded moves that are among Moves (a recorded move
//    that is not legal here is ignored);
//  - else the best-rated candidate, drawn uniformly among equal best scores:
//    +5 for taking a queen with another piece, +3 for taking a piece of a
//    higher type code, -2 for a move back towards the mover's own side unless
//    the piece already stands beyond the other king's rank.
// The empty text when Moves is empty and nothing legal is recorded, when the
// match or the board on screen is replaced while the call processes events,
// and after a failure (error box).
QString GetHighestRatedGameMove(const QStringList& Moves, const QString& PlayerID, int Team);

namespace hv {
// The one-move score that GetHighestRatedGameMove gives a move text "from,to"
// for the side of colour Team on gGameBoard (-2 to 8); no value for a text
// that is not two square indices or without a board.
std::optional<int> RateGameMove(const QString& vsMove, int Team);

// The generator of the engine's draws: seeded once from the clock and the
// system; tests fix the sequence with SetEngineRandomSeed.
QRandomGenerator& EngineRandom();
void SetEngineRandomSeed(quint32 seed);

// How a match goes on when a playing engine has no move for the side of
// colour viTeam (GetHighestRatedGameMove gave the empty text). The match ends
// instead of waiting for a move that never comes:
//  - no legal move (vCandidates empty) and that side's king attacked:
//    checkmate by the other side (result 0 or 1, picCheckMate shown);
//  - no legal move and the king not attacked: stalemate (2, picStaleMate);
//  - legal moves but no choice (a failure): that side concedes (3 White, 4 Black).
// The result row is written, the board locked, both clocks stopped, the
// user's status set back to "Online", and the match released. The turn and
// its indicators are the caller's to put away. Nothing without a current match.
void EndMatchWithoutEngineMove(const QStringList& vCandidates, int viTeam);
} // namespace hv
