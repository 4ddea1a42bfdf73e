#pragma once
// The rules of modChess: attack tests, king lookup, check detection, and the
// checkmate and stalemate tests. All of them need a current match (gGame):
// the local player's pieces have gGame's Team, the opponent's its
// OpponentsTeam. None waits or processes events.
#include <memory>

class GameBoard;
class GameSquare;

// --- Attack tests. Does the piece standing on voAttackerSquare (a rook,
// bishop, queen, knight or pawn, as the test's name says) attack the king of
// colour viKingColor? The lines are traced on voGameBoard (none: gGameBoard)
// with a trial move laid over it: wherever a probed square has the Index of
// voVacatedSquare (the move's origin, holding an empty piece) or of
// voOccupiedSquare (its destination, holding a copy of the moving piece), that
// square is read instead. Both with Index -1: no trial move.
// The My tests answer false when the trial move lands on the attacker's square
// with a piece of gGame.Team (the move takes the attacker). The pawn tests take
// the pawn's direction from the colour of the piece on voAttackerSquare.
// A failure shows the error box and answers what the test held then.
bool RookPutsMyKingInCheck(int viKingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
                           const std::shared_ptr<GameSquare>& voVacatedSquare,
                           const std::shared_ptr<GameSquare>& voOccupiedSquare,
                           const std::shared_ptr<GameBoard>& voGameBoard = nullptr);
bool RookPutsOpponentsKingInCheck(int viKingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
                                  const std::shared_ptr<GameSquare>& voVacatedSquare,
                                  const std::shared_ptr<GameSquare>& voOccupiedSquare,
                                  const std::shared_ptr<GameBoard>& voGameBoard = nullptr);
bool BishopPutsMyKingInCheck(int viKingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
                             const std::shared_ptr<GameSquare>& voVacatedSquare,
                             const std::shared_ptr<GameSquare>& voOccupiedSquare,
                             const std::shared_ptr<GameBoard>& voGameBoard = nullptr);
bool BishopPutsOpponentsKingInCheck(int viKingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
                                    const std::shared_ptr<GameSquare>& voVacatedSquare,
                                    const std::shared_ptr<GameSquare>& voOccupiedSquare,
                                    const std::shared_ptr<GameBoard>& voGameBoard = nullptr);
bool QueenPutsMyKingInCheck(int viKingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
                            const std::shared_ptr<GameSquare>& voVacatedSquare,
                            const std::shared_ptr<GameSquare>& voOccupiedSquare,
                            const std::shared_ptr<GameBoard>& voGameBoard = nullptr);
bool QueenPutsOpponentsKingInCheck(int viKingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
                                   const std::shared_ptr<GameSquare>& voVacatedSquare,
                                   const std::shared_ptr<GameSquare>& voOccupiedSquare,
                                   const std::shared_ptr<GameBoard>& voGameBoard = nullptr);
bool KnightPutsMyKingInCheck(int viKingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
                             const std::shared_ptr<GameSquare>& voVacatedSquare,
                             const std::shared_ptr<GameSquare>& voOccupiedSquare,
                             const std::shared_ptr<GameBoard>& voGameBoard = nullptr);
bool KnightPutsOpponentsKingInCheck(int viKingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
                                    const std::shared_ptr<GameSquare>& voVacatedSquare,
                                    const std::shared_ptr<GameSquare>& voOccupiedSquare,
                                    const std::shared_ptr<GameBoard>& voGameBoard = nullptr);
bool PawnPutsMyKingInCheck(int viKingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
                           const std::shared_ptr<GameSquare>& voVacatedSquare,
                           const std::shared_ptr<GameSquare>& voOccupiedSquare,
                           const std::shared_ptr<GameBoard>& voGameBoard = nullptr);
bool PawnPutsOpponentsKingInCheck(int viKingColor, const std::shared_ptr<GameSquare>& voAttackerSquare,
                                  const std::shared_ptr<GameSquare>& voVacatedSquare,
                                  const std::shared_ptr<GameSquare>& voOccupiedSquare,
                                  const std::shared_ptr<GameBoard>& voGameBoard = nullptr);

// --- King lookup on gGameBoard: the first square in index order holding the
// opponent's / the local player's king; none when there is none.
std::shared_ptr<GameSquare> GetOpponentsKingGameSquare();
std::shared_ptr<GameSquare> GetMyKingGameSquare();

// --- Check detection where the pieces stand (no trial move), lines on
// voGameBoard (none: gGameBoard). PutsOpponentsKingInCheck: the piece on
// voAttackerSquare is the local player's and attacks the opponent's king.
// PutsMyKingInCheck_FromWhereItIs: it is the opponent's and attacks the local
// player's king. A king or an empty square attacks nothing.
bool PutsOpponentsKingInCheck(const std::shared_ptr<GameSquare>& voAttackerSquare,
                              const std::shared_ptr<GameBoard>& voGameBoard = nullptr);
bool PutsMyKingInCheck_FromWhereItIs(const std::shared_ptr<GameSquare>& voAttackerSquare,
                                     const std::shared_ptr<GameBoard>& voGameBoard = nullptr);

// --- Checkmate: the examined king (the opponent's / the local player's) is
// in check on gGameBoard and its side has no legal move at all, neither of the
// king nor of any other piece. voAttackerSquare is the square the checking
// move ended on (gGameBoard's own square). Every piece of the side in check
// gets a fresh target list (and log records). False after an error.
bool PutsOpponentsKingInCheckMate_FromWhereItIs(const std::shared_ptr<GameSquare>& voAttackerSquare);
bool PutsMyKingInCheckMate_FromWhereItIs(const std::shared_ptr<GameSquare>& voAttackerSquare);

// --- Stalemate: the examined side (the opponent / the local player) has no
// legal move, or neither side has any piece besides its king. Callers call it
// only when the examined king is not in check. False after an error.
bool PutsOpponentsKingInStaleMate();
bool PutsMyKingInStaleMate();

namespace hv {
// --- The castling other clients may play: a king of colour kingColour castles
// onto `landing` (one of the four castlings' landing squares) when king and
// rook have not moved, the squares between them are empty, and the king is
// attacked neither where it stands nor where it lands. The square the king
// crosses is not looked at: the castling this program offers its own user is
// stricter, but a peer's rules let it cross an attacked square, and its
// castling must still be played on this board. Reads no match state.
bool castlingAllowedToPeer(int kingColour, int landing, const std::shared_ptr<GameBoard>& board);
} // namespace hv
